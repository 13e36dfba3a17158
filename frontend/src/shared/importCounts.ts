// The counts of an import preview that the import dialogs show: rows in
// all, rows that will be imported, importable rows with a hint, and the
// rows the import passes over.

export interface ImportCounts {
  total: number;
  /** rows without an error: the ones the import creates */
  valid: number;
  /** importable rows that carry at least one hint */
  withHints: number;
  skipped: number;
}

export function importCounts(rows: readonly { gueltig: boolean; warnungen: readonly string[] }[]): ImportCounts {
  const valid = rows.filter((r) => r.gueltig);
  return {
    total: rows.length,
    valid: valid.length,
    withHints: valid.filter((r) => r.warnungen.length > 0).length,
    skipped: rows.length - valid.length,
  };
}
