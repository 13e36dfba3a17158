import { describe, expect, it } from 'vitest';
import { DEFAULT_FLAECHEN_PDF_COLUMNS, columnsDialogText, orderedColumns, toggleColumn } from './pdfColumns';

describe('parcel PDF columns', () => {
  it('sends the ticked columns in the report order, whatever order they were ticked in', () => {
    let ticked: Set<string> = new Set();
    ticked = toggleColumn(ticked, 'bio');
    ticked = toggleColumn(ticked, 'bezeichnung');
    expect(orderedColumns(ticked)).toEqual(['bezeichnung', 'bio']);
    expect(orderedColumns(toggleColumn(ticked, 'bio'))).toEqual(['bezeichnung']);
    expect(orderedColumns(new Set(DEFAULT_FLAECHEN_PDF_COLUMNS))).toEqual([
      'bezeichnung',
      'lage',
      'schlag',
      'nutzung',
      'bewirtschaftung',
      'groesse',
      'bio',
    ]);
  });

  it('counts the parcels with the plural verb throughout', () => {
    expect(columnsDialogText(1)).toBe('1 Fläche werden exportiert. Wählen Sie die Spalten für die Tabelle.');
    expect(columnsDialogText(3)).toBe('3 Flächen werden exportiert. Wählen Sie die Spalten für die Tabelle.');
    expect(columnsDialogText(0)).toBe('0 Flächen werden exportiert. Wählen Sie die Spalten für die Tabelle.');
  });
});
