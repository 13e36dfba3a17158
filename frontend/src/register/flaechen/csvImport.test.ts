import { describe, expect, test } from 'vitest';
import type { FlaechenCsvRow } from '../../api/types';
import {
  csvCounts,
  csvGroesseText,
  csvNutzungText,
  csvRowNumber,
  csvStatus,
  csvSummaryText,
  importResultMessage,
} from './csvImport';

function row(change: Partial<FlaechenCsvRow> = {}): FlaechenCsvRow {
  return {
    zeile: 1,
    nr: null,
    name: 'Pelkow Flur 1 Flst. 1',
    gemarkung: 'Pelkow',
    flur: '1',
    flurstueck: '1',
    nutzungsart: 'ACKERLAND',
    nutzungsartRoh: 'Ackerland',
    groesseHa: 0.398,
    pachtzinsProJahr: 67.66,
    bewirtschaftungsart: 'GEPACHTET',
    bioStatus: 'BIO',
    warnungen: [],
    fehler: null,
    gueltig: true,
    ...change,
  };
}

const broken = (fehler: string) => row({ fehler, gueltig: false, groesseHa: null });

describe('summary line', () => {
  test.each<[string, FlaechenCsvRow[], string]>([
    ['clean rows', [row(), row()], '2 Zeilen erkannt · 2 importierbar'],
    [
      'hints and skipped rows',
      [row({ warnungen: ['a', 'b'] }), row(), broken('Größe fehlt oder ist keine gültige Zahl.')],
      '3 Zeilen erkannt · 2 importierbar · 1 mit Hinweis · 1 übersprungen',
    ],
    [
      'a hint on a skipped row is not counted as a hint',
      [broken('x'), row({ ...broken('y'), warnungen: ['w'] })],
      '2 Zeilen erkannt · 0 importierbar · 2 übersprungen',
    ],
    ['no rows', [], '0 Zeilen erkannt · 0 importierbar'],
  ])('%s', (_, rows, expected) => {
    expect(csvSummaryText(csvCounts(rows))).toBe(expected);
  });

  test('counts', () => {
    expect(csvCounts([row({ warnungen: ['w'] }), broken('x')])).toEqual({
      total: 2,
      valid: 1,
      withHints: 1,
      skipped: 1,
    });
  });
});

describe('row cells', () => {
  test.each<[string, string, string]>([
    ['ACKERLAND', 'AL', 'Ackerland (AL)'],
    ['ACKERLAND', 'Ackerland', 'Ackerland'],
    ['ACKER_GRUENLAND', 'Acker/Grünland', 'Ackerland / Grünland (Acker/Grünland)'],
    ['SONSTIGES', '', 'Sonstiges'],
  ])('land use %s written as "%s" shows "%s"', (nutzungsart, nutzungsartRoh, expected) => {
    expect(csvNutzungText(row({ nutzungsart, nutzungsartRoh }))).toBe(expected);
  });

  test('the number column falls back to the row position; a missing area is a dash', () => {
    expect(csvRowNumber(row({ nr: '26', zeile: 2 }))).toBe('26');
    expect(csvRowNumber(row({ nr: null, zeile: 2 }))).toBe('2');
    expect(csvGroesseText(row({ groesseHa: 2.48 }))).toBe('2,48 ha');
    expect(csvGroesseText(row({ groesseHa: null }))).toBe('—');
  });

  test('status: the error outranks the hints, hints are joined by blanks, else OK', () => {
    expect(csvStatus(row({ ...broken('Größe muss größer als 0 sein.'), warnungen: ['w'] }))).toEqual({
      tone: 'error',
      text: 'Größe muss größer als 0 sein.',
    });
    expect(csvStatus(row({ warnungen: ['Eins.', 'Zwei.'] }))).toEqual({ tone: 'warning', text: 'Eins. Zwei.' });
    expect(csvStatus(row())).toEqual({ tone: 'ok', text: 'OK' });
  });
});

test.each<[number, number, 'ok' | 'err', string]>([
  [3, 0, 'ok', '3 Flächen importiert.'],
  [3, 2, 'ok', '3 Flächen importiert, 2 übersprungen.'],
  [0, 4, 'err', '0 Flächen importiert, 4 übersprungen.'],
  [0, 0, 'err', '0 Flächen importiert.'],
])('import of %i created and %i skipped reads %s "%s"', (created, skipped, kind, text) => {
  expect(importResultMessage({ created, skipped })).toEqual({ kind, text });
});
