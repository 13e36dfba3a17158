// What the field-shape import dialog shows of a preview: the summary, the
// cells of each row and the import button, and the field list's message
// after an import. Pure functions over the back end's records.

import type { ShapeImportRow } from '../../api/types';
import { formatHa } from '../../shared/format';
import { importCounts, importRowStatus, type ImportCounts, type ImportRowStatus } from '../../shared/importPreview';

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

/** What the shape import reports back. */
export interface ShapeImportOutcome {
  created: number;
  skipped: number;
  errors: readonly { grund?: string | null }[];
}

/** The import's answer in the form the list reads; missing counts are 0. */
export function toShapeImportOutcome(answer: unknown): ShapeImportOutcome {
  const a = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
  const errors = Array.isArray(a.errors)
    ? a.errors.map((e) => ({ grund: e && typeof e === 'object' ? ((e as { grund?: unknown }).grund as string) : null }))
    : [];
  return { created: count(a.created), skipped: count(a.skipped), errors };
}

/** The banner after a shape import: green when a field was created, else red. */
export function shapeImportMessage(result: ShapeImportOutcome): { kind: 'ok' | 'err'; text: string } {
  const errors = result.errors.length;
  let text = `${result.created} Schläge importiert`;
  if (errors > 0) text += `, ${errors} Fehler`;
  if (result.skipped > 0) text += `, ${result.skipped} Teilflächen übersprungen`;
  text += '.';
  return { kind: result.created > 0 ? 'ok' : 'err', text };
}

/** A name that already existed sends the user to the plausibility check. */
export function shapeImportNeedsPlausibility(result: ShapeImportOutcome): boolean {
  return result.errors.some((e) => typeof e.grund === 'string' && e.grund.includes('existiert bereits'));
}
