import { DateInput } from '../../shared/DateInput';
import { TextInput } from '../../shared/TextInput';
import type { Option } from '../../shared/formControls';
import { DUENGER_ARTEN, MASSNAHME_ARTEN, MENGE_EINHEITEN } from '../../shared/massnahmeVocabulary';
import { SelectField, TextAreaField } from '../controls';
import type { MassnahmeForm } from './forms';
import type { FieldRefusal } from './write';

const UNIT_OPTIONS: readonly Option[] = MENGE_EINHEITEN.map((unit) => ({ value: unit, label: unit }));

/** The kinds of the form; a stored kind outside the list stays choosable under its code. */
function artOptions(art: string): readonly Option[] {
  return MASSNAHME_ARTEN.some((o) => o.value === art)
    ? MASSNAHME_ARTEN
    : [...MASSNAHME_ARTEN, { value: art, label: art }];
}

/**
 * The inputs of one measure, the same in the card's form and in the bulk
 * dialog: kind, date and name, then the fields of the chosen kind. The card
 * adds the yield of a harvest and the notes.
 */
export function MassnahmeFieldset({
  idPrefix,
  form,
  onChange,
  withErtragAndNotizen,
  jahr,
  datumRefusal,
}: {
  idPrefix: string;
  form: MassnahmeForm;
  onChange: (change: Partial<MassnahmeForm>) => void;
  withErtragAndNotizen: boolean;
  /** the harvest year: a date typed without its year lies in it */
  jahr: number;
  /** the back end's refusal of the date, said at the date field */
  datumRefusal?: FieldRefusal;
}) {
  const id = (key: string) => `${idPrefix}-${key}`;
  const text = (key: keyof MassnahmeForm, label: string, required = false) => (
    <TextInput
      id={id(key)}
      label={label}
      required={required}
      value={form[key]}
      onChange={(v) => onChange({ [key]: v })}
    />
  );
  const number = (key: keyof MassnahmeForm, label: string, step: string, required = false) => (
    <TextInput
      id={id(key)}
      label={label}
      type="number"
      step={step}
      required={required}
      value={form[key]}
      onChange={(v) => onChange({ [key]: v })}
    />
  );

  return (
    <div className="flex flex-col gap-3">
      <div className="grid grid-cols-1 gap-x-4 gap-y-3 md:grid-cols-3">
        <SelectField
          id={id('art')}
          label="Art *"
          value={form.art}
          options={artOptions(form.art)}
          onChange={(art) => onChange({ art })}
        />
        <DateInput
          id={id('datum')}
          label="Datum *"
          required
          value={form.datum}
          onChange={(datum) => onChange({ datum })}
          defaultYear={jahr}
          refusal={datumRefusal}
        />
        {text('bezeichnung', 'Bezeichnung *', true)}
      </div>
      {form.art === 'DUENGUNG' ? (
        <div className="grid grid-cols-1 gap-x-4 gap-y-3 md:grid-cols-3" data-testid={id('duengung')}>
          <SelectField
            id={id('duengerArt')}
            label="Düngerart *"
            value={form.duengerArt}
            options={DUENGER_ARTEN}
            onChange={(duengerArt) => onChange({ duengerArt })}
          />
          {number('stickstoffGesamt', 'N gesamt (kg/ha)', '0.01')}
          {number('verfuegbarerStickstoff', 'N verfügbar (kg/ha)', '0.01')}
          {number('phosphor', 'P (kg/ha)', '0.01')}
          {number('duengerMenge', 'Menge / ha', '0.0001')}
          <SelectField
            id={id('duengerEinheit')}
            label="Einheit"
            value={form.duengerEinheit}
            options={UNIT_OPTIONS}
            onChange={(duengerEinheit) => onChange({ duengerEinheit })}
          />
        </div>
      ) : null}
      {form.art === 'PFLANZENSCHUTZ' ? (
        <div className="grid grid-cols-1 gap-x-4 gap-y-3 md:grid-cols-3" data-testid={id('pflanzenschutz')}>
          {text('wirkstoff', 'Wirkstoff *', true)}
          {text('zulassungsnummer', 'Zulassungsnummer *', true)}
          {text('bbchStadium', 'BBCH *', true)}
          {text('anwender', 'Anwender *', true)}
          {text('indikation', 'Indikation *', true)}
          {number('wartezeitTage', 'Wartezeit (Tage) *', '1', true)}
          {number('aufwandmenge', 'Aufwandmenge / ha *', '0.0001', true)}
          <SelectField
            id={id('aufwandEinheit')}
            label="Einheit *"
            value={form.aufwandEinheit}
            options={UNIT_OPTIONS}
            onChange={(aufwandEinheit) => onChange({ aufwandEinheit })}
          />
        </div>
      ) : null}
      {withErtragAndNotizen && form.art === 'ERNTE' ? (
        <div className="grid grid-cols-1 gap-x-4 md:grid-cols-3">{number('ertrag', 'Ertrag (dt/ha)', '0.01')}</div>
      ) : null}
      {withErtragAndNotizen ? (
        <TextAreaField
          id={id('notizen')}
          label="Notizen"
          value={form.notizen}
          onChange={(notizen) => onChange({ notizen })}
        />
      ) : null}
    </div>
  );
}
