import { useQuery } from '@tanstack/react-query';
import { Suspense, useState, type FormEvent } from 'react';
import { useAssignFlaecheToSchlag, useDeleteSchlag, useSaveSchlag } from '../../api/mutations';
import { queries } from '../../api/queries';
import { loadedLazy } from '../../shared/loadedLazy';
import { useStartOnce } from '../../shared/query';
import { FormField } from '../../shared/FormField';
import { PageHeader } from '../../shared/PageHeader';
import { confirmStep } from '../../shared/confirm';
import { errorText } from '../../shared/errors';
import { formatHa } from '../../shared/format';
import {
  cardClass,
  dangerButtonClass,
  inputClass,
  linkButtonClass,
  primaryButtonClass,
  secondaryButtonClass,
} from '../../shared/styles';
import { sameInput, useUnsavedInput } from '../../shared/unsaved';
import { buildSaveSchlagInput, parcelChoices, schlagFormFrom, schlagFormValues, unassignedParcels } from './schlagForm';
import { implausibleOutlineQuestion, outlineAreaHa } from './geometry';
import type { SchlagMapProps } from './SchlagMap';

// OpenLayers is the largest part of the code: it comes with the first map,
// or before it when the screens' code is preloaded.
const schlagMap = loadedLazy<typeof import('./SchlagMap'), 'SchlagMap', SchlagMapProps>(
  () => import('./SchlagMap'),
  'SchlagMap',
);
const SchlagMap = schlagMap.Component;
/** Fetches the field map's code ahead of its first use. */
export const preloadSchlagMap = schlagMap.load;

export interface SchlagEditorProps {
  schlagId: string | null;
  jahr: number;
  onBack: () => void;
  /** after a save or a delete: back to the list */
  onDone: () => void;
}

const cardTitle = 'text-sm font-semibold text-[#1f2417]';

