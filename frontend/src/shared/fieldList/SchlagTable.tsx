// The year's field table, drawn once for the field list and the field-record
// list: the selection boxes, the name with its badges, the columns each list
// passes in its own order, and the list's actions at the right edge. Below
// the wide window the folding columns are left out and their values drawn
// small under their neighbour, so the table fits the smallest window's pane.

import type { ReactNode } from 'react';
import type { SchlagListItem } from '../../api/types';
import { FOLDED_LINE, useWideWindow } from '../fold';
import { formatHa } from '../format';
import { PagedList } from '../PagedList';
import type { PaginationProps } from '../Pagination';
import { SearchInput } from '../SearchInput';
import { columnHead, isFolded, shownColumns, type SchlagColumn } from './columns';
import { flurstueckeCell, massnahmenCell, nOffenCell, nminCell } from './cells';
import { CellText, DbeWithNmin, RowSelectBox, SchlagBadges, SelectAllBox, StatusWithNOffen } from './SchlagCells';

/** The list's search and paging over its rows (`useListView`). */
export interface SchlagTableView {
  text: string;
  setSearch: (text: string) => void;
  /** every row that passes the list's filter and search, on all pages: what the head box selects */
  filtered: readonly SchlagListItem[];
  /** the rows of the current page */
  pageItems: readonly SchlagListItem[];
  pager: PaginationProps;
}

export interface SchlagTableProps {
  /** the columns between the name and the actions, in the list's order */
  columns: readonly SchlagColumn[];
  view: SchlagTableView;
  selection: ReadonlySet<string>;
  onSelectionChange: (selection: ReadonlySet<string>) => void;
  /** the crop column's head, when it names more than "Kultur" */
  kulturHead?: string;
  /** crop and previous crop cut to one line, the whole text as their title */
  cutCrops?: boolean;
  /** the number of the field's parcels under its area */
  parcelCounts?: boolean;
  /** a line of the list's own under the crop */
  underKultur?: (schlag: SchlagListItem) => ReactNode;
  /** the line shown when the search leaves no row; without it the table stays empty */
  noMatch?: string;
  /** what a row's action cell holds */
  actions: (schlag: SchlagListItem) => ReactNode;
  testIds: { search: string; table: string; selectAll: string; rowPrefix: string };
}

// Narrower gaps below the wide window, so the list fits the smallest window's pane.
const th = 'px-1.5 py-2 xl:px-2';
const td = 'px-1.5 py-2.5 align-top xl:px-2';
// The action column stays at the right edge in view should a long name still widen the table.
const actionCell = 'sticky right-0 whitespace-nowrap text-right';

const RIGHT_ALIGNED: ReadonlySet<SchlagColumn> = new Set(['groesse', 'nOffen']);

/** How a list draws the cells it has in common with the other. */
interface Look {
  cutCrops: boolean;
  parcelCounts: boolean;
  underKultur?: (schlag: SchlagListItem) => ReactNode;
  folded: (column: SchlagColumn) => boolean;
}

export function SchlagTable({
  columns,
  view,
  selection,
  onSelectionChange,
  kulturHead,
  cutCrops = false,
  parcelCounts = false,
  underKultur,
  noMatch,
  actions,
  testIds,
}: SchlagTableProps) {
  const wide = useWideWindow();
  const shown = shownColumns(columns, wide);
  const look: Look = { cutCrops, parcelCounts, underKultur, folded: (column) => isFolded(column, columns, wide) };
  return (
    <PagedList
      pager={view.pager}
      search={
        <SearchInput value={view.text} onChange={view.setSearch} label="Schläge durchsuchen" testId={testIds.search} />
      }
      tableTestId={testIds.table}
      head={
        <tr>
          <th className={`${th} w-8`}>
            <SelectAllBox
              ids={view.filtered.map((s) => s.id)}
              selection={selection}
              onChange={onSelectionChange}
              testId={testIds.selectAll}
            />
          </th>
          <th className={th}>Schlag</th>
          {shown.map((column) => (
            <th key={column} className={RIGHT_ALIGNED.has(column) ? `${th} text-right` : th}>
              {columnHead(column, kulturHead)}
            </th>
          ))}
          <th className={`${th} ${actionCell} bg-farm-50`}>
            <span className="sr-only">Aktionen</span>
          </th>
        </tr>
      }
    >
      <tbody className="divide-y divide-farm-100">
        {view.pageItems.length === 0 && noMatch ? (
          <tr>
            <td colSpan={shown.length + 3} className="px-3 py-8 text-center text-sm text-gray-600">
              {noMatch}
            </td>
          </tr>
        ) : null}
        {view.pageItems.map((s) => {
          const chosen = selection.has(s.id);
          return (
            <tr
              key={s.id}
              className={chosen ? 'bg-farm-50/70' : 'hover:bg-farm-50/40'}
              data-testid={`${testIds.rowPrefix}${s.id}`}
            >
              <td className={td}>
                <RowSelectBox schlag={s} selection={selection} onChange={onSelectionChange} />
              </td>
              <td className={td}>
                <NameCell schlag={s} look={look} />
              </td>
              {shown.map((column) => (
                <ColumnCell key={column} column={column} schlag={s} look={look} />
              ))}
              <td className={`${td} ${actionCell} ${chosen ? 'bg-farm-50' : 'bg-white'}`}>{actions(s)}</td>
            </tr>
          );
        })}
      </tbody>
    </PagedList>
  );
}

