// What the CSV import dialog shows of a preview, and the message the list
// shows after the import. Pure functions over the back end's records.

import type { FlaechenCsvRow, FlaechenImportResult } from '../../api/types';
import type { BannerMessage } from '../../shared/Banner';
import { importCounts, importRowStatus, type ImportCounts, type ImportRowStatus } from '../../shared/importPreview';
import { nutzungsartLabel } from './labels';
import { haText } from './listLogic';

export type CsvCounts = ImportCounts;
export const csvCounts = importCounts;

/** "12 Zeilen erkannt · 10 importierbar · 3 mit Hinweis · 2 übersprungen" */
export function csvSummaryText(c: CsvCounts): string {
  let text = `${c.total} Zeilen erkannt · ${c.valid} importierbar`;
  if (c.withHints > 0) text += ` · ${c.withHints} mit Hinweis`;
  if (c.skipped > 0) text += ` · ${c.skipped} übersprungen`;
  return text;
}

export const csvRowNumber = (row: FlaechenCsvRow) => row.nr ?? String(row.zeile);

/** The land use as imported, with the cell as written when that reads differently ("Ackerland (AL)"). */
export function csvNutzungText(row: FlaechenCsvRow): string {
  const label = nutzungsartLabel(row.nutzungsart);
  const raw = row.nutzungsartRoh?.trim() ?? '';
  return raw !== '' && raw !== label ? `${label} (${raw})` : label;
}

export const csvGroesseText = (row: FlaechenCsvRow) => (row.groesseHa == null ? '—' : haText(row.groesseHa));

export type CsvStatus = ImportRowStatus;

export const csvStatus = (row: FlaechenCsvRow): CsvStatus => importRowStatus(row, 'OK');

/** The list's message after an import: green when anything was created, red otherwise. */
export function importResultMessage(result: Pick<FlaechenImportResult, 'created' | 'skipped'>): BannerMessage {
  let text = `${result.created} Flächen importiert`;
  if (result.skipped > 0) text += `, ${result.skipped} übersprungen`;
  return { kind: result.created > 0 ? 'ok' : 'err', text: `${text}.` };
}
