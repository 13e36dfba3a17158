// What the field-shape import dialog shows of a preview: the summary, the
// cells of each row and the import button. Pure functions over the back
// end's records.

import type { ShapeImportRow } from '../api/types';
import { formatHa } from '../shared/format';
import { importCounts, importRowStatus, type ImportCounts, type ImportRowStatus } from '../shared/importPreview';

/** The short name of the state subsidy-application system whose export the shape import reads. */
export const ANTRAG_SYSTEM_NAME = 'agrarantrag-bb';

export const shapeImportCounts = (rows: readonly ShapeImportRow[]): ImportCounts => importCounts(rows);

/** The parcel number, else the record's position. */
export const shapeRowNumber = (row: ShapeImportRow) => row.nummer ?? String(row.zeile);

/** The crop, else the main-use code as read, else a dash. */
export function shapeKulturText(row: ShapeImportRow): string {
  if (row.kultur) return row.kultur;
  if (row.ncRoh) return `NC ${row.ncRoh}`;
  return '—';
}

/** Hectares with two decimals ("2,35 ha"), or a dash. */
export const shapeHaText = (value: number | null) => (value == null ? '—' : `${formatHa(value)} ha`);

/** The row's error, else its hints, else "Bereit". */
export const shapeRowStatus = (row: ShapeImportRow): ImportRowStatus => importRowStatus(row, 'Bereit');

export function shapeImportButtonLabel(importable: number, importing: boolean): string {
  if (importing) return 'Importiere …';
  return `${importable} ${importable === 1 ? 'Schlag' : 'Schläge'} importieren`;
}
