import { useQuery } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import { useSaveBetrieb } from '../../api/mutations';
import { queries } from '../../api/queries';
import { useStartOnce } from '../../shared/query';
import type { Betrieb } from '../../api/types';
import { Banner } from '../../shared/Banner';
import { errorText } from '../../shared/errors';
import { formatHa } from '../../shared/format';
import { PageHeader } from '../../shared/PageHeader';
import { sameInput, useUnsavedInput } from '../../shared/unsaved';
import { cardClass, inputClass, linkButtonClass, primaryButtonClass, secondaryButtonClass } from '../../shared/styles';
import {
  EMPTY_BETRIEB_FORM,
  NO_REGION_LABEL,
  REGION_OPTIONS,
  formFromBetrieb,
  saveInputFromForm,
  type BetriebForm,
} from './betriebe';

export interface BetriebEditorProps {
  betriebId: string;
  onBack: () => void;
}

const labelClass = 'text-xs font-medium text-gray-600';
const REGION_HINT =
  'Wird in der Schlag-Karte als Standard für Luftbild- und Katasterdienste vorausgewählt, ' +
  'wenn sich die Region nicht aus der Geometrie ableiten lässt.';

interface TextFieldProps {
  id: string;
  name: keyof BetriebForm;
  label: string;
  value: string;
  maxLength: number;
  autoComplete?: string;
  required?: boolean;
  wide?: boolean;
  disabled?: boolean;
  onChange: (name: keyof BetriebForm, value: string) => void;
}

function TextField({
  id,
  name,
  label,
  value,
  maxLength,
  autoComplete,
  required,
  wide,
  disabled,
  onChange,
}: TextFieldProps) {
  return (
    <div className={`flex flex-col gap-1 ${wide ? 'sm:col-span-2' : ''}`}>
      <label htmlFor={id} className={labelClass}>
        {label}
      </label>
      <input
        id={id}
        name={name}
        type="text"
        value={value}
        maxLength={maxLength}
        autoComplete={autoComplete}
        required={required}
        disabled={disabled}
        onChange={(event) => onChange(name, event.target.value)}
        className={inputClass}
      />
    </div>
  );
}

/** Master data and address of one farm. */
export function BetriebEditor({ betriebId, onBack }: BetriebEditorProps) {
  const [form, setForm] = useState<BetriebForm>(EMPTY_BETRIEB_FORM);
  // What the form was filled with: what differs is typed and unsaved.
  const [start, setStart] = useState<BetriebForm>(EMPTY_BETRIEB_FORM);
  const [flaecheHa, setFlaecheHa] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const read = useQuery(queries.betriebById(betriebId));

  const fill = (betrieb: Betrieb) => {
    setForm(formFromBetrieb(betrieb));
    setStart(formFromBetrieb(betrieb));
    setFlaecheHa(typeof betrieb.flaecheHa === 'number' ? betrieb.flaecheHa : 0);
  };

  const loaded = useStartOnce(betriebId, !read.isPending || read.isError, () => {
    setSuccess(null);
    if (read.data) fill(read.data);
    else {
      setForm(EMPTY_BETRIEB_FORM);
      setStart(EMPTY_BETRIEB_FORM);
    }
    setError(read.isError ? errorText(read.error) : null);
  });

  // The header shows the active farm, the settings list every farm; both read afresh.
  const save = useSaveBetrieb();
  const saving = save.isPending;

  const change = (name: keyof BetriebForm, value: string) => setForm((f) => ({ ...f, [name]: value }));

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (saving) return;
    setError(null);
    setSuccess(null);
    // The answer for a farm no longer shown is dropped with the editor.
    save.mutate(saveInputFromForm(betriebId, form), {
      onSuccess: (saved) => {
        fill(saved);
        setSuccess('Betriebsdaten gespeichert.');
      },
      onError: (reason) => setError(errorText(reason)),
    });
  };
  const loading = !loaded;
  useUnsavedInput(loaded && !sameInput(form, start));

  if (loading) {
    return (
      <div className="flex max-w-3xl flex-col gap-4" data-testid="betrieb-editor">
        <p className="text-sm text-gray-600" data-testid="betrieb-editor-loading">
          Lade Betriebsdaten …
        </p>
      </div>
    );
  }

  return (
    <div className="flex max-w-3xl flex-col gap-4" data-testid="betrieb-editor">
      <button type="button" className={`${linkButtonClass} self-start`} onClick={onBack}>
        ← Zurück zur Betriebsliste
      </button>
      <PageHeader
        title="Betrieb bearbeiten"
        subtitle="Stammdaten und Adresse für Exporte und die Anzeige in der Kopfzeile"
      />
      {error ? <Banner kind="err" text={error} onClose={() => setError(null)} testId="betrieb-editor-error" /> : null}
      {success ? (
        <Banner kind="ok" text={success} onClose={() => setSuccess(null)} testId="betrieb-editor-success" />
      ) : null}

      <form
        className={`${cardClass} flex flex-col gap-5`}
        onSubmit={(event) => void submit(event)}
        data-testid="betrieb-form"
      >
        <TextField
          id="betrieb-name"
          name="name"
          label="Betriebsname"
          value={form.name}
          maxLength={120}
          autoComplete="organization"
          required
          onChange={change}
        />

        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          <TextField
            id="betrieb-strasse"
            name="strasse"
            label="Straße"
            value={form.strasse}
            maxLength={120}
            autoComplete="street-address"
            wide
            onChange={change}
          />
          <TextField
            id="betrieb-zusatz"
            name="zusatz"
            label="Adresszusatz"
            value={form.zusatz}
            maxLength={120}
            onChange={change}
          />
          <TextField
            id="betrieb-plz"
            name="plz"
            label="PLZ"
            value={form.plz}
            maxLength={10}
            autoComplete="postal-code"
            onChange={change}
          />
          <TextField
            id="betrieb-ort"
            name="ort"
            label="Ort"
            value={form.ort}
            maxLength={120}
            autoComplete="address-level2"
            wide
            onChange={change}
          />
        </div>

        <div className="flex flex-col gap-1">
          <label htmlFor="betrieb-default-region" className={labelClass}>
            Standard-Region (Bundesland)
          </label>
          <select
            id="betrieb-default-region"
            name="defaultRegion"
            value={form.defaultRegion}
            onChange={(event) => change('defaultRegion', event.target.value)}
            className={`${inputClass} sm:max-w-xs`}
          >
            <option value="">{NO_REGION_LABEL}</option>
            {REGION_OPTIONS.map((option) => (
              <option key={option.id} value={option.id}>
                {option.label}
              </option>
            ))}
          </select>
          <p className="text-xs text-gray-600">{REGION_HINT}</p>
        </div>

        <div className="flex flex-col gap-1 border-t border-farm-100 pt-4">
          <span className={labelClass}>Fläche gesamt</span>
          <p className="text-sm" data-testid="betrieb-flaeche">
            <span className="font-semibold tabular-nums text-[#1f2417]">{`${formatHa(flaecheHa)} ha`}</span>{' '}
            <span className="text-gray-600">(berechnet aus erfassten Flächen)</span>
          </p>
        </div>

        <div className="flex flex-wrap gap-2">
          <button type="submit" className={primaryButtonClass} disabled={saving}>
            {saving ? 'Speichern …' : 'Speichern'}
          </button>
          <button type="button" className={secondaryButtonClass} disabled={saving} onClick={onBack}>
            Abbrechen
          </button>
        </div>
      </form>
    </div>
  );
}
