// The modal editor of one land-swap agreement: partner, period, notes and
// the Entwurf mark, the two sides with their parcels, the PDF export and the
// delete. The balance comes from the back end; this screen never computes it.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import {
  useAssignFlaecheToTauschvereinbarung,
  useDeleteTauschvereinbarung,
  useExportTauschvereinbarungPdf,
  useSaveTauschvereinbarung,
} from '../api/mutations';
import { queries } from '../api/queries';
import { useStartOnce } from '../shared/query';
import { confirmStep } from '../shared/confirm';
import { errorText } from '../shared/errors';
import { showExportFailure } from '../shared/exportOutcome';
import { ModalFrame, ModalHeader } from '../shared/PortalOverlay';
import { DateInput } from '../shared/DateInput';
import { isDateValue } from '../shared/dates';
import { dangerButtonClass, inputClass, primaryButtonClass, secondaryButtonClass } from '../shared/styles';
import { TauschBadge } from './TauschBadge';
import {
  TAUSCH_SIDES,
  haDe,
  parcelText,
  sideCandidates,
  tauschForm,
  tauschSaveInput,
  type TauschForm,
  type TauschSide,
} from './tausch';
import { VertragspartnerPicker } from './VertragspartnerPicker';

export interface TauschvereinbarungEditorProps {
  /** the agreement to change; null creates one */
  tauschvereinbarungId: string | null;
  onClose: () => void;
}

const TITLE_ID = 'tauschvereinbarung-editor-title';
const labelClass = 'text-xs font-medium text-gray-600';

