import { useCallback, useLayoutEffect, useMemo, useRef, type ReactNode } from 'react';
import { deleteFlaechen, exportFlaechenPdf, listDeletedFlaechen, previewFlaechenCsv } from '../api/commands';
import { registerKeys } from '../api/queries';
import type { FlaecheListItem, FlaechenImportResult } from '../api/types';
import { runExport } from '../shared/exportOutcome';
import { PdfColumnsDialog } from './parcels/PdfColumnsDialog';
import type { FlaechenPdfColumnId } from './parcels/pdfColumns';
import { errorText, isCancelled } from '../shared/errors';
import { confirmStep } from '../shared/confirm';
import { PageHeader } from '../shared/PageHeader';
import { useInvalidate } from '../shared/query';
import { Pagination } from '../shared/Pagination';
import { linkButtonClass, primaryButtonClass, secondaryButtonClass, dangerButtonClass } from '../shared/styles';
import { CsvImportDialog } from './parcels/CsvImportDialog';
import { EmptyState } from './parcels/EmptyState';
import { importResultMessage } from './parcels/csvImport';
import { FlaechenFilterBar, type FlaechenStatus } from './parcels/FlaechenFilterBar';
import { FlaechenTable } from './parcels/FlaechenTable';
import { FlaechenTrash } from './parcels/FlaechenTrash';
import {
  KEINE_AUSWAHL,
  deleteQuestion,
  deletedText,
  ohneSchlagText,
  pruneSelection,
  selectedIds,
  vertragspartnerOptions,
  withCount,
} from './parcels/listLogic';
import { LIST_PREFS_KEY, setBusy, type ParcelShell, type ParcelState, type ParcelUpdate } from './parcels/parcelState';
import { useParcelRows } from './parcels/useParcelRows';

export interface FlaechenListProps {
  /** every live parcel; the ohne-Schlag flag and the filters are applied here */
  flaechen: readonly FlaecheListItem[];
  jahr: number;
  /** these screens' own state: filters, selections, trash and dialogs */
  state: ParcelState;
  update: ParcelUpdate;
  /** the lists' prefs and the shared banner */
  shell: ParcelShell;
  /** the shared banner of App, drawn between the head and the table */
  banner: ReactNode;
  onEdit: (target: 'new' | string) => void;
}

/** The parcel list and its trash (view "Flächen"). */
export function FlaechenList(props: FlaechenListProps) {
  if (props.state.showTrash) {
    return (
      <FlaechenTrash state={props.state} update={props.update} shell={props.shell} banner={props.banner} />
    );
  }
  return <ParcelList {...props} />;
}

