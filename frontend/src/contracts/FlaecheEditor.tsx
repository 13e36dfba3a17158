import { useQuery } from '@tanstack/react-query';
import { useCallback, useState, type FormEvent } from 'react';
import { useDeleteFlaeche, useSaveFlaeche } from '../api/mutations';
import { queries } from '../api/queries';
import type { Flaeche, SchlagListItem } from '../api/types';
import { useStartOnce } from '../shared/query';
import { confirmStep } from '../shared/confirm';
import { errorText } from '../shared/errors';
import { DateInput } from '../shared/DateInput';
import { FormField } from '../shared/FormField';
import { PageHeader } from '../shared/PageHeader';
import { cardClass, dangerButtonClass, linkButtonClass, primaryButtonClass } from '../shared/styles';
import { sameInput, useUnsavedInput } from '../shared/unsaved';
import {
  buildSaveInput,
  formFromFlaeche,
  newFlaecheForm,
  showsOekoKontrolle,
  showsSchlag,
  showsUmstellung,
  swapQuestion,
  tenureProblem,
  type FlaecheForm,
} from './editorLogic';
import { ErrorBox } from '../shared/ErrorBox';
import { FieldNote, SelectField, TextAreaField, type Option } from '../shared/formControls';
import {
  BEWIRTSCHAFTUNGSARTEN,
  BIO_STATUSES,
  NUTZUNGSARTEN,
  bewirtschaftungsartLabel,
  bioStatusLabel,
  nutzungsartLabel,
} from '../register/flaechen/labels';
import { TenureHistory, TenureSection, useTenureData } from './TenureSection';

export interface FlaecheEditorProps {
  flaecheId: string | null;
  jahr: number;
  onBack: () => void;
  /** after a save or a delete: back to the list */
  onDone: () => void;
}

const NUTZUNG_OPTIONS: Option[] = NUTZUNGSARTEN.map((v) => ({ value: v, label: nutzungsartLabel(v) }));
const KIND_OPTIONS: Option[] = BEWIRTSCHAFTUNGSARTEN.map((v) => ({ value: v, label: bewirtschaftungsartLabel(v) }));
const BIO_OPTIONS: Option[] = BIO_STATUSES.map((v) => ({ value: v, label: bioStatusLabel(v) }));

/** The field options: "— kein Schlag —" and the year's fields, plus the parcel's own field should the year lack it. */
function schlagOptions(schlaege: readonly SchlagListItem[], flaeche: Flaeche | null): Option[] {
  const options: Option[] = [{ value: '', label: '— kein Schlag —' }];
  for (const s of schlaege) options.push({ value: s.id, label: s.name });
  if (flaeche?.schlagId && !schlaege.some((s) => s.id === flaeche.schlagId)) {
    options.push({ value: flaeche.schlagId, label: flaeche.schlagName ?? flaeche.schlagId });
  }
  return options;
}

