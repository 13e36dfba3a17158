import { useQuery } from '@tanstack/react-query';
import { useState, type ReactNode } from 'react';
import { useDeleteBetrieb, useSetActiveBetrieb } from '../../api/mutations';
import { queries } from '../../api/queries';
import type { Betrieb } from '../../api/types';
import { useClosableError } from '../../shared/query';
import { Banner } from '../../shared/Banner';
import { errorText } from '../../shared/errors';
import { formatHa } from '../../shared/format';
import { PageHeader } from '../../shared/PageHeader';
import { cardClass, dangerButtonClass, primaryButtonClass, secondaryButtonClass } from '../../shared/styles';
import { LAST_FARM_HINT, addressLine, deleteQuestion } from './betriebe';

export interface BetriebeListProps {
  onEdit: (betriebId: string) => void;
  /** the cards below the farms (the shell puts the backup and update cards there) */
  children?: ReactNode;
}

const smallButton = 'px-2.5! py-1! text-xs!';
const dangerSolidClass =
  'inline-flex items-center justify-center gap-1.5 rounded-md bg-red-600 px-2.5 py-1 text-xs font-semibold text-white ' +
  'shadow-sm transition-colors hover:bg-red-700 disabled:cursor-not-allowed disabled:opacity-60 disabled:hover:bg-red-600';

/** The farms of the settings view, with the cards it is given below. */
export function BetriebeList({ onEdit, children }: BetriebeListProps) {
  const read = useQuery(queries.betriebe());
  const [actionError, setError] = useState<string | null>(null);
  const [loadError, closeLoadError] = useClosableError([read]);
  const [confirmId, setConfirmId] = useState<string | null>(null);
  // Another farm, or none of the old one: every screen reads afresh (and this one is drawn anew).
  const activation = useSetActiveBetrieb();
  const removal = useDeleteBetrieb();
  const running = activation.isPending ? activation : removal.isPending ? removal : null;
  const busyId = running?.variables ?? null;
  // A failed load shows no farms.
  const betriebe = read.isError ? [] : (read.data ?? []);
  const loading = read.isPending && !read.isError;
  const error = actionError ?? loadError;
  const closeError = () => {
    setError(null);
    closeLoadError();
  };
  const failed = (reason: unknown) => setError(errorText(reason));

  const activate = (betrieb: Betrieb) => {
    if (betrieb.isActive) return;
    setError(null);
    activation.mutate(betrieb.id, { onError: failed });
  };

  const askDelete = (betrieb: Betrieb) => {
    setConfirmId(betrieb.id);
    setError(null);
  };

  // A refusal stands above the list; the confirmation stays open.
  const remove = (betrieb: Betrieb) => {
    setError(null);
    removal.mutate(betrieb.id, { onSuccess: () => setConfirmId(null), onError: failed });
  };

  if (loading) {
    return (
      <div className="flex max-w-3xl flex-col gap-4" data-testid="view-einstellungen">
        <p className="text-sm text-gray-600" data-testid="betriebe-loading">
          Lade Betriebe …
        </p>
      </div>
    );
  }

  const canDelete = betriebe.length >= 2;

  return (
    <div className="flex max-w-3xl flex-col gap-4" data-testid="view-einstellungen">
      <PageHeader title="Betrieb" subtitle="Betriebsdaten und Adresse verwalten" />
      {error ? <Banner kind="err" text={error} onClose={closeError} testId="betriebe-error" /> : null}

      <section className={`${cardClass} p-0!`} data-testid="betriebe-card" aria-label="Betriebe">
        {betriebe.length === 0 ? (
          <p className="px-4 py-8 text-center text-sm text-gray-600">Noch kein Betrieb angelegt.</p>
        ) : (
          <ul className="divide-y divide-farm-100">
            {betriebe.map((betrieb) => {
              const busy = busyId === betrieb.id;
              const confirming = confirmId === betrieb.id;
              const address = addressLine(betrieb);
              return (
                <li
                  key={betrieb.id}
                  className={`flex flex-col gap-3 px-4 py-3.5 ${betrieb.isActive ? 'bg-farm-50/60' : ''}`}
                  data-testid="betrieb-entry"
                  data-betrieb-id={betrieb.id}
                >
                  <div className="flex flex-wrap items-start justify-between gap-3">
                    <div className="flex min-w-0 flex-1 flex-col gap-0.5">
                      <div className="flex min-w-0 items-center gap-2">
                        <span
                          className="truncate text-sm font-semibold text-[#1f2417]"
                          title={betrieb.name}
                          data-testid="betrieb-name"
                        >
                          {betrieb.name}
                        </span>
                        {betrieb.isActive ? (
                          <span
                            className="shrink-0 rounded-full bg-farm-600 px-2 py-0.5 text-[11px] font-semibold text-white"
                            data-testid="betrieb-aktiv"
                          >
                            Aktiv
                          </span>
                        ) : null}
                      </div>
                      {address ? (
                        <span className="truncate text-xs text-gray-600" data-testid="betrieb-address">
                          {address}
                        </span>
                      ) : null}
                      <span className="text-xs tabular-nums text-gray-600" data-testid="betrieb-areas">
                        {`${formatHa(betrieb.flaecheHa)} ha bewirtschaftet · ${formatHa(betrieb.eigentumFlaecheHa)} ha gesamt`}
                      </span>
                    </div>
                    <div className="flex shrink-0 flex-wrap items-center gap-2">
                      {betrieb.isActive ? null : (
                        <button
                          type="button"
                          className={`${primaryButtonClass} ${smallButton}`}
                          disabled={busy}
                          onClick={() => activate(betrieb)}
                        >
                          {busy && !confirming ? 'Wechseln …' : 'Aktivieren'}
                        </button>
                      )}
                      <button
                        type="button"
                        className={`${secondaryButtonClass} ${smallButton}`}
                        disabled={busy}
                        onClick={() => onEdit(betrieb.id)}
                      >
                        Bearbeiten
                      </button>
                      {canDelete ? (
                        <button
                          type="button"
                          className={`${dangerButtonClass} ${smallButton}`}
                          disabled={busy || confirming}
                          onClick={() => askDelete(betrieb)}
                        >
                          Löschen
                        </button>
                      ) : (
                        <span
                          className="inline-flex cursor-not-allowed select-none items-center rounded-md border border-gray-200 bg-gray-50 px-2.5 py-1 text-xs font-medium text-gray-600"
                          title={LAST_FARM_HINT}
                          aria-disabled="true"
                          data-testid="betrieb-delete-inert"
                        >
                          Löschen
                        </span>
                      )}
                    </div>
                  </div>

                  {confirming ? (
                    <div
                      className="flex flex-col gap-2.5 rounded-md border border-red-300 bg-red-50 px-3 py-2.5 text-sm text-red-800"
                      role="alertdialog"
                      aria-label="Betrieb löschen"
                      data-testid="betrieb-delete-confirm"
                    >
                      <p>{deleteQuestion(betrieb.name)}</p>
                      <div className="flex flex-wrap gap-2">
                        <button
                          type="button"
                          className={dangerSolidClass}
                          disabled={busy}
                          onClick={() => remove(betrieb)}
                        >
                          {busy ? 'Löschen …' : 'Wirklich löschen'}
                        </button>
                        <button
                          type="button"
                          className={`${secondaryButtonClass} ${smallButton}`}
                          disabled={busy}
                          onClick={() => setConfirmId(null)}
                        >
                          Abbrechen
                        </button>
                      </div>
                    </div>
                  ) : null}
                </li>
              );
            })}
          </ul>
        )}
      </section>

      {children}
    </div>
  );
}
