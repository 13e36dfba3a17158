// What the import dialogs show of their preview rows: the counts (rows in
// all, rows that will be imported, importable rows with a hint, rows the
// import passes over) and each row's status.

export interface ImportCounts {
  total: number;
  /** rows without an error: the ones the import creates */
  valid: number;
  /** importable rows that carry at least one hint */
  withHints: number;
  skipped: number;
}

interface PreviewRow {
  gueltig: boolean;
  warnungen: readonly string[];
  fehler: string | null;
}

export function importCounts(rows: readonly PreviewRow[]): ImportCounts {
  const valid = rows.filter((r) => r.gueltig);
  return {
    total: rows.length,
    valid: valid.length,
    withHints: valid.filter((r) => r.warnungen.length > 0).length,
    skipped: rows.length - valid.length,
  };
}

export interface ImportRowStatus {
  tone: 'error' | 'warning' | 'ok';
  text: string;
}

/** The row's error, else its hints joined by a blank, else `readyText`. */
export function importRowStatus(row: PreviewRow, readyText: string): ImportRowStatus {
  if (row.fehler) return { tone: 'error', text: row.fehler };
  if (row.warnungen.length > 0) return { tone: 'warning', text: row.warnungen.join(' ') };
  return { tone: 'ok', text: readyText };
}
