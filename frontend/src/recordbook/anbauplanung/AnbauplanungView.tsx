import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Fragment, useEffect, useState, type KeyboardEvent } from 'react';
import { useUpsertSchlagJahr } from '../../api/mutations';
import { queries } from '../../api/queries';
import type { AnbauplanSchlag } from '../../api/types';
import { shownRead } from '../../shared/query';
import { DateInput } from '../../shared/DateInput';
import { isDateValue } from '../../shared/dates';
import { JahrSelector } from '../../shared/JahrSelector';
import { MeterBar } from '../../shared/MeterBar';
import { Banner } from '../../shared/Banner';
import { PageHeader } from '../../shared/PageHeader';
import { PagedList } from '../../shared/PagedList';
import { SearchInput } from '../../shared/SearchInput';
import { errorText } from '../../shared/errors';
import { countText, formatHa, formatShare } from '../../shared/format';
import { cardClass, inputClass, linkButtonClass } from '../../shared/styles';
import { usePagination } from '../../shared/usePagination';
import { useSearch } from '../../shared/useSearch';
import { useDiscardGuard, useUnsavedInput } from '../../shared/unsaved';
import { useClosedYears } from '../../shared/yearReads';
import { ErrorBox } from '../controls';
import {
  barPercent,
  cellLines,
  gloezStyle,
  planEditChanged,
  planEditFrom,
  planInput,
  thresholdLine,
  type GloezStyle,
  type PlanEdit,
} from './anbauplan';
import type { YearProps } from '../YearControls';

export interface AnbauplanungViewProps {
  jahr: number;
  /** a closed year's crops are the record, no longer a plan */
  geschlossen: boolean;
}

const badgeClass: Record<GloezStyle['colour'], string> = {
  green: 'border-emerald-200 bg-emerald-50 text-emerald-800',
  amber: 'border-amber-200 bg-amber-50 text-amber-800',
  red: 'border-red-200 bg-red-50 text-red-700',
};

const barClass: Record<GloezStyle['colour'], string> = {
  green: 'bg-emerald-500',
  amber: 'bg-amber-400',
  red: 'bg-red-500',
};

function GloezBadge({ status, title, testId }: { status: string; title?: string; testId?: string }) {
  const style = gloezStyle(status);
  return (
    <span
      className={`inline-flex rounded-full border px-2 py-0.5 text-xs font-semibold ${badgeClass[style.colour]}`}
      title={title}
      data-testid={testId}
      data-status={status}
    >
      {style.label}
    </span>
  );
}

const SEARCH_FIELDS: readonly (keyof AnbauplanSchlag)[] = ['schlagName'];

