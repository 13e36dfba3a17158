import { useId, useState, type ReactNode } from 'react';
import { saveMassnahme } from '../api/commands';
import { DateInput } from '../shared/DateInput';
import { errorText } from '../shared/errors';
import { sameInput, useUnsavedInput } from '../shared/unsaved';
import { DUENGER_ARTEN, MASSNAHME_ARTEN, MENGE_EINHEITEN } from '../shared/massnahmeVocabulary';
import { buildMassnahmeInput, initialFormValues, type MassnahmeFormValues } from './massnahmeForm';
import {
  mobileErrorBoxClass,
  mobileInputClass,
  mobileLabelClass,
  mobilePrimaryButtonClass,
  mobileSecondaryButtonClass,
} from './styles';
import type { SchlagKartei } from '../api/types';
import type { MobileMassnahme } from './types';

interface Props {
  schlagId: string;
  schlagName: string;
  jahr: number;
  /** the measure to edit; null for a new one */
  measure: MobileMassnahme | null;
  onCancel: () => void;
  /** the fresh card the save answers with */
  onSaved: (kartei: SchlagKartei) => void;
}

/** A new measure or one recorded on this device; the fields follow the chosen kind. */
export function MobileMassnahmeForm({ schlagId, schlagName, jahr, measure, onCancel, onSaved }: Props) {
  const [start] = useState<MassnahmeFormValues>(() => initialFormValues(measure));
  const [values, setValues] = useState<MassnahmeFormValues>(start);
  useUnsavedInput(!sameInput(values, start));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const formId = useId();

  const set = (key: keyof MassnahmeFormValues) => (value: string) => setValues((v) => ({ ...v, [key]: value }));

  const submit = async (event: React.FormEvent) => {
    event.preventDefault();
    setSaving(true);
    setError(null);
    try {
      const input = buildMassnahmeInput(values, { schlagId, jahr, massnahmeId: measure?.id ?? null });
      onSaved(await saveMassnahme({ ...input }));
    } catch (reason) {
      setError(errorText(reason));
      setSaving(false);
    }
  };

  const text = (key: keyof MassnahmeFormValues, label: string, required = false) => (
    <Field label={label}>
      <input
        className={mobileInputClass}
        value={values[key]}
        required={required}
        onChange={(e) => set(key)(e.target.value)}
      />
    </Field>
  );
  const number = (key: keyof MassnahmeFormValues, label: string, step: string, required = false) => (
    <Field label={label}>
      <input
        type="number"
        inputMode="decimal"
        step={step}
        className={mobileInputClass}
        value={values[key]}
        required={required}
        onChange={(e) => set(key)(e.target.value)}
      />
    </Field>
  );
  const unit = (key: 'duengungEinheit' | 'psmEinheit', label: string) => (
    <Field label={label}>
      <select className={mobileInputClass} value={values[key]} onChange={(e) => set(key)(e.target.value)}>
        {MENGE_EINHEITEN.map((u) => (
          <option key={u} value={u}>
            {u}
          </option>
        ))}
      </select>
    </Field>
  );

  return (
    <form id={formId} className="flex flex-col gap-4 pb-28" onSubmit={submit} data-testid="mobile-massnahme-form">
      <div>
        <h2 className="text-lg font-semibold text-[#1f2417]">{measure ? 'Maßnahme bearbeiten' : 'Neue Maßnahme'}</h2>
        <p className="text-sm text-gray-600">
          {schlagName} · {jahr}
        </p>
      </div>
      {error && (
        <div role="alert" className={mobileErrorBoxClass} data-testid="mobile-form-error">
          {error}
        </div>
      )}

      <fieldset>
        <legend className={mobileLabelClass}>Art *</legend>
        <div className="grid grid-cols-2 gap-2">
          {MASSNAHME_ARTEN.map((a) => (
            <button
              key={a.value}
              type="button"
              aria-pressed={values.art === a.value}
              className={`min-h-[52px] rounded-xl border px-3 text-base font-medium ${
                values.art === a.value
                  ? 'border-farm-600 bg-farm-600 text-white'
                  : 'border-gray-300 bg-white text-[#1f2417] active:bg-farm-50'
              }`}
              onClick={() => setValues((v) => ({ ...v, art: a.value }))}
            >
              {a.label}
            </button>
          ))}
        </div>
      </fieldset>

      <DateInput
        id={`${formId}-datum`}
        label="Datum *"
        className="block"
        labelClassName={mobileLabelClass}
        inputClassName={mobileInputClass}
        value={values.datum}
        required
        onChange={set('datum')}
      />
      {text('bezeichnung', 'Bezeichnung *', true)}

      {values.art === 'DUENGUNG' && (
        <>
          <Field label="Düngerart *">
            <select
              className={mobileInputClass}
              value={values.duengerArt}
              required
              onChange={(e) => set('duengerArt')(e.target.value)}
            >
              {DUENGER_ARTEN.map((d) => (
                <option key={d.value} value={d.value}>
                  {d.label}
                </option>
              ))}
            </select>
          </Field>
          {number('stickstoffGesamt', 'N gesamt (kg/ha)', '0.01')}
          {number('stickstoffVerfuegbar', 'N verfügbar (kg/ha)', '0.01')}
          {number('phosphor', 'P (kg/ha)', '0.01')}
          {number('duengungMenge', 'Menge / ha', '0.0001')}
          {unit('duengungEinheit', 'Einheit')}
        </>
      )}

      {values.art === 'PFLANZENSCHUTZ' && (
        <>
          {text('wirkstoff', 'Wirkstoff *', true)}
          {text('zulassungsnummer', 'Zulassungsnummer *', true)}
          {text('bbchStadium', 'BBCH *', true)}
          {number('wartezeitTage', 'Wartezeit (Tage) *', '1', true)}
          {text('anwender', 'Anwender *', true)}
          {text('indikation', 'Indikation *', true)}
          {number('psmMenge', 'Aufwandmenge / ha *', '0.0001', true)}
          {unit('psmEinheit', 'Einheit *')}
        </>
      )}

      {values.art === 'ERNTE' && number('ertrag', 'Ertrag (dt/ha)', '0.01')}

      <Field label="Notizen">
        <textarea
          rows={3}
          className={`${mobileInputClass} h-auto py-2`}
          value={values.notizen}
          onChange={(e) => set('notizen')(e.target.value)}
        />
      </Field>

      <div
        className="fixed inset-x-0 bottom-0 z-20 flex gap-3 border-t border-farm-100 bg-white px-3 pt-3
          pb-[max(env(safe-area-inset-bottom),0.75rem)]"
      >
        <button type="button" className={`${mobileSecondaryButtonClass} flex-1`} onClick={onCancel}>
          Abbrechen
        </button>
        <button type="submit" form={formId} className={`${mobilePrimaryButtonClass} flex-1`} disabled={saving}>
          {saving ? 'Speichern …' : 'Speichern'}
        </button>
      </div>
    </form>
  );
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="block">
      <span className={mobileLabelClass}>{label}</span>
      {children}
    </label>
  );
}
