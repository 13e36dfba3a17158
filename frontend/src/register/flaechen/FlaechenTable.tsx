import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, type ReactNode } from 'react';
import type { FlaecheListItem } from '../../api/types';
import { selectionState, toggleSelectAll, toggleSelected } from '../../shared/selection';
import { SortHeader } from '../../shared/SortHeader';
import type { SortState } from '../../shared/sort';
import { useRowWindow } from '../../shared/useRowWindow';
import { tableClass, tableHeadClass, tableWrapFlatClass } from '../../shared/styles';
import { FOLDED_LINE, useWideWindow } from '../../shared/fold';
import { bewirtschaftungsartLabel, bioBadgeClass, bioStatusLabel, kindBadgeClass, nutzungsartLabel } from './labels';
import { fehltTauschvereinbarung, gueltigBisJahr, haText, lageText, type FlaechenSortKey } from './listLogic';

const badgeClass = 'inline-flex items-center whitespace-nowrap rounded-full px-1.5 py-0.5 text-[11px] font-medium';

export function KindBadge({ kind }: { kind: string }) {
  return <span className={`${badgeClass} ${kindBadgeClass(kind)}`}>{bewirtschaftungsartLabel(kind)}</span>;
}

export function BioBadge({ status }: { status: string }) {
  return <span className={`${badgeClass} ${bioBadgeClass(status)}`}>{bioStatusLabel(status)}</span>;
}

/** The header checkbox: ticked, half-ticked or clear over every filtered row, not only this page. */
function SelectAllCheckbox({
  ids,
  selection,
  onChange,
  label,
}: {
  ids: readonly string[];
  selection: ReadonlySet<string>;
  onChange: (next: ReadonlySet<string>) => void;
  label: string;
}) {
  const ref = useRef<HTMLInputElement>(null);
  const state = selectionState(ids, selection);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = state.indeterminate;
  }, [state.indeterminate]);
  return (
    <input
      ref={ref}
      type="checkbox"
      className="h-4 w-4 accent-farm-600"
      aria-label={label}
      checked={state.checked}
      disabled={ids.length === 0}
      onChange={() => onChange(toggleSelectAll(ids, selection))}
      data-testid="select-all"
    />
  );
}

/** Stands in for the rows of a long list that are not drawn. */
function Spacer({ height }: { height: number }) {
  return (
    <tr aria-hidden="true" style={{ height: `${height}px` }}>
      <td colSpan={COLUMNS.length + 2} style={{ padding: 0, border: 0 }} />
    </tr>
  );
}

// Below the wide window the use folds under the name and the partner under
// the tenure kind, each with its sort button under its neighbour's, so the
// list fits the content pane of the smallest window.
const COLUMNS: { label: string; key: FlaechenSortKey; align?: 'right'; folds?: FlaechenSortKey; wideOnly?: boolean }[] =
  [
    { label: 'Bezeichnung', key: 'name', folds: 'nutzungsart' },
    { label: 'Schlag', key: 'schlagName' },
    { label: 'Nutzung', key: 'nutzungsart', wideOnly: true },
    { label: 'Bewirtschaftung', key: 'bewirtschaftungsart', folds: 'vertragspartnerName' },
    { label: 'Vertragspartner', key: 'vertragspartnerName', wideOnly: true },
    { label: 'Größe', key: 'groesseHa', align: 'right' },
    { label: 'Bio', key: 'bioStatus' },
  ];
const labelOf = (key: FlaechenSortKey) => COLUMNS.find((c) => c.key === key)!.label;

interface FlaecheRowProps {
  f: FlaecheListItem;
  selected: boolean;
  tenureNotes: boolean;
  /** the window is wide enough for every column (asked once by the table, not by each row) */
  wide: boolean;
  onToggle: (id: string) => void;
  actions: (row: FlaecheListItem) => ReactNode;
}

// One row; memoised, so a long list whose drawn window moves builds only the
// rows that come into it and leaves the others as they are.
const FlaecheRow = memo(function FlaecheRow({ f, selected, tenureNotes, wide, onToggle, actions }: FlaecheRowProps) {
  const lage = lageText(f);
  const bisJahr = tenureNotes ? gueltigBisJahr(f.gueltigBis) : null;
  const partner = f.vertragspartnerName?.trim();
  return (
    <tr
      className={`border-t border-farm-100/70 align-top transition-colors ${
        selected ? 'bg-farm-50' : 'hover:bg-farm-50/50'
      }`}
      data-testid="flaeche-row"
      data-id={f.id}
    >
      <td className="px-2 py-2.5">
        <input
          type="checkbox"
          className="h-4 w-4 accent-farm-600"
          aria-label={`${f.name} auswählen`}
          checked={selected}
          onChange={() => onToggle(f.id)}
        />
      </td>
      <td className={`${tenureNotes ? 'min-w-36' : ''} px-2 py-2.5`}>
        <div className="font-medium text-[#1f2417]">{f.name}</div>
        {lage ? <div className={`text-xs text-gray-600 ${tenureNotes ? 'whitespace-nowrap' : ''}`}>{lage}</div> : null}
        {wide ? null : <div className={FOLDED_LINE}>{nutzungsartLabel(f.nutzungsart)}</div>}
      </td>
      <td className={`${tenureNotes ? 'min-w-[6.5rem]' : ''} px-2 py-2.5`}>
        {f.schlagName ? (
          <span>{f.schlagName}</span>
        ) : (
          <span className="whitespace-nowrap text-amber-700">Ohne Schlag</span>
        )}
      </td>
      {wide ? <td className="px-2 py-2.5">{nutzungsartLabel(f.nutzungsart)}</td> : null}
      <td className="whitespace-nowrap px-2 py-2.5">
        <KindBadge kind={f.bewirtschaftungsart} />
        {partner && !wide ? (
          <div className={`${FOLDED_LINE} mt-1 max-w-[10rem] truncate`} title={partner}>
            {partner}
          </div>
        ) : null}
        {tenureNotes && fehltTauschvereinbarung(f) ? (
          <div className="mt-1 text-xs text-amber-700">Ohne Tauschvereinbarung</div>
        ) : null}
        {bisJahr !== null ? <div className="mt-1 text-xs text-gray-600">gilt bis Erntejahr {bisJahr}</div> : null}
      </td>
      {wide ? <td className="px-2 py-2.5">{partner ? partner : <span className="text-gray-600">—</span>}</td> : null}
      <td className="whitespace-nowrap px-2 py-2.5 text-right tabular-nums">{haText(f.groesseHa)}</td>
      <td className="px-2 py-2.5">
        <BioBadge status={f.bioStatus} />
      </td>
      <td className="whitespace-nowrap px-2 py-2.5 text-right">{actions(f)}</td>
    </tr>
  );
});