/** The crop plan of the year with its rotation check. */
export function AnbauplanungView({ jahr, geschlossen }: AnbauplanungViewProps) {
  const shown = shownRead(useQuery(queries.anbauplan(jahr)));
  const plan = shown.kind === 'data' ? shown.data : null;
  const [actionError, setActionError] = useState<string | null>(null);
  // The edit and the values it was opened with: what differs is typed and unsaved.
  const [edit, setEdit] = useState<PlanEdit | null>(null);
  const [editStart, setEditStart] = useState<PlanEdit | null>(null);
  const store = useUpsertSchlagJahr();
  const client = useQueryClient();
  const saving = store.isPending;
  useUnsavedInput(edit !== null && editStart !== null && planEditChanged(edit, editStart));
  const guardDiscard = useDiscardGuard();
  const rows = plan?.schlaege ?? [];
  const search = useSearch(rows, SEARCH_FIELDS);
  const paging = usePagination(search.filtered);

  // An edit belongs to the year it was opened for; another year starts without one,
  // and a year that is closed meanwhile ends it: its crops are no longer a plan.
  useEffect(() => {
    beginEdit(null);
  }, [jahr, geschlossen]);

  const beginEdit = (next: PlanEdit | null) => {
    setEdit(next);
    setEditStart(next);
  };

  const startPlanning = async (schlag: AnbauplanSchlag) => {
    if (geschlossen) return;
    setActionError(null);
    try {
      const kartei = await client.fetchQuery(queries.kartei(schlag.schlagId, jahr));
      if (!kartei) {
        setActionError('Schlag nicht gefunden.');
        return;
      }
      beginEdit(planEditFrom(kartei, schlag.schlagName, jahr));
    } catch (reason) {
      setActionError(errorText(reason));
    }
  };

  // The plan and the year's lists and figures read afresh before the edit closes.
  const save = () => {
    // A date that cannot be read says so at its field; nothing is saved.
    if (!edit || saving || !isDateValue(edit.zwischenfruchtBis)) return;
    setActionError(null);
    store.mutate(planInput(edit), {
      onSuccess: () => beginEdit(null),
      onError: (reason) => setActionError(errorText(reason)),
    });
  };

  // Only "Lade …" until the year's plan has come, or the failure of its load.
  if (!plan) {
    if (shown.kind === 'error') return <ErrorBox text={shown.text} testId="anbauplan-load-error" />;
    return (
      <p className="text-sm text-gray-600" data-testid="anbauplan-loading">
        Lade Anbauplanung …
      </p>
    );
  }

  const betrieb = plan.betriebFruchtwechsel;
  const status = gloezStyle(betrieb.status);

  return (
    <div className="flex flex-col gap-4" data-testid="anbauplanung">
      {actionError ? (
        <Banner kind="err" text={actionError} onClose={() => setActionError(null)} testId="anbauplan-error" />
      ) : null}

      <section className={`${cardClass} flex flex-col gap-3`} data-testid="anbauplan-status">
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div>
            <h2 className="text-base font-semibold">Fruchtwechsel-Status {plan.jahr}</h2>
            <p className="text-sm text-gray-600">{thresholdLine(betrieb.schwellenwertAnteil)}</p>
          </div>
          <GloezBadge status={betrieb.status} testId="anbauplan-betrieb-status" />
        </div>
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-3">
          <div className="flex flex-col">
            <span className="text-[11px] font-medium uppercase tracking-wide text-gray-600">Ackerfläche</span>
            <span className="font-semibold tabular-nums">{formatHa(betrieb.ackerFlaecheHa)} ha</span>
          </div>
          <div className="flex flex-col">
            <span className="text-[11px] font-medium uppercase tracking-wide text-gray-600">
              mit Wechsel / Zwischenfrucht
            </span>
            <span className="font-semibold tabular-nums">{formatHa(betrieb.wechselFlaecheHa)} ha</span>
          </div>
          <div className="flex flex-col">
            <span className="text-[11px] font-medium uppercase tracking-wide text-gray-600">Wechselanteil</span>
            <span className="text-2xl font-bold tabular-nums" data-testid="anbauplan-wechselanteil">
              {formatShare(betrieb.wechselAnteil)}
            </span>
          </div>
        </div>
        <div className="flex flex-col gap-1">
          <MeterBar
            width={barPercent(betrieb.wechselAnteil)}
            fillClass={barClass[status.colour]}
            testId="anbauplan-bar"
          />
          <div className="flex justify-between text-xs text-gray-600">
            <span>0 %</span>
            <span>Schwelle {formatShare(betrieb.schwellenwertAnteil)}</span>
          </div>
        </div>
        <p className="text-sm text-gray-700">{betrieb.begruendung}</p>
        {betrieb.befreiung ? (
          <div className="rounded-lg border border-sky-200 bg-sky-50 px-4 py-2.5 text-sm text-sky-800">
            Hinweis: {betrieb.befreiung}
          </div>
        ) : null}
      </section>

      <section className="flex flex-col gap-2" data-testid="anbauplan-matrix">
        <h2 className="text-base font-semibold">Fruchtfolge-Matrix</h2>
        {rows.length === 0 ? (
          <p className="text-sm text-gray-600">Noch keine Schläge erfasst.</p>
        ) : (
          <>
            <SearchInput
              value={search.text}
              onChange={search.setText}
              label="Schläge durchsuchen"
              testId="anbauplan-search"
            />
            <PagedList
              pager={paging.pager}
              head={
                <tr>
                  <th className="px-2 py-2">Schlag</th>
                  <th className="px-2 py-2 text-right">Größe</th>
                  {plan.jahre.map((y) => (
                    <th key={y} className={`px-2 py-2 ${y === plan.jahr ? 'bg-farm-100/60' : ''}`}>
                      {y}
                      {y === plan.jahr && !geschlossen ? <span className="ml-1 normal-case">(geplant)</span> : null}
                    </th>
                  ))}
                  <th className="px-2 py-2">GLÖZ 7</th>
                  <th className="px-2 py-2">
                    <span className="sr-only">Aktionen</span>
                  </th>
                </tr>
              }
            >
              <tbody className="divide-y divide-farm-100">
                {paging.pageItems.map((s) => {
                  const editing = !geschlossen && edit?.schlagId === s.schlagId ? edit : null;
                  return (
                    <tr key={s.schlagId} data-testid={`anbauplan-row-${s.schlagId}`}>
                      <td className="px-2 py-2 align-top">
                        <div className="font-medium">{s.schlagName}</div>
                        {s.istAckerland ? null : <div className="text-xs text-gray-600">Kein Ackerland</div>}
                      </td>
                      <td className="whitespace-nowrap px-2 py-2 text-right align-top tabular-nums">
                        {formatHa(s.groesseHa)} ha
                      </td>
                      {s.jahre.map((entry) => {
                        const planned = entry.jahr === plan.jahr;
                        if (planned && editing) {
                          return (
                            <td key={entry.jahr} className="bg-farm-50 px-2 py-2 align-top">
                              <PlanInputs
                                edit={editing}
                                jahr={plan.jahr}
                                onChange={(change) => setEdit({ ...editing, ...change })}
                                onEnter={save}
                              />
                            </td>
                          );
                        }
                        const lines = cellLines(entry);
                        return (
                          <td
                            key={entry.jahr}
                            className={`px-2 py-2 align-top ${planned ? 'bg-farm-50' : ''}`}
                            data-testid={`anbauplan-cell-${s.schlagId}-${entry.jahr}`}
                          >
                            <div>{lines.main}</div>
                            {lines.hauptkultur ? (
                              <div className="text-xs text-gray-600">{lines.hauptkultur}</div>
                            ) : null}
                            {lines.zwischenfrucht ? (
                              <div className="text-xs text-gray-600">{lines.zwischenfrucht}</div>
                            ) : null}
                          </td>
                        );
                      })}
                      <td className="px-2 py-2 align-top">
                        <GloezBadge
                          status={s.fruchtwechsel.status}
                          title={s.fruchtwechsel.begruendung}
                          testId={`anbauplan-gloez-${s.schlagId}`}
                        />
                        <div className="text-xs text-gray-600">
                          {countText(s.fruchtwechsel.anzahlHauptkulturen, 'Hauptkultur', 'Hauptkulturen')}
                        </div>
                      </td>
                      <td className="whitespace-nowrap px-2 py-2 text-right align-top">
                        {editing ? (
                          <div className="flex flex-col items-end gap-1">
                            <button
                              type="button"
                              className={linkButtonClass}
                              disabled={saving}
                              onClick={save}
                              data-testid={`anbauplan-save-${s.schlagId}`}
                            >
                              {saving ? '…' : 'Speichern'}
                            </button>
                            <button type="button" className={linkButtonClass} onClick={() => beginEdit(null)}>
                              Abbrechen
                            </button>
                          </div>
                        ) : geschlossen ? null : (
                          <button
                            type="button"
                            className={linkButtonClass}
                            onClick={() => guardDiscard(() => void startPlanning(s))}
                            data-testid={`anbauplan-plan-${s.schlagId}`}
                          >
                            Planen
                          </button>
                        )}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </PagedList>
          </>
        )}
        <p className="text-xs text-gray-600">
          Hauptkultur = die zwischen 1. Juni und 15. Juli am längsten stehende Kultur. Ab 2026 zählen Mais-Mischkulturen
          als Hauptkultur „Mais“.
        </p>
      </section>

      {plan.anbauverhaeltnis.length > 0 ? (
        <section className={`${cardClass} flex flex-col gap-2`} data-testid="anbauplan-anteile">
          <h2 className="text-base font-semibold">Anbauverhältnis {plan.jahr}</h2>
          {plan.anbauverhaeltnis.map((a) => (
            <Fragment key={a.hauptkultur}>
              <div className="flex justify-between text-sm">
                <span>{a.hauptkultur}</span>
                <span className="tabular-nums text-gray-700">
                  {formatHa(a.flaecheHa)} ha · {formatShare(a.anteil)}
                </span>
              </div>
              <MeterBar width={barPercent(a.anteil)} fillClass="bg-farm-500" size="sm" />
            </Fragment>
          ))}
        </section>
      ) : null}
    </div>
  );
}

/** The planning year's three inputs of the edited row; Enter in any of them saves, as "Speichern" does. */
function PlanInputs({
  edit,
  jahr,
  onChange,
  onEnter,
}: {
  edit: PlanEdit;
  jahr: number;
  onChange: (change: Partial<PlanEdit>) => void;
  onEnter: () => void;
}) {
  const small = `${inputClass} py-1 text-xs`;
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
    event.preventDefault();
    onEnter();
  };
  return (
    <div className="flex min-w-[9rem] flex-col gap-1">
      {/* "Planen" goes with the edit it opens: the edit's first input takes the focus. */}
      <input
        className={small}
        autoFocus
        placeholder="Kultur"
        aria-label={`Kultur ${jahr} für ${edit.schlagName}`}
        value={edit.kultur}
        onChange={(e) => onChange({ kultur: e.target.value })}
        onKeyDown={onKeyDown}
      />
      <input
        className={small}
        placeholder="Zwischenfrucht"
        aria-label={`Zwischenfrucht ${jahr} für ${edit.schlagName}`}
        value={edit.zwischenfrucht}
        onChange={(e) => onChange({ zwischenfrucht: e.target.value })}
        onKeyDown={onKeyDown}
      />
      <DateInput
        id={`anbauplan-zwischenfruchtBis-${edit.schlagId}`}
        inputClassName={small}
        title="Zwischenfrucht bis"
        ariaLabel={`Zwischenfrucht bis ${jahr} für ${edit.schlagName}`}
        value={edit.zwischenfruchtBis}
        onChange={(zwischenfruchtBis) => onChange({ zwischenfruchtBis })}
        onKeyDown={onKeyDown}
        defaultYear={jahr}
      />
    </div>
  );
}

/** The crop planning under its head with the year chips. */
export function AnbauplanungScreen({ jahr, onYearChange }: YearProps) {
  const closedYears = useClosedYears();
  return (
    <div className="flex flex-col gap-4" data-testid="view-anbauplanung">
      <PageHeader
        title="Anbauplanung"
        subtitle="Fruchtfolge planen und GLÖZ 7 (Fruchtwechsel) prüfen"
        actions={<JahrSelector jahr={jahr} onChange={onYearChange} />}
      />
      <AnbauplanungView jahr={jahr} geschlossen={closedYears.has(jahr)} />
    </div>
  );
}