function ParcelList({ flaechen, jahr, state, update, shell, banner, onEdit }: FlaechenListProps) {
  const { showBanner, clearBanner } = shell;
  const invalidate = useInvalidate();
  // A write's outcome is told once the list shows it, so a row the banner
  // calls deleted or imported is never still (or not yet) in the list.
  const refreshed = () => invalidate(...registerKeys);
  const { ohneSchlag, flaecheSelection: selection, flaechenBusy: busy } = state;
  const filter = {
    ohneSchlag,
    bewirtschaftung: state.bewirtschaftungFilter,
    vertragspartner: state.vertragspartnerFilter,
  };
  const list = useParcelRows(LIST_PREFS_KEY, flaechen, filter, shell);
  const partnerOptions = useMemo(() => vertragspartnerOptions(flaechen), [flaechen]);
  const ohneSchlagCount = useMemo(() => flaechen.filter((f) => !f.schlagId).length, [flaechen]);

  // Actions count the selection over all live parcels, also those a filter hides.
  const selectedLive = selectedIds(flaechen, selection);
  const n = selectedLive.length;
  const allIds = useMemo(() => list.rows.map((f) => f.id), [list.rows]);
  const setSelection = (next: ReadonlySet<string>) => update((s) => ({ ...s, flaecheSelection: next }));

  const openTrash = async () => {
    try {
      const trash = await listDeletedFlaechen();
      update((s) => ({
        ...s,
        showTrash: true,
        bewirtschaftungFilter: null,
        vertragspartnerFilter: null,
        trashList: trash,
        trashSelection: pruneSelection(s.trashSelection, trash),
      }));
    } catch (reason) {
      showBanner('err', errorText(reason));
    }
  };

  const onStatusChange = (status: FlaechenStatus) => {
    if (status === 'DELETED') void openTrash();
  };

  const deleteSelected = async () => {
    if (selectedLive.length === 0) {
      showBanner('err', KEINE_AUSWAHL);
      return;
    }
    if (!(await confirmStep(deleteQuestion(selectedLive.length)))) return;
    setBusy(update, 'delete', true);
    try {
      const count = await deleteFlaechen(selectedLive);
      update((s) => ({ ...s, flaecheSelection: new Set() }));
      await refreshed();
      showBanner('ok', deletedText(count));
    } catch (reason) {
      showBanner('err', errorText(reason));
    } finally {
      setBusy(update, 'delete', false);
    }
  };

  // The PDF takes only what the list shows, in its order; the columns
  // dialog asks which columns.
  const openPdfColumns = () => {
    const ids = selectedIds(list.rows, selection);
    if (ids.length === 0) {
      showBanner('err', KEINE_AUSWAHL);
      return;
    }
    update((s) => ({ ...s, pdfColumnsIds: ids }));
  };

  // The dialog stays open until the command has answered; its outcome, a
  // cancelled save dialog included, shows in the banner.
  const exportPdf = async (ids: readonly string[], columns: FlaechenPdfColumnId[]) => {
    setBusy(update, 'pdf', true);
    clearBanner();
    const outcome = await runExport(() => exportFlaechenPdf([...ids], columns));
    showBanner(outcome.kind, outcome.text);
    setBusy(update, 'pdf', false);
    update((s) => ({ ...s, pdfColumnsIds: null }));
  };

  const readCsv = async () => {
    clearBanner();
    setBusy(update, 'csv', true);
    try {
      const preview = await previewFlaechenCsv();
      update((s) => ({ ...s, csvPreview: preview }));
    } catch (reason) {
      const text = errorText(reason);
      if (!isCancelled(text)) showBanner('err', text);
    } finally {
      setBusy(update, 'csv', false);
    }
  };

  const onImported = async (result: FlaechenImportResult) => {
    update((s) => ({ ...s, csvPreview: null }));
    await refreshed();
    const message = importResultMessage(result);
    showBanner(message.kind, message.text);
  };

  // One function for every row's action, so that the table's memoised rows
  // are not built again each time this screen is drawn.
  const onEditRef = useRef(onEdit);
  useLayoutEffect(() => {
    onEditRef.current = onEdit;
  });
  const rowActions = useCallback(
    (f: FlaecheListItem) => (
      <button type="button" className={linkButtonClass} onClick={() => onEditRef.current(f.id)}>
        Bearbeiten
      </button>
    ),
    [],
  );

  const actions = (
    <>
      <button
        type="button"
        className={secondaryButtonClass}
        disabled={n === 0 || busy.has('pdf')}
        onClick={openPdfColumns}
        data-testid="flaechen-pdf"
      >
        {busy.has('pdf') ? 'Export läuft …' : withCount('Als PDF exportieren', n)}
      </button>
      <button
        type="button"
        className={dangerButtonClass}
        disabled={n === 0 || busy.has('delete')}
        onClick={() => void deleteSelected()}
        data-testid="flaechen-delete"
      >
        {busy.has('delete') ? 'Löschen läuft …' : withCount('Löschen', n)}
      </button>
      <button
        type="button"
        className={secondaryButtonClass}
        disabled={busy.has('csv')}
        onClick={() => void readCsv()}
        data-testid="flaechen-csv"
      >
        {busy.has('csv') ? 'CSV wird gelesen …' : 'CSV importieren'}
      </button>
      <button type="button" className={primaryButtonClass} onClick={() => onEdit('new')} data-testid="flaeche-new">
        + Fläche anlegen
      </button>
    </>
  );

  return (
    <div className="flex flex-col gap-4" data-testid="view-flaechen">
      <PageHeader title="Flächen" subtitle={`Stammdaten · Erntejahr ${jahr}`} actions={actions} />
      <FlaechenFilterBar
        status="ACTIVE"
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
      {ohneSchlag ? (
        <div className="flex items-center gap-3 text-sm text-gray-700" data-testid="ohne-schlag-filter">
          <span>{ohneSchlagText(ohneSchlagCount)}</span>
          <button
            type="button"
            className={linkButtonClass}
            onClick={() => update((s) => ({ ...s, ohneSchlag: false }))}
          >
            Filter entfernen
          </button>
        </div>
      ) : null}
      {banner}
      {list.rows.length === 0 ? (
        <EmptyState text="Keine Flächen in dieser Ansicht." />
      ) : (
        <div className="flex flex-col gap-1">
          <FlaechenTable
            rows={list.pageItems}
            allIds={allIds}
            selection={selection}
            onSelectionChange={setSelection}
            sort={list.sort}
            onSort={list.onSort}
            selectAllLabel="Alle Flächen in dieser Ansicht auswählen"
            variant="list"
            actions={rowActions}
            testId="flaechen-table"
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
      {state.pdfColumnsIds ? (
        <PdfColumnsDialog
          flaecheCount={state.pdfColumnsIds.length}
          busy={busy.has('pdf')}
          onClose={() => update((s) => ({ ...s, pdfColumnsIds: null }))}
          onExport={(columns) => void exportPdf(state.pdfColumnsIds ?? [], columns)}
        />
      ) : null}
      {state.csvPreview ? (
        <CsvImportDialog
          preview={state.csvPreview}
          onClose={() => update((s) => ({ ...s, csvPreview: null }))}
          onImported={onImported}
        />
      ) : null}
    </div>
  );
}