interface FlaechenTableProps {
  /** the rows of the current page */
  rows: readonly FlaecheListItem[];
  /** the ids of every filtered row, for the header checkbox */
  allIds: readonly string[];
  selection: ReadonlySet<string>;
  onSelectionChange: (next: ReadonlySet<string>) => void;
  sort: SortState<FlaechenSortKey>;
  onSort: (key: FlaechenSortKey) => void;
  selectAllLabel: string;
  /**
   * "trash" leaves out the hints under the tenure badge (missing agreement,
   * end year) and lets names wrap sooner, as its last column holds two actions
   */
  variant: 'list' | 'trash';
  actions: (row: FlaecheListItem) => ReactNode;
  testId: string;
}

/** The table of the parcel list and of the trash. */
export function FlaechenTable({
  rows,
  allIds,
  selection,
  onSelectionChange,
  sort,
  onSort,
  selectAllLabel,
  variant,
  actions,
  testId,
}: FlaechenTableProps) {
  const tenureNotes = variant === 'list';
  const wide = useWideWindow();
  // A long list (page size "Alle") draws the rows near the visible part;
  // spacers above and below keep its height, so every row is reached by
  // scrolling, in the same order and with the same texts.
  const ids = useMemo(() => rows.map((f) => f.id), [rows]);
  const { windowed, window: win, bodyRef, tableRef, columnWidths } = useRowWindow(ids);
  const drawn = windowed ? rows.slice(win.start, win.end) : rows;
  const fixedColumns = windowed && columnWidths !== null;
  // The rows' toggle stays the same function while the selection changes,
  // so ticking one row re-renders that row only.
  const selectionRef = useRef({ selection, onSelectionChange });
  useLayoutEffect(() => {
    selectionRef.current = { selection, onSelectionChange };
  });
  const toggle = useCallback((id: string) => {
    const { selection: current, onSelectionChange: change } = selectionRef.current;
    change(toggleSelected(id, current));
  }, []);
  // The frame's shade is drawn under it rather than as its shadow, which
  // costs a strip of shadow painted at every scrolled frame (see index.css).
  return (
    <div className="shade-rings">
      <span className="shade-ring" aria-hidden="true" />
      <span className="shade-ring" aria-hidden="true" />
      <span className="shade-ring" aria-hidden="true" />
      <span className="shade-ring" aria-hidden="true" />
      <div className={tableWrapFlatClass}>
        <table
          ref={tableRef}
          className={tableClass}
          style={fixedColumns ? { tableLayout: 'fixed' } : undefined}
          data-testid={testId}
        >
          {fixedColumns ? (
            <colgroup>
              {columnWidths.map((w, i) => (
                <col key={i} style={{ width: `${w}px` }} />
              ))}
            </colgroup>
          ) : null}
          <thead className={tableHeadClass}>
            <tr>
              <th className="w-9 px-2 py-2">
                <SelectAllCheckbox
                  ids={allIds}
                  selection={selection}
                  onChange={onSelectionChange}
                  label={selectAllLabel}
                />
              </th>
              {COLUMNS.filter((c) => wide || !c.wideOnly).map((c) => (
                <SortHeader
                  key={c.key}
                  label={c.label}
                  sortKey={c.key}
                  sort={sort}
                  onSort={onSort}
                  align={c.align}
                  folded={c.folds ? { label: labelOf(c.folds), sortKey: c.folds } : undefined}
                />
              ))}
              <th className="px-3 py-2">
                <span className="sr-only">Aktionen</span>
              </th>
            </tr>
          </thead>
          <tbody ref={bodyRef} className="text-[13px]">
            {windowed && win.before > 0 ? <Spacer height={win.before} /> : null}
            {drawn.map((f) => (
              <FlaecheRow
                key={f.id}
                f={f}
                selected={selection.has(f.id)}
                tenureNotes={tenureNotes}
                wide={wide}
                onToggle={toggle}
                actions={actions}
              />
            ))}
            {windowed && win.after > 0 ? <Spacer height={win.after} /> : null}
          </tbody>
        </table>
      </div>
    </div>
  );
}
