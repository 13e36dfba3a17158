// The columns of the parcel-list PDF as the columns dialog offers them, and
// the texts of the dialog. The ids are those the back end knows; whatever
// order the user ticks them in, they are sent in the report's order.

import { FLAECHEN_PDF_COLUMNS } from '../../api/commands';

export type FlaechenPdfColumnId = (typeof FLAECHEN_PDF_COLUMNS)[number];

export const FLAECHEN_PDF_COLUMN_LABELS: Record<FlaechenPdfColumnId, string> = {
  bezeichnung: 'Bezeichnung',
  lage: 'Gemark./Flur/Flurst.',
  schlag: 'Schlag',
  nutzung: 'Nutzung',
  bewirtschaftung: 'Bewirtschaftung',
  groesse: 'Größe (ha)',
  bio: 'Bio',
};

export const DEFAULT_FLAECHEN_PDF_COLUMNS: readonly FlaechenPdfColumnId[] = [...FLAECHEN_PDF_COLUMNS];

/** The ticked ids in the report's fixed order. */
export function orderedColumns(ticked: ReadonlySet<string>): FlaechenPdfColumnId[] {
  return FLAECHEN_PDF_COLUMNS.filter((id) => ticked.has(id));
}

/** The set with `id` ticked or unticked. */
export function toggleColumn(ticked: ReadonlySet<string>, id: FlaechenPdfColumnId): Set<string> {
  const next = new Set(ticked);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

/** "3 Flächen werden exportiert. …"; the verb stays plural for one parcel too. */
export function columnsDialogText(flaecheCount: number): string {
  return `${flaecheCount} Fläche${flaecheCount === 1 ? '' : 'n'} werden exportiert. Wählen Sie die Spalten für die Tabelle.`;
}