export function TauschvereinbarungEditor({ tauschvereinbarungId, onClose }: TauschvereinbarungEditorProps) {
  const existing = tauschvereinbarungId !== null;
  // The agreement shown: the one opened, or the new one once it has been
  // stored. Its read holds it; every write that answers with it puts the
  // answer there, the others read it again.
  const [storedId, setStoredId] = useState<string | null>(tauschvereinbarungId);
  const [form, setForm] = useState<TauschForm>(() => tauschForm(null));
  const [choice, setChoice] = useState<Record<TauschSide, string>>({ abgegeben: '', erhalten: '' });
  const [error, setError] = useState<string | null>(null);
  const save = useSaveTauschvereinbarung();
  const assign = useAssignFlaecheToTauschvereinbarung();
  const deletion = useDeleteTauschvereinbarung();
  const pdf = useExportTauschvereinbarungPdf();
  const busy = save.isPending || assign.isPending || deletion.isPending;
  const detailRead = useQuery({ ...queries.tauschvereinbarung(storedId ?? ''), enabled: storedId !== null });
  const detail = storedId !== null ? (detailRead.data ?? null) : null;
  const parcelsRead = useQuery(queries.flaechen());
  const parcels = parcelsRead.data ?? [];
  const reads = existing ? [detailRead, parcelsRead] : [parcelsRead];
  const started = useStartOnce(
    tauschvereinbarungId ?? 'new',
    reads.every((r) => !r.isPending || r.isError),
    () => {
      const failures = reads.filter((r) => r.isError).map((r) => errorText(r.error));
      if (failures.length > 0) setError(failures.join('\n'));
      if (existing && detailRead.data) setForm(tauschForm(detailRead.data));
    },
  );
  const loading = existing && !started;

  const showFailure = { onError: (reason: unknown) => setError(errorText(reason)) };

  const store = () => {
    setError(null);
    // A date that cannot be read says so at its field.
    if (!isDateValue(form.gueltigVon) || !isDateValue(form.gueltigBis)) return;
    const built = tauschSaveInput(detail?.id ?? null, form);
    if ('problem' in built) {
      setError(built.problem);
      return;
    }
    save.mutate(built.input, { ...showFailure, onSuccess: (saved) => setStoredId(saved.id) });
  };

  const add = (side: TauschSide) => {
    if (!detail || !choice[side]) return;
    setError(null);
    assign.mutate(
      { flaecheId: choice[side], tauschvereinbarungId: detail.id },
      { ...showFailure, onSuccess: () => setChoice((c) => ({ ...c, [side]: '' })) },
    );
  };

  const removeParcel = (flaecheId: string) => {
    if (!detail) return;
    setError(null);
    assign.mutate({ flaecheId, tauschvereinbarungId: null }, showFailure);
  };

  const remove = async () => {
    if (!detail) return;
    const question =
      'Tauschvereinbarung wirklich löschen? Die zugeordneten Flächen bleiben erhalten, verlieren aber die Zuordnung.';
    if (!(await confirmStep(question))) return;
    setError(null);
    deletion.mutate(detail.id, { ...showFailure, onSuccess: onClose });
  };

  const exportPdf = () => {
    if (!detail) return;
    setError(null);
    // Only a failure shows here, a cancelled save dialog included.
    pdf.mutate(detail.id, showExportFailure(setError));
  };

  const set = <K extends keyof TauschForm>(key: K, value: TauschForm[K]) => setForm((f) => ({ ...f, [key]: value }));

  return (
    <ModalFrame labelledBy={TITLE_ID} boxClassName="max-w-[42rem]" testId="tauschvereinbarung-editor">
      <ModalHeader
        titleId={TITLE_ID}
        title={existing ? 'Tauschvereinbarung bearbeiten' : 'Neue Tauschvereinbarung'}
        onClose={onClose}
      />
      <div className="flex max-h-[75vh] flex-col gap-4 overflow-y-auto px-5 py-4">
        {loading ? (
          <p className="text-sm text-gray-600">Lade Tauschvereinbarung …</p>
        ) : (
          <>
            {error ? (
              <div
                role="alert"
                className="whitespace-pre-line rounded-md border border-red-300 bg-red-50 px-3 py-2 text-sm text-red-800"
                data-testid="tauschvereinbarung-error"
              >
                {error}
              </div>
            ) : null}
            {detail ? (
              <div data-testid="tauschvereinbarung-badge">
                <TauschBadge istEntwurf={form.istEntwurf} bilanz={detail.bilanz} />
              </div>
            ) : null}
            <label className="flex items-center gap-2 text-sm">
              <input
                type="checkbox"
                className="h-4 w-4 accent-farm-600"
                checked={form.istEntwurf}
                disabled={busy}
                onChange={(e) => set('istEntwurf', e.target.checked)}
                data-testid="tauschvereinbarung-entwurf"
              />
              Entwurf
            </label>
            <div className="flex flex-col gap-1">
              <label htmlFor="tv-partner" className={labelClass}>
                Tauschpartner
              </label>
              <VertragspartnerPicker
                inputId="tv-partner"
                parteiId={form.vertragspartnerId}
                freitext={form.freitext}
                onSelect={(p) => set('vertragspartnerId', p?.id ?? null)}
                onFreitextChange={(text) => set('freitext', text ?? '')}
                disabled={busy}
              />
            </div>
            <div className="grid grid-cols-2 gap-3">
              <DateInput
                id="tv-gueltigVon"
                label={form.istEntwurf ? 'Gültig von (optional im Entwurf)' : 'Gültig von'}
                value={form.gueltigVon}
                onChange={(v) => set('gueltigVon', v)}
              />
              <DateInput
                id="tv-gueltigBis"
                label="Gültig bis"
                value={form.gueltigBis}
                onChange={(v) => set('gueltigBis', v)}
              />
            </div>
            <div className="flex flex-col gap-1">
              <label htmlFor="tv-notizen" className={labelClass}>
                Notizen
              </label>
              <textarea
                id="tv-notizen"
                rows={2}
                className={inputClass}
                value={form.notizen}
                onChange={(e) => set('notizen', e.target.value)}
              />
            </div>
            <div className="flex justify-end gap-2">
              {detail ? (
                <button
                  type="button"
                  className={secondaryButtonClass}
                  disabled={pdf.isPending}
                  onClick={() => exportPdf()}
                  data-testid="tauschvereinbarung-export"
                >
                  {pdf.isPending ? 'Exportiere …' : 'PDF exportieren'}
                </button>
              ) : null}
              <button
                type="button"
                className={primaryButtonClass}
                disabled={busy}
                onClick={store}
                data-testid="tauschvereinbarung-save"
              >
                {busy ? 'Speichern …' : 'Speichern'}
              </button>
            </div>
            <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
              {TAUSCH_SIDES.map(({ side, heading }) => (
                <section
                  key={side}
                  className="flex flex-col gap-2 rounded-md border border-gray-200 p-3"
                  data-testid={`tausch-seite-${side}`}
                >
                  <h3 className="text-sm font-semibold">
                    {heading}
                    {detail
                      ? ` (${haDe(detail[side === 'abgegeben' ? 'summeAbgegebenHa' : 'summeErhaltenHa'])} ha)`
                      : ''}
                  </h3>
                  {detail ? (
                    <>
                      {detail[side].length === 0 ? (
                        <p className="text-xs text-gray-600">— keine Fläche —</p>
                      ) : (
                        <ul className="flex flex-col gap-1 text-sm">
                          {detail[side].map((f) => (
                            <li
                              key={f.flaecheId}
                              className="flex items-center justify-between gap-2"
                              data-testid="tausch-flaeche"
                            >
                              <span>{parcelText(f.name, f.groesseHa)}</span>
                              <button
                                type="button"
                                className="text-xs font-medium text-red-700 underline underline-offset-2 disabled:opacity-50"
                                disabled={busy}
                                onClick={() => removeParcel(f.flaecheId)}
                              >
                                Entfernen
                              </button>
                            </li>
                          ))}
                        </ul>
                      )}
                      <div className="flex flex-col items-start gap-2">
                        <select
                          aria-label={`Fläche für ${heading} hinzufügen`}
                          className={inputClass}
                          value={choice[side]}
                          disabled={busy}
                          onChange={(e) => setChoice((c) => ({ ...c, [side]: e.target.value }))}
                          data-testid={`tausch-add-select-${side}`}
                        >
                          <option value="">— Fläche wählen —</option>
                          {sideCandidates(parcels, detail, side).map((p) => (
                            <option key={p.id} value={p.id}>
                              {parcelText(p.name, p.groesseHa)}
                            </option>
                          ))}
                        </select>
                        <button
                          type="button"
                          className={`${secondaryButtonClass} whitespace-nowrap`}
                          disabled={busy || !choice[side]}
                          onClick={() => add(side)}
                          data-testid={`tausch-add-${side}`}
                        >
                          + Hinzufügen
                        </button>
                      </div>
                    </>
                  ) : (
                    <p className="text-xs text-gray-600">Erst speichern, dann können Flächen zugeordnet werden.</p>
                  )}
                </section>
              ))}
            </div>
            {existing && detail ? (
              <div className="border-t border-gray-100 pt-3">
                <button
                  type="button"
                  className={dangerButtonClass}
                  disabled={busy}
                  onClick={() => void remove()}
                  data-testid="tauschvereinbarung-delete"
                >
                  Löschen
                </button>
              </div>
            ) : null}
          </>
        )}
      </div>
    </ModalFrame>
  );
}