/** Create or edit one field with its outline and its parcels. */
export function SchlagEditor({ schlagId, jahr, onBack, onDone }: SchlagEditorProps) {
  const [chosenParcel, setChosenParcel] = useState('');
  const [geometrie, setGeometrie] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const schlagRead = useQuery({ ...queries.schlag(schlagId ?? ''), enabled: schlagId !== null });
  // The parcels are assigned to a stored field only: a new one neither waits
  // for the whole parcel list nor reads it again while its map is drawn.
  const parcelsRead = useQuery({ ...queries.flaechen(), enabled: schlagId !== null });
  const schlag = schlagId !== null ? (schlagRead.data ?? null) : null;
  const choices = parcelChoices(parcelsRead.data ?? [], schlagId);
  const reads = schlagId !== null ? [schlagRead, parcelsRead] : [];
  const loadError = reads.find((r) => r.isError)?.error;
  // A stored field's outline starts as stored; a refresh after a parcel
  // assignment keeps the drawn one. A new field's starts empty as it is: a
  // start would only render the whole editor again while its map is drawn.
  const started = useStartOnce(
    schlagId ?? 'new',
    schlagId !== null && (!schlagRead.isPending || schlagRead.isError),
    () => setGeometrie(schlag?.geometrie ?? null),
  );
  // A new field has nothing to wait for: its form and map come with the first render.
  const loading = (schlagId !== null && !started) || reads.some((r) => r.isPending && !r.isError);
  // The inputs hold what was typed themselves; each change notes whether they differ from the loaded field.
  const [formChanged, setFormChanged] = useState(false);
  useUnsavedInput(!loading && (formChanged || geometrie !== (schlag?.geometrie ?? null)));

  const save = useSaveSchlag();
  const drop = useDeleteSchlag();
  const assignment = useAssignFlaecheToSchlag();
  // Back to the list once stored; the outcome of an editor already left is not shown (the library drops it).
  const failed = (reason: unknown) => setError(errorText(reason));
  const outcome = { onSuccess: onDone, onError: failed };
  const saving = save.isPending;

  const onSubmit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const values = schlagFormValues(new FormData(event.currentTarget));
    setError(null);
    // A newly drawn outline of implausible size (a slip of the zoom) is asked about first.
    if (geometrie !== (schlag?.geometrie ?? null)) {
      const question = implausibleOutlineQuestion(outlineAreaHa(geometrie), schlag?.groesseHa);
      if (question !== null && !(await confirmStep(question))) return;
    }
    save.mutate(buildSaveSchlagInput(schlagId, schlag, values, geometrie), outcome);
  };

  const onDelete = async () => {
    if (schlagId === null) return;
    if (!(await confirmStep('Schlag wirklich löschen?'))) return;
    drop.mutate(schlagId, outcome);
  };

  const assign = (flaecheId: string, target: string | null) => {
    if (schlagId === null) return;
    setError(null);
    const onSuccess = () => {
      if (target !== null) setChosenParcel('');
    };
    assignment.mutate({ flaecheId, schlagId: target }, { onSuccess, onError: failed });
  };

  if (loading) {
    return (
      <p className="text-sm text-gray-600" data-testid="schlag-editor-loading">
        Lade Schlag …
      </p>
    );
  }

  const free = unassignedParcels(choices);
  const own = schlag?.flaechen ?? [];

  return (
    <div className="flex max-w-5xl flex-col gap-4" data-testid="schlag-editor">
      <button type="button" className={`${linkButtonClass} self-start`} onClick={onBack}>
        ← Schläge
      </button>
      <PageHeader title={schlagId === null ? 'Schlag anlegen' : 'Schlag bearbeiten'} />
      {error || loadError ? (
        <div
          role="alert"
          className="rounded-lg border border-red-300 bg-red-50 px-4 py-2.5 text-sm text-red-800"
          data-testid="schlag-editor-error"
        >
          {error ?? errorText(loadError)}
        </div>
      ) : null}

      <form
        key={schlagId ?? 'new'}
        className={`${cardClass} flex flex-col gap-4`}
        onSubmit={(e) => void onSubmit(e)}
        onChange={(e) =>
          setFormChanged(!sameInput(schlagFormValues(new FormData(e.currentTarget)), schlagFormFrom(schlag)))
        }
        data-testid="schlag-form"
      >
        <div className="grid gap-3 sm:grid-cols-2">
          <FormField name="name" label="Name *" initialValue={schlag?.name} required />
          <FormField name="notizen" label="Notizen" initialValue={schlag?.notizen} />
        </div>

        <fieldset className="flex flex-col gap-2.5 rounded-md border border-farm-100 bg-farm-50/50 px-3 py-3">
          <legend className="px-1 text-xs font-semibold text-gray-700">GLÖZ / Naturschutz</legend>
          <p className="text-xs leading-relaxed text-gray-600">
            Grobe Merker, damit die Einschränkung nicht vergessen wird — keine rechtsverbindliche Prüfung. Welche
            Auflagen gelten (auch GLÖZ), hängt vom Bundesland und vom Antragsjahr ab; im Zweifel bei der zuständigen
            Behörde oder im Förderantrag nachsehen.
          </p>
          <div className="flex flex-wrap gap-x-6 gap-y-2 text-sm text-gray-700">
            <label className="inline-flex items-center gap-2">
              <input
                type="checkbox"
                name="gewaesserrandstreifenRelevant"
                className="h-4 w-4 accent-farm-600"
                defaultChecked={schlag?.gewaesserrandstreifenRelevant ?? false}
              />
              Gewässerrandstreifen relevant
            </label>
            <label className="inline-flex items-center gap-2">
              <input
                type="checkbox"
                name="gloezRelevant"
                className="h-4 w-4 accent-farm-600"
                defaultChecked={schlag?.gloezRelevant ?? false}
              />
              Landschaftselement vorhanden
            </label>
          </div>
          <div className="flex flex-col gap-1">
            <label htmlFor="field-schutzhinweis" className="text-xs font-medium text-gray-600">
              Schutzhinweis (frei)
            </label>
            <textarea
              id="field-schutzhinweis"
              name="schutzhinweis"
              rows={2}
              className={inputClass}
              placeholder="z. B. FFH-Gebiet, Brache, ÖVF, Vertragsnaturschutz …"
              defaultValue={schlag?.schutzhinweis ?? ''}
            />
          </div>
        </fieldset>

        <div className="flex flex-wrap gap-2">
          <button type="submit" className={primaryButtonClass} disabled={saving} data-testid="schlag-save">
            {saving ? 'Speichern …' : 'Speichern'}
          </button>
          {schlagId !== null ? (
            <button
              type="button"
              className={dangerButtonClass}
              onClick={() => void onDelete()}
              data-testid="schlag-delete"
            >
              Löschen
            </button>
          ) : null}
        </div>
      </form>

      <section className={`${cardClass} flex flex-col gap-3`} data-testid="schlag-geometrie-card">
        <div>
          <h2 className={cardTitle}>Position &amp; Geometrie</h2>
          <p className="mt-0.5 text-xs text-gray-600">
            Zeichne die Schlaggrenze auf der Karte, um Position und Fläche zu bestimmen. Die Geometrie wird beim
            Speichern (oben) übernommen.
          </p>
        </div>
        <Suspense fallback={null}>
          <SchlagMap
            key={schlagId ?? 'new'}
            schlagId={schlagId}
            jahr={jahr}
            initialGeometry={schlag?.geometrie ?? null}
            groesseHa={schlag?.groesseHa ?? 0}
            onChange={setGeometrie}
          />
        </Suspense>
      </section>

      {schlagId !== null && schlag ? (
        <section className={`${cardClass} flex flex-col gap-3`} data-testid="schlag-flaechen-card">
          <h2 className={cardTitle}>Flurstücke ({formatHa(schlag.groesseHa)} ha)</h2>
          {own.length === 0 ? (
            <p className="text-sm text-gray-600">Keine Flurstücke zugewiesen.</p>
          ) : (
            <ul className="divide-y divide-farm-100 rounded-md border border-farm-100">
              {own.map((f) => (
                <li
                  key={f.id}
                  className="flex items-center justify-between gap-3 px-3 py-2 text-sm"
                  data-testid={`schlag-flaeche-${f.id}`}
                >
                  <span className="text-gray-800">
                    {f.name} · <span className="tabular-nums">{formatHa(f.groesseHa)} ha</span>
                  </span>
                  <button type="button" className={linkButtonClass} onClick={() => assign(f.id, null)}>
                    Zuweisung entfernen
                  </button>
                </li>
              ))}
            </ul>
          )}
          {free.length > 0 ? (
            <div className="flex flex-wrap items-end gap-2">
              <div className="flex min-w-64 flex-col gap-1">
                <label htmlFor="schlag-flaeche-zuweisen" className="text-xs font-medium text-gray-600">
                  Flurstück zuweisen
                </label>
                <select
                  id="schlag-flaeche-zuweisen"
                  className={inputClass}
                  value={chosenParcel}
                  onChange={(e) => setChosenParcel(e.target.value)}
                  data-testid="schlag-flaeche-select"
                >
                  <option value="">— auswählen —</option>
                  {free.map((f) => (
                    <option key={f.id} value={f.id}>
                      {f.name} ({formatHa(f.groesseHa)} ha)
                    </option>
                  ))}
                </select>
              </div>
              <button
                type="button"
                className={secondaryButtonClass}
                disabled={!chosenParcel}
                onClick={() => assign(chosenParcel, schlagId)}
                data-testid="schlag-flaeche-assign"
              >
                Zuweisen
              </button>
            </div>
          ) : null}
        </section>
      ) : null}
    </div>
  );
}
