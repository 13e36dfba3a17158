import { useQuery } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useIgnorePlausibilitaetsProblem, useRecalculateMassnahmeMengeProHa } from '../../api/mutations';
import { queries } from '../../api/queries';
import { ModalFrame, ModalHeader } from '../../shared/PortalOverlay';
import { errorText } from '../../shared/errors';
import { formatDateDe } from '../../shared/format';
import { primaryButtonClass, secondaryButtonClass } from '../../shared/styles';
import { ErrorBox } from '../../shared/ErrorBox';
import { findingLine, recalculateQuestion } from './plausibility';

/** The plausibility findings of the farm's measures, to recalculate or to ignore. */
export function PlausibilitaetDialog({ onClose }: { onClose: () => void }) {
  const titleId = useId();
  const read = useQuery(queries.plausibilitaet());
  const findings = read.data ?? null;
  const recalculate = useRecalculateMassnahmeMengeProHa();
  const ignore = useIgnorePlausibilitaetsProblem();
  const [asking, setAsking] = useState<string | null>(null);
  const running = recalculate.isPending ? recalculate : ignore.isPending ? ignore : null;
  const writing = running?.variables ?? null;
  const failed = [recalculate, ignore].find((w) => w.isError);
  const error = failed ? errorText(failed.error) : read.isError ? errorText(read.error) : null;

  // A handled finding leaves the list once the list has been read again; a
  // failure stands until the next write, of either kind.
  const handle = (write: typeof ignore, massnahmeId: string) => {
    recalculate.reset();
    ignore.reset();
    write.mutate(massnahmeId, { onSuccess: () => setAsking(null) });
  };

  return (
    <ModalFrame
      labelledBy={titleId}
      onEscape={onClose}
      onBackdropPress={onClose}
      boxClassName="max-h-[90vh] max-w-3xl"
      testId="plausibilitaet-dialog"
    >
      <ModalHeader
        titleId={titleId}
        title="Plausibilität prüfen"
        subtitle="Maßnahmen, deren erfasste Flächenbasis von der aktuellen Schlaggröße abweicht."
        onClose={onClose}
      />
      <div className="flex min-h-0 flex-col gap-3 overflow-y-auto px-6 py-4">
        {error ? <ErrorBox text={error} testId="plausibilitaet-error" /> : null}
        {findings === null && !error ? <p className="text-sm text-gray-600">Prüfe …</p> : null}
        {findings?.length === 0 ? (
          <p className="text-sm text-gray-700" data-testid="plausibilitaet-ok">
            Keine Abweichungen gefunden — alle Maßnahmen passen zur aktuellen Schlaggröße.
          </p>
        ) : null}
        {findings?.map((p) => {
          const busy = writing === p.massnahmeId;
          return (
            <div
              key={p.massnahmeId}
              className="flex flex-col gap-1.5 rounded-lg border border-amber-300 bg-amber-50 px-4 py-3 text-sm text-amber-950"
              data-testid={`plausibilitaet-${p.massnahmeId}`}
            >
              <div className="flex flex-wrap justify-between gap-2 font-semibold">
                <span>{p.schlagName}</span>
                <span className="tabular-nums">{formatDateDe(p.datum)}</span>
              </div>
              <span>{p.bezeichnung}</span>
              <span className="tabular-nums">{findingLine(p)}</span>
              {asking === p.massnahmeId ? (
                <div className="flex flex-wrap items-center gap-2">
                  <span className="font-medium">{recalculateQuestion(p)}</span>
                  <button
                    type="button"
                    className={primaryButtonClass}
                    disabled={busy}
                    onClick={() => handle(recalculate, p.massnahmeId)}
                  >
                    {busy ? 'Speichern …' : 'Bestätigen'}
                  </button>
                  <button
                    type="button"
                    className={secondaryButtonClass}
                    disabled={busy}
                    onClick={() => setAsking(null)}
                  >
                    Abbrechen
                  </button>
                </div>
              ) : (
                <div className="flex flex-wrap gap-2">
                  <button
                    type="button"
                    className={primaryButtonClass}
                    disabled={busy}
                    onClick={() => setAsking(p.massnahmeId)}
                  >
                    Menge/ha neu berechnen
                  </button>
                  <button
                    type="button"
                    className={secondaryButtonClass}
                    disabled={busy}
                    onClick={() => handle(ignore, p.massnahmeId)}
                  >
                    Ignorieren
                  </button>
                </div>
              )}
            </div>
          );
        })}
      </div>
      <div className="flex justify-end border-t border-gray-200 px-6 py-3">
        <button type="button" className={secondaryButtonClass} onClick={onClose}>
          Schließen
        </button>
      </div>
    </ModalFrame>
  );
}
