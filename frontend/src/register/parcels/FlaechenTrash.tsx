import { useCallback, useLayoutEffect, useMemo, useRef, type ReactNode } from 'react';
import { listDeletedFlaechen, permanentlyDeleteFlaechen, restoreFlaechen } from '../../api/commands';
import { registerKeys } from '../../api/queries';
import type { FlaecheListItem } from '../../api/types';
import { confirmStep } from '../../shared/confirm';
import { errorText } from '../../shared/errors';
import { PageHeader } from '../../shared/PageHeader';
import { useInvalidate } from '../../shared/query';
import { Pagination } from '../../shared/Pagination';
import { dangerButtonClass, primaryButtonClass } from '../../shared/styles';
import { EmptyState } from './EmptyState';
import { FlaechenFilterBar, type FlaechenStatus } from './FlaechenFilterBar';
import { FlaechenTable } from './FlaechenTable';
import {
  pruneSelection,
  purgeQuestion,
  purgedText,
  restoredText,
  vertragspartnerOptions,
  withCount,
} from './listLogic';
import { TRASH_PREFS_KEY, setBusy, type ParcelShell, type ParcelState, type ParcelUpdate } from './parcelState';
import { useParcelRows } from './useParcelRows';

interface FlaechenTrashProps {
  state: ParcelState;
  update: ParcelUpdate;
  shell: ParcelShell;
  banner: ReactNode;
}

/** The trash of the parcel list: restore or delete for good. */
export function FlaechenTrash({ state, update, shell, banner }: FlaechenTrashProps) {
  const { showBanner } = shell;
  const invalidate = useInvalidate();
  const { trashList, trashSelection: selection, flaechenBusy: busy } = state;
  const filter = {
    ohneSchlag: false,
    bewirtschaftung: state.bewirtschaftungFilter,
    vertragspartner: state.vertragspartnerFilter,
  };
  const list = useParcelRows(TRASH_PREFS_KEY, trashList, filter, shell);
  const partnerOptions = useMemo(() => vertragspartnerOptions(trashList), [trashList]);
  const allIds = useMemo(() => list.rows.map((f) => f.id), [list.rows]);
  const running = busy.has('restore') || busy.has('purge');
  const n = selection.size;

  const setSelection = (next: ReadonlySet<string>) => update((s) => ({ ...s, trashSelection: next }));

  const reloadTrash = async () => {
    const trash = await listDeletedFlaechen();
    update((s) => ({ ...s, trashList: trash, trashSelection: pruneSelection(s.trashSelection, trash) }));
  };

  const onStatusChange = (status: FlaechenStatus) => {
    if (status !== 'ACTIVE') return;
    update((s) => ({
      ...s,
      showTrash: false,
      bewirtschaftungFilter: null,
      vertragspartnerFilter: null,
    }));
    shell.clearBanner();
  };

  const restore = async (ids: string[]) => {
    setBusy(update, 'restore', true);
    try {
      const count = await restoreFlaechen(ids);
      await Promise.all([invalidate(...registerKeys), reloadTrash()]);
      showBanner('ok', restoredText(count));
    } catch (reason) {
      showBanner('err', errorText(reason));
    } finally {
      setBusy(update, 'restore', false);
    }
  };

  const purge = async (ids: string[]) => {
    if (!(await confirmStep(purgeQuestion(ids.length)))) return;
    setBusy(update, 'purge', true);
    try {
      const count = await permanentlyDeleteFlaechen(ids);
      update((s) => ({ ...s, trashSelection: new Set() }));
      await reloadTrash();
      showBanner('ok', purgedText(count));
    } catch (reason) {
      showBanner('err', errorText(reason));
    } finally {
      setBusy(update, 'purge', false);
    }
  };

  // One function for every row's actions, new only when a run starts or ends,
  // so that the table's memoised rows are not built again each time this
  // screen is drawn.
  const rowCommands = useRef({ restore, purge });
  useLayoutEffect(() => {
    rowCommands.current = { restore, purge };
  });
  const rowActions = useCallback(
    (f: FlaecheListItem) => (
      <span className="inline-flex flex-col items-end gap-1">
        <button
          type="button"
          className="text-xs font-medium text-farm-700 underline underline-offset-2 hover:text-farm-600 disabled:opacity-50"
          disabled={running}
          onClick={() => void rowCommands.current.restore([f.id])}
        >
          Wiederherstellen
        </button>
        <button
          type="button"
          className="text-xs font-medium text-red-700 underline underline-offset-2 hover:text-red-600 disabled:opacity-50"
          disabled={running}
          onClick={() => void rowCommands.current.purge([f.id])}
        >
          Endgültig löschen
        </button>
      </span>
    ),
    [running],
  );

  const actions = (
    <>
      <button
        type="button"
        className={primaryButtonClass}
        disabled={n === 0 || running}
        onClick={() => void restore([...selection])}
        data-testid="trash-restore"
      >
        {busy.has('restore') ? 'Wird wiederhergestellt …' : withCount('Wiederherstellen', n)}
      </button>
      <button
        type="button"
        className={dangerButtonClass}
        disabled={n === 0 || running}
        onClick={() => void purge([...selection])}
        data-testid="trash-purge"
      >
        {busy.has('purge') ? 'Wird gelöscht …' : withCount('Endgültig löschen', n)}
      </button>
    </>
  );

  return (
    <div className="flex flex-col gap-4" data-testid="view-flaechen-papierkorb">
      <div className="flex flex-col gap-1">
        <PageHeader title="Gelöschte Flächen" actions={actions} />
        <p className="max-w-3xl text-sm text-gray-600">
          Gelöschte Flächen bleiben mit allen Daten erhalten und werden aus den Auswertungen ausgeschlossen. Sie
          können hier wiederhergestellt werden.
        </p>
      </div>
      <FlaechenFilterBar
        status="DELETED"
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
      {banner}
      {list.rows.length === 0 ? (
        <EmptyState text="Keine gelöschten Flächen." />
      ) : (
        <div className="flex flex-col gap-1">
          <FlaechenTable
            rows={list.pageItems}
            allIds={allIds}
            selection={selection}
            onSelectionChange={setSelection}
            sort={list.sort}
            onSort={list.onSort}
            selectAllLabel="Alle gelöschten Flächen auswählen"
            variant="trash"
            actions={rowActions}
            testId="trash-table"
          />
          <Pagination
            page={list.page}
            totalPages={list.totalPages}
            totalItems={list.rows.length}
            pageSize={list.pageSize}
            onPage={list.setPage}
            onPageSize={list.setPageSize}
          />
        </div>
      )}
    </div>
  );
}
