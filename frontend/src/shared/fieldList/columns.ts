// The columns of the year's field table between the name and the actions,
// and which of them fold below the wide window. Each list passes its own
// order; the table draws its head and every row from that one list, so a
// cell always stands under its head.

export type SchlagColumn = 'kultur' | 'vorfrucht' | 'massnahmen' | 'dbe' | 'nmin' | 'groesse' | 'nOffen' | 'status';

// Below the wide window these columns are left out, each value drawn small
// under a neighbour instead: the previous crop under the crop, Nmin under the
// assessment, the area under the name, the open nitrogen under the status.
const FOLDING: ReadonlySet<SchlagColumn> = new Set(['vorfrucht', 'nmin', 'groesse', 'nOffen']);

const HEADS: Readonly<Record<SchlagColumn, string>> = {
  kultur: 'Kultur',
  vorfrucht: 'Vorfrucht',
  massnahmen: 'Maßnahmen',
  dbe: 'DBE',
  nmin: 'Nmin',
  groesse: 'Größe',
  nOffen: 'N offen',
  status: 'Status',
};

/** The columns a list draws in a window of that width, in the list's order. */
export function shownColumns(columns: readonly SchlagColumn[], wide: boolean): SchlagColumn[] {
  return wide ? [...columns] : columns.filter((column) => !FOLDING.has(column));
}

/** Whether `column` stands folded under its neighbour: the list has it, it folds, and the window is narrow. */
export function isFolded(column: SchlagColumn, columns: readonly SchlagColumn[], wide: boolean): boolean {
  return !wide && FOLDING.has(column) && columns.includes(column);
}

/** A column's head; the crop's may name the year. */
export function columnHead(column: SchlagColumn, kulturHead = HEADS.kultur): string {
  return column === 'kultur' ? kulturHead : HEADS[column];
}
