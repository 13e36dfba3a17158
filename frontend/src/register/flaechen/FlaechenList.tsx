import { useQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useDeleteFlaechen, useExportFlaechenPdf, usePreviewFlaechenCsv } from '../../api/mutations';
import { queries } from '../../api/queries';
import type { FlaecheListItem, FlaechenImportResult } from '../../api/types';
import { showExportOutcome } from '../../shared/exportOutcome';
import { PdfColumnsDialog } from './PdfColumnsDialog';
import type { FlaechenPdfColumnId } from './pdfColumns';
import { errorText, isCancelled } from '../../shared/errors';
import { confirmStep } from '../../shared/confirm';
import { PageHeader } from '../../shared/PageHeader';
import { useScreenFocus } from '../../shared/screenFocus';
import { linkButtonClass, primaryButtonClass, secondaryButtonClass, dangerButtonClass } from '../../shared/styles';
import { CsvImportDialog } from './CsvImportDialog';
import { importResultMessage } from './csvImport';
import { FlaechenFrame } from './FlaechenFrame';
import { FlaechenTrash } from './FlaechenTrash';
import { KEINE_AUSWAHL, deleteQuestion, deletedText, ohneSchlagText, selectedIds, withCount } from './listLogic';
import { LIST_PREFS_KEY, type ParcelShell, type ParcelState, type ParcelUpdate } from './parcelState';
import { useParcelRows } from './useParcelRows';

const NONE: readonly FlaecheListItem[] = [];

export interface FlaechenListProps {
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
    return <FlaechenTrash state={props.state} update={props.update} shell={props.shell} banner={props.banner} />;
  }
  return <ParcelList {...props} />;
}

function ParcelList({ jahr, state, update, shell, banner, onEdit }: FlaechenListProps) {
  const { showBanner, clearBanner } = shell;
  // Every live parcel; the ohne-Schlag flag and the filters are applied here.
  const flaechen = useQuery(queries.flaechen()).data ?? NONE;
  // A write's outcome is told once the list shows it (its hook settles after
  // the list's refresh), so a row the banner calls deleted or imported is
  // never still (or not yet) in the list.
  const remove = useDeleteFlaechen();
  const pdf = useExportFlaechenPdf();
  const csv = usePreviewFlaechenCsv();
  const { ohneSchlag, flaecheSelection: selection } = state;
  const filter = {
    ohneSchlag,
    bewirtschaftung: state.bewirtschaftungFilter,
    vertragspartner: state.vertragspartnerFilter,
  };
  const list = useParcelRows(LIST_PREFS_KEY, flaechen, filter, shell);
  const ohneSchlagCount = useMemo(() => flaechen.filter((f) => !f.schlagId).length, [flaechen]);

  // Actions count the selection over all live parcels, also those a filter hides.
  const selectedLive = selectedIds(flaechen, selection);
  const n = selectedLive.length;
  const setSelection = (next: ReadonlySet<string>) => update((s) => ({ ...s, flaecheSelection: next }));

  const deleteSelected = async () => {
    if (selectedLive.length === 0) {
      showBanner('err', KEINE_AUSWAHL);
      return;
    }
    if (!(await confirmStep(deleteQuestion(selectedLive.length)))) return;
    remove.mutate(selectedLive, {
      onSuccess: (count) => {
        update((s) => ({ ...s, flaecheSelection: new Set() }));
        showBanner('ok', deletedText(count));
      },
      onError: (reason) => showBanner('err', errorText(reason)),
    });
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
  const exportPdf = (ids: readonly string[], columns: FlaechenPdfColumnId[]) => {
    clearBanner();
    pdf.mutate(
      { ids, columns },
      {
        ...showExportOutcome((outcome) => showBanner(outcome.kind, outcome.text)),
        onSettled: () => update((s) => ({ ...s, pdfColumnsIds: null })),
      },
    );
  };

  const readCsv = () => {
    clearBanner();
    csv.mutate(undefined, {
      onSuccess: (preview) => update((s) => ({ ...s, csvPreview: preview })),
      onError: (reason) => {
        const text = errorText(reason);
        if (!isCancelled(text)) showBanner('err', text);
      },
    });
  };

  // The import's hook has refreshed the lists before the dialog hands its result on.
  // The end of an import hands the focus to the list's heading, above the
  // banner that tells it. The closing dialog has just given the focus back to
  // what had it when it opened (the "CSV importieren" button, or nothing if
  // that was disabled then): the heading takes it either way.
  const screenFocus = useScreenFocus();
  const [imports, setImports] = useState(0);
  useEffect(() => {
    if (imports === 0) return;
    const heading = screenFocus.heading();
    if (heading) heading.focus();
    else screenFocus.toHeading();
  }, [imports, screenFocus]);

  const onImported = (result: FlaechenImportResult) => {
    update((s) => ({ ...s, csvPreview: null }));
    setImports((n) => n + 1);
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
        disabled={n === 0 || pdf.isPending}
        onClick={openPdfColumns}
        data-testid="flaechen-pdf"
      >
        {pdf.isPending ? 'Export läuft …' : withCount('Als PDF exportieren', n)}
      </button>
      <button
        type="button"
        className={dangerButtonClass}
        disabled={n === 0 || remove.isPending}
        onClick={() => void deleteSelected()}
        data-testid="flaechen-delete"
      >
        {remove.isPending ? 'Löschen läuft …' : withCount('Löschen', n)}
      </button>
      <button
        type="button"
        className={secondaryButtonClass}
        disabled={csv.isPending}
        onClick={readCsv}
        data-testid="flaechen-csv"
      >
        {csv.isPending ? 'CSV wird gelesen …' : 'CSV importieren'}
      </button>
      <button type="button" className={primaryButtonClass} onClick={() => onEdit('new')} data-testid="flaeche-new">
        + Fläche anlegen
      </button>
    </>
  );

  return (
    <FlaechenFrame
      status="ACTIVE"
      testId="view-flaechen"
      head={<PageHeader title="Flächen" subtitle={`Stammdaten · Erntejahr ${jahr}`} actions={actions} />}
      items={flaechen}
      list={list}
      state={state}
      update={update}
      note={
        ohneSchlag ? (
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
        ) : null
      }
      banner={banner}
      emptyText="Keine Flächen in dieser Ansicht."
      table={{
        selection,
        onSelectionChange: setSelection,
        selectAllLabel: 'Alle Flächen in dieser Ansicht auswählen',
        variant: 'list',
        actions: rowActions,
        testId: 'flaechen-table',
      }}
    >
      {state.pdfColumnsIds ? (
        <PdfColumnsDialog
          flaecheCount={state.pdfColumnsIds.length}
          busy={pdf.isPending}
          onClose={() => update((s) => ({ ...s, pdfColumnsIds: null }))}
          onExport={(columns) => exportPdf(state.pdfColumnsIds ?? [], columns)}
        />
      ) : null}
      {state.csvPreview ? (
        <CsvImportDialog
          preview={state.csvPreview}
          onClose={() => update((s) => ({ ...s, csvPreview: null }))}
          onImported={onImported}
        />
      ) : null}
    </FlaechenFrame>
  );
}