/** Create or edit one parcel. */
export function FlaecheEditor({ flaecheId, jahr, onBack, onDone }: FlaecheEditorProps) {
  const isNew = flaecheId === null;
  const [form, setForm] = useState<FlaecheForm | null>(null);
  // The form as it was loaded: what differs from it is typed and unsaved.
  const [start, setStart] = useState<FlaecheForm | null>(null);
  const [error, setError] = useState<string | null>(null);

  const flaecheRead = useQuery({ ...queries.flaeche(flaecheId ?? ''), enabled: flaecheId !== null });
  const schlaegeRead = useQuery(queries.schlaege(jahr));
  const parcelsRead = useQuery(queries.flaechen());
  const reads = flaecheId ? [flaecheRead, schlaegeRead, parcelsRead] : [schlaegeRead, parcelsRead];
  const record = flaecheId ? (flaecheRead.data ?? null) : null;
  const loaded = useStartOnce(
    `${flaecheId}|${jahr}`,
    reads.every((r) => !r.isPending || r.isError),
    () => {
      const failures = reads.filter((r) => r.isError).map((r) => errorText(r.error));
      setError(failures.length > 0 ? failures.join('\n') : null);
      // Without the stored parcel there is nothing to edit: only the error shows.
      const initial = record ? formFromFlaeche(record) : flaecheId ? null : newFlaecheForm(parcelsRead.data ?? []);
      setForm(initial);
      setStart(initial);
    },
  );
  const schlaege = schlaegeRead.data ?? [];

  useUnsavedInput(form !== null && start !== null && !sameInput(form, start));

  const change = useCallback((patch: Partial<FlaecheForm>) => setForm((f) => (f ? { ...f, ...patch } : f)), []);
  const tenure = useTenureData(flaecheId, form, change, setError);
  const save = useSaveFlaeche();
  const drop = useDeleteFlaeche();
  // Back to the list once stored; the outcome of an editor already left is not shown (the library drops it).
  const outcome = { onSuccess: onDone, onError: (reason: unknown) => setError(errorText(reason)) };
  const saving = save.isPending;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!form || saving) return;
    setError(null);
    const problem = tenureProblem(form);
    if (problem) {
      setError(problem);
      return;
    }
    const question = swapQuestion(form, tenure.detail?.bilanz ?? null);
    if (question && !(await confirmStep(question))) return;
    save.mutate(buildSaveInput(flaecheId, form), outcome);
  };

  const remove = async () => {
    if (!flaecheId || !(await confirmStep('Fläche wirklich löschen?'))) return;
    setError(null);
    drop.mutate(flaecheId, outcome);
  };

  const kind = form?.bewirtschaftungsart ?? 'EIGEN';
  const busy = saving || drop.isPending;

  return (
    <div className="flex max-w-4xl flex-col gap-4" data-testid="flaeche-editor">
      <button type="button" className={`${linkButtonClass} self-start`} onClick={onBack}>
        ← Flächen
      </button>
      <PageHeader title={isNew ? 'Fläche anlegen' : 'Fläche bearbeiten'} />
      {error ? <ErrorBox text={error} testId="flaeche-editor-error" /> : null}
      {tenure.loadError ? <ErrorBox text={tenure.loadError} testId="tenure-load-error" /> : null}
      {!loaded ? (
        <p className="text-sm text-gray-600" data-testid="flaeche-editor-loading">
          Lade Fläche …
        </p>
      ) : null}
      {loaded && form ? (
        <form
          className={`${cardClass} flex flex-col gap-5 p-5`}
          onSubmit={(e) => void submit(e)}
          data-testid="flaeche-form"
        >
          <div className="grid grid-cols-1 gap-x-5 gap-y-4 md:grid-cols-2">
            <FormField
              id="flaeche-name"
              name="name"
              label="Bezeichnung *"
              required
              initialValue={form.name}
              onChange={(e) => change({ name: e.target.value })}
            />
            <FormField
              id="flaeche-groesseHa"
              name="groesseHa"
              label="Größe (ha) *"
              type="number"
              step="0.0001"
              min="0.0001"
              required
              initialValue={form.groesseHa}
              onChange={(e) => change({ groesseHa: e.target.value })}
            />
            <FormField
              id="flaeche-gemarkung"
              name="gemarkung"
              label="Gemarkung"
              initialValue={form.gemarkung}
              onChange={(e) => change({ gemarkung: e.target.value })}
            />
            <div className="grid grid-cols-2 gap-4">
              <FormField
                id="flaeche-flur"
                name="flur"
                label="Flur"
                initialValue={form.flur}
                onChange={(e) => change({ flur: e.target.value })}
              />
              <FormField
                id="flaeche-flurstueck"
                name="flurstueck"
                label="Flurstück"
                initialValue={form.flurstueck}
                onChange={(e) => change({ flurstueck: e.target.value })}
              />
            </div>
            <SelectField
              id="flaeche-nutzungsart"
              label="Nutzungsart"
              value={form.nutzungsart}
              options={NUTZUNG_OPTIONS}
              onChange={(nutzungsart) => change({ nutzungsart })}
            />
            <SelectField
              id="flaeche-bewirtschaftungsart"
              label="Bewirtschaftungsart"
              value={form.bewirtschaftungsart}
              options={KIND_OPTIONS}
              onChange={(bewirtschaftungsart) => change({ bewirtschaftungsart })}
            />
            <SelectField
              id="flaeche-bioStatus"
              label="Bio-Status"
              value={form.bioStatus}
              options={BIO_OPTIONS}
              onChange={(bioStatus) => change({ bioStatus })}
            />
            {showsUmstellung(form.bioStatus) ? (
              <DateInput
                id="flaeche-umstellungSeit"
                label="Umstellung seit"
                value={form.umstellungSeit}
                onChange={(umstellungSeit) => change({ umstellungSeit })}
              />
            ) : null}
            {showsOekoKontrolle(form.bioStatus) ? (
              <div className="flex flex-col gap-1">
                <DateInput
                  id="flaeche-oekoKontrollverfahrenSeit"
                  label="Im Öko-Kontrollverfahren gemeldet seit"
                  value={form.oekoKontrollverfahrenSeit}
                  onChange={(oekoKontrollverfahrenSeit) => change({ oekoKontrollverfahrenSeit })}
                />
                <FieldNote>
                  Nur eine tatsächliche Registrierung bei der Kontrollstelle befreit den Betrieb von GLÖZ 7
                  (Fruchtwechsel) — „in Umstellung“ allein reicht dafür nicht.
                </FieldNote>
              </div>
            ) : null}
            {showsSchlag(kind) ? (
              <SelectField
                id="flaeche-schlagId"
                label="Schlag"
                value={form.schlagId}
                options={schlagOptions(schlaege, record)}
                onChange={(schlagId) => change({ schlagId })}
              />
            ) : (
              <div className="flex flex-col gap-1">
                <span className="text-xs font-medium text-gray-600">Schlag</span>
                <p
                  className="rounded-md border border-dashed border-gray-300 bg-gray-50 px-3 py-2 text-xs text-gray-600"
                  data-testid="flaeche-schlag-hint"
                >
                  Verpachtete bzw. vertauschte Flächen werden nicht selbst bewirtschaftet und keinem Schlag zugeordnet.
                </p>
              </div>
            )}
            <TenureSection form={form} onChange={change} data={tenure} saving={saving} />
            <div className="md:col-span-2">
              <TextAreaField
                id="flaeche-notizen"
                label="Notizen"
                value={form.notizen}
                onChange={(notizen) => change({ notizen })}
              />
            </div>
          </div>
          <div className="flex items-center justify-between gap-3 border-t border-farm-100 pt-4">
            <div>
              {!isNew ? (
                <button
                  type="button"
                  className={dangerButtonClass}
                  disabled={busy}
                  onClick={() => void remove()}
                  data-testid="flaeche-delete"
                >
                  Löschen
                </button>
              ) : null}
            </div>
            <button type="submit" className={primaryButtonClass} disabled={busy} data-testid="flaeche-save">
              {saving ? 'Speichern …' : 'Speichern'}
            </button>
          </div>
        </form>
      ) : null}
      {loaded && form ? <TenureHistory history={tenure.history} /> : null}
    </div>
  );
}
