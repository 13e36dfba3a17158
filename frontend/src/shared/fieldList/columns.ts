// The columns of the year's field table between the name and the actions,
// and which of them fold below the wide window. Each list passes its own
// order; the table draws its head and every row from that one list, so a
// cell always stands under its head.

export type SchlagColumn = 'kultur' | 'vorfrucht' | 'massnahmen' | 'dbe' | 'nmin' | 'groesse' | 'nOffen' | 'status';

/**
 * The columns left out below the wide window, each with the cell its value
 * is drawn under instead ("name": the field's name, which is always shown).
 */
export const FOLDS_INTO: Readonly<Partial<Record<SchlagColumn, SchlagColumn | 'name'>>> = {
  vorfrucht: 'kultur',
  nmin: 'dbe',
  groesse: 'name',
  nOffen: 'status',
};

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
  return wide ? [...columns] : columns.filter((column) => FOLDS_INTO[column] === undefined);
}

/** Whether the list's `column` is folded under its neighbour (it has one, and the window is narrow). */
export function isFolded(column: SchlagColumn, columns: readonly SchlagColumn[], wide: boolean): boolean {
  return !wide && FOLDS_INTO[column] !== undefined && columns.includes(column);
}

/** A column's head; the crop's may name the year. */
export function columnHead(column: SchlagColumn, kulturHead = HEADS.kultur): string {
  return column === 'kultur' ? kulturHead : HEADS[column];
}

/** The heads of the table in the order they stand, from the name to the last column before the actions. */
export function tableHeads(columns: readonly SchlagColumn[], wide: boolean, kulturHead?: string): string[] {
  return ['Schlag', ...shownColumns(columns, wide).map((column) => columnHead(column, kulturHead))];
}
