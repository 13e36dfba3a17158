import { useMemo, type ReactNode } from 'react';
import type { FlaecheListItem } from '../../api/types';
import { EmptyState } from '../../shared/EmptyState';
import { PagedList } from '../../shared/PagedList';
import { FlaechenFilterBar, type FlaechenStatus } from './FlaechenFilterBar';
import { FlaechenTable } from './FlaechenTable';
import { vertragspartnerOptions } from './listLogic';
import type { ParcelState, ParcelUpdate } from './parcelState';
import type { ParcelRows } from './useParcelRows';

interface FlaechenFrameProps {
  /** "ACTIVE" for the parcel list, "DELETED" for its trash */
  status: FlaechenStatus;
  testId: string;
  /** the screen's heading with its actions (and what it says under them) */
  head: ReactNode;
  /** every parcel the screen reads, before any filter: the partners the filter offers */
  items: readonly FlaecheListItem[];
  /** the rows the filters, the search and the sort keep (useParcelRows) */
  list: ParcelRows;
  state: ParcelState;
  update: ParcelUpdate;
  /** after the switch to the other status has been made */
  onSwitched?: () => void;
  /** a line under the filter bar (the list's "ohne Schlag" filter) */
  note?: ReactNode;
  /** the shared banner of App, drawn between the filters and the table */
  banner: ReactNode;
  /** a failed read, under the banner */
  alert?: ReactNode;
  /** shown instead of the rows while they are read */
  loading?: ReactNode;
  emptyText: string;
  table: {
    selection: ReadonlySet<string>;
    onSelectionChange: (next: ReadonlySet<string>) => void;
    selectAllLabel: string;
    variant: 'list' | 'trash';
    actions: (row: FlaecheListItem) => ReactNode;
    testId: string;
  };
  /** the screen's dialogs */
  children?: ReactNode;
}

/**
 * The frame the parcel list and its trash share: the filter bar with its
 * reset, the banner, the empty state and the paged table. Either status
 * switches to the other screen with both filters reset; the screen brings
 * its heading, actions, banners and dialogs.
 */
export function FlaechenFrame({
  status,
  testId,
  head,
  items,
  list,
  state,
  update,
  onSwitched,
  note,
  banner,
  alert,
  loading,
  emptyText,
  table,
  children,
}: FlaechenFrameProps) {
  const partnerOptions = useMemo(() => vertragspartnerOptions(items), [items]);
  const allIds = useMemo(() => list.rows.map((f) => f.id), [list.rows]);

  const onStatusChange = (next: FlaechenStatus) => {
    if (next === status) return;
    update((s) => ({ ...s, showTrash: next === 'DELETED', bewirtschaftungFilter: null, vertragspartnerFilter: null }));
    onSwitched?.();
  };

  return (
    <div className="flex flex-col gap-4" data-testid={testId}>
      {head}
      <FlaechenFilterBar
        status={status}
        onStatusChange={onStatusChange}
        search={list.searchText}
        onSearchChange={list.setSearchText}
        bewirtschaftung={state.bewirtschaftungFilter}
        onBewirtschaftungChange={(kind) => update((s) => ({ ...s, bewirtschaftungFilter: kind }))}
        vertragspartner={state.vertragspartnerFilter}
        onVertragspartnerChange={(value) => update((s) => ({ ...s, vertragspartnerFilter: value }))}
        partnerOptions={partnerOptions}
        onReset={() => {
          update((s) => ({ ...s, bewirtschaftungFilter: null, vertragspartnerFilter: null }));
          list.setSearchText('');
        }}
      />
      {note}
      {banner}
      {alert}
      {loading ??
        (list.rows.length === 0 ? (
          <EmptyState testId="flaechen-empty">{emptyText}</EmptyState>
        ) : (
          <PagedList pager={list.pager}>
            <FlaechenTable
              rows={list.pageItems}
              allIds={allIds}
              selection={table.selection}
              onSelectionChange={table.onSelectionChange}
              sort={list.sort}
              onSort={list.onSort}
              selectAllLabel={table.selectAllLabel}
              variant={table.variant}
              actions={table.actions}
              testId={table.testId}
            />
          </PagedList>
        ))}
      {children}
    </div>
  );
}
