import { useQuery } from '@tanstack/react-query';
import { useCallback, useLayoutEffect, useMemo, useRef, type ReactNode } from 'react';
import { usePermanentlyDeleteFlaechen, useRestoreFlaechen } from '../../api/mutations';
import { queries } from '../../api/queries';
import type { FlaecheListItem } from '../../api/types';
import { confirmStep } from '../../shared/confirm';
import { ErrorBox } from '../../shared/ErrorBox';
import { errorText } from '../../shared/errors';
import { PageHeader } from '../../shared/PageHeader';
import { dangerButtonClass, primaryButtonClass } from '../../shared/styles';
import { FlaechenFrame } from './FlaechenFrame';
import { pruneSelection, purgeQuestion, purgedText, restoredText, withCount } from './listLogic';
import { TRASH_PREFS_KEY, type ParcelShell, type ParcelState, type ParcelUpdate } from './parcelState';
import { useParcelRows } from './useParcelRows';

const NONE: readonly FlaecheListItem[] = [];

interface FlaechenTrashProps {
  state: ParcelState;
  update: ParcelUpdate;
  shell: ParcelShell;
  banner: ReactNode;
}

/** The trash of the parcel list: restore or delete for good. */
export function FlaechenTrash({ state, update, shell, banner }: FlaechenTrashProps) {
  const { showBanner } = shell;
  const read = useQuery(queries.papierkorb());
  const trashList = read.data ?? NONE;
  const restoreWrite = useRestoreFlaechen();
  const purgeWrite = usePermanentlyDeleteFlaechen();
  // A parcel that left the trash (restored, deleted for good) is no longer selected.
  const selection = useMemo(() => pruneSelection(state.trashSelection, trashList), [state.trashSelection, trashList]);
  const filter = {
    ohneSchlag: false,
    bewirtschaftung: state.bewirtschaftungFilter,
    vertragspartner: state.vertragspartnerFilter,
  };
  const list = useParcelRows(TRASH_PREFS_KEY, trashList, filter, shell);
  const running = restoreWrite.isPending || purgeWrite.isPending;
  const n = selection.size;

  const setSelection = (next: ReadonlySet<string>) => update((s) => ({ ...s, trashSelection: next }));

  const failed = (reason: unknown) => showBanner('err', errorText(reason));

  const restore = (ids: string[]) =>
    restoreWrite.mutate(ids, { onSuccess: (count) => showBanner('ok', restoredText(count)), onError: failed });

  const purge = async (ids: string[]) => {
    if (!(await confirmStep(purgeQuestion(ids.length)))) return;
    purgeWrite.mutate(ids, {
      onSuccess: (count) => {
        update((s) => ({ ...s, trashSelection: new Set() }));
        showBanner('ok', purgedText(count));
      },
      onError: failed,
    });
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
          onClick={() => rowCommands.current.restore([f.id])}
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
        onClick={() => restore([...selection])}
        data-testid="trash-restore"
      >
        {restoreWrite.isPending ? 'Wird wiederhergestellt …' : withCount('Wiederherstellen', n)}
      </button>
      <button
        type="button"
        className={dangerButtonClass}
        disabled={n === 0 || running}
        onClick={() => void purge([...selection])}
        data-testid="trash-purge"
      >
        {purgeWrite.isPending ? 'Wird gelöscht …' : withCount('Endgültig löschen', n)}
      </button>
    </>
  );

  return (
    <FlaechenFrame
      status="DELETED"
      testId="view-flaechen-papierkorb"
      head={
        <div className="flex flex-col gap-1">
          <PageHeader title="Gelöschte Flächen" actions={actions} />
          <p className="max-w-3xl text-sm text-gray-600">
            Gelöschte Flächen bleiben mit allen Daten erhalten und werden aus den Auswertungen ausgeschlossen. Sie
            können hier wiederhergestellt werden.
          </p>
        </div>
      }
      items={trashList}
      list={list}
      state={state}
      update={update}
      onSwitched={shell.clearBanner}
      banner={banner}
      alert={read.isError ? <ErrorBox text={errorText(read.error)} testId="trash-load-error" /> : null}
      loading={
        read.isPending && !read.isError ? (
          <p className="text-sm text-gray-600" data-testid="trash-loading">
            Lade gelöschte Flächen …
          </p>
        ) : null
      }
      emptyText="Keine gelöschten Flächen."
      table={{
        selection,
        onSelectionChange: setSelection,
        selectAllLabel: 'Alle gelöschten Flächen auswählen',
        variant: 'trash',
        actions: rowActions,
        testId: 'trash-table',
      }}
    />
  );
}
