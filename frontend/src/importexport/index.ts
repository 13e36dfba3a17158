// Import and export dialogs of the lists (shape import, the parcel PDF's
// columns) and the shared outcome display of every export button. Screens
// reach the back end for them through the command module's wrappers
// (exportFlaechenPdf, exportSchlagPdf, …).
export { PdfColumnsDialog, type PdfColumnsDialogProps } from './PdfColumnsDialog';
export { runExport, runExportShowingFailures } from './exportOutcome';
export {
  DEFAULT_FLAECHEN_PDF_COLUMNS,
  FLAECHEN_PDF_COLUMN_LABELS,
  orderedColumns,
  type FlaechenPdfColumnId,
} from './pdfColumns';