/** The name, the folded area under it, then the badges. */
function NameCell({ schlag, look }: { schlag: SchlagListItem; look: Look }) {
  return (
    <>
      <div className="whitespace-nowrap font-medium text-[#1f2417]">{schlag.name}</div>
      {look.folded('groesse') ? (
        <div className={`${FOLDED_LINE} tabular-nums`}>
          {formatHa(schlag.groesseHa)} ha
          {look.parcelCounts ? (
            <>
              {' · '}
              <CellText cell={flurstueckeCell(schlag.flaecheCount)} />
            </>
          ) : null}
        </div>
      ) : null}
      <SchlagBadges schlag={schlag} />
    </>
  );
}

/** A crop's name, or a grey "—"; cut to one line, its whole text the title. */
function cropText(text: string | null, cut: boolean): ReactNode {
  if (!text) return <span className="text-gray-600">—</span>;
  return cut ? (
    <span className="block max-w-[9rem] truncate" title={text}>
      {text}
    </span>
  ) : (
    text
  );
}

function ColumnCell({ column, schlag, look }: { column: SchlagColumn; schlag: SchlagListItem; look: Look }) {
  switch (column) {
    case 'kultur':
      return (
        <td className={td}>
          {look.cutCrops ? cropText(schlag.kultur, true) : <div>{cropText(schlag.kultur, false)}</div>}
          {look.folded('vorfrucht') ? <div className={FOLDED_LINE}>Vorfrucht: {schlag.vorfrucht || '—'}</div> : null}
          {look.underKultur?.(schlag)}
        </td>
      );
    case 'vorfrucht':
      return <td className={td}>{cropText(schlag.vorfrucht, look.cutCrops)}</td>;
    case 'massnahmen':
      return (
        <td className={td}>
          <CellText cell={massnahmenCell(schlag)} />
        </td>
      );
    case 'dbe':
      return (
        <td className={`${td} whitespace-nowrap`}>
          <DbeWithNmin schlag={schlag} nminFolded={look.folded('nmin')} />
        </td>
      );
    case 'nmin':
      return (
        <td className={`${td} whitespace-nowrap`}>
          <CellText cell={nminCell(schlag)} />
        </td>
      );
    case 'groesse':
      return look.parcelCounts ? (
        <td className={`${td} whitespace-nowrap text-right`}>
          <div className="tabular-nums text-gray-800">{formatHa(schlag.groesseHa)} ha</div>
          <CellText cell={flurstueckeCell(schlag.flaecheCount)} className="text-[11px]" />
        </td>
      ) : (
        <td className={`${td} whitespace-nowrap text-right tabular-nums`}>{formatHa(schlag.groesseHa)} ha</td>
      );
    case 'nOffen':
      return (
        <td className={`${td} whitespace-nowrap text-right tabular-nums`}>
          <CellText cell={nOffenCell(schlag)} />
        </td>
      );
    case 'status':
      return (
        <td className={td}>
          <StatusWithNOffen schlag={schlag} nOffenFolded={look.folded('nOffen')} />
        </td>
      );
  }
}
