// The cells, summary counts and button of the field-shape import dialog, and
// the field list's message after an import.
import { describe, expect, test } from 'vitest';
import type { ShapeImportRow } from '../../api/types';
import {
  shapeHaText,
  shapeImportButtonLabel,
  shapeImportCounts,
  shapeKulturText,
  shapeRowNumber,
  shapeImportMessage,
  shapeImportNeedsPlausibility,
  shapeRowStatus,
  toShapeImportOutcome,
} from './shapeImport';

function row(change: Partial<ShapeImportRow> = {}): ShapeImportRow {
  return {
    zeile: 3,
    name: 'GP 12.01',
    nummer: '12.01',
    flik: 'DEBBLI0123456789',
    ncRoh: '112',
    kultur: 'Winterweizen',
    groesseHa: 2.345,
    geoFlaecheHa: 2.3512,
    geometrie: '{"type":"Polygon","coordinates":[]}',
    warnungen: [],
    fehler: null,
    gueltig: true,
    ...change,
  };
}

const skipped = (change: Partial<ShapeImportRow> = {}) =>
  row({
    fehler: 'Nur Hauptnutzungsflächen (.01) werden importiert — LE/NBF/Streifen übersprungen.',
    gueltig: false,
    ...change,
  });

describe('row cells', () => {
  test.each<[string, Partial<ShapeImportRow>, string]>([
    ['the crop', {}, 'Winterweizen'],
    ['the code without a crop', { kultur: null, ncRoh: '999' }, 'NC 999'],
    ['neither', { kultur: null, ncRoh: null }, '—'],
  ])('Kultur: %s', (_, change, expected) => {
    expect(shapeKulturText(row(change))).toBe(expected);
  });

  test('number, else position; areas with two decimals or a dash', () => {
    expect(shapeRowNumber(row())).toBe('12.01');
    expect(shapeRowNumber(row({ nummer: null }))).toBe('3');
    expect(shapeHaText(2.345)).toBe('2,35 ha');
    expect(shapeHaText(1234.5)).toBe('1.234,50 ha');
    expect(shapeHaText(null)).toBe('—');
  });

  test.each<[string, ShapeImportRow, ReturnType<typeof shapeRowStatus>]>([
    ['ready', row(), { tone: 'ok', text: 'Bereit' }],
    ['hints joined by a blank', row({ warnungen: ['A.', 'B.'] }), { tone: 'warning', text: 'A. B.' }],
    ['an error hides the hints', skipped({ warnungen: ['A.'] }), { tone: 'error', text: skipped().fehler! }],
  ])('status: %s', (_, r, expected) => {
    expect(shapeRowStatus(r)).toEqual(expected);
  });
});

describe('summary and button', () => {
  test('hints count only on importable rows', () => {
    expect(shapeImportCounts([row({ warnungen: ['w'] }), row(), skipped({ warnungen: ['w'] })])).toEqual({
      total: 3,
      valid: 2,
      withHints: 1,
      skipped: 1,
    });
  });

  test.each<[number, boolean, string]>([
    [0, false, '0 Schläge importieren'],
    [1, false, '1 Schlag importieren'],
    [2, false, '2 Schläge importieren'],
    [2, true, 'Importiere …'],
  ])('%i importable, importing %s', (n, importing, expected) => {
    expect(shapeImportButtonLabel(n, importing)).toBe(expected);
  });
});

describe('shape import message', () => {
  test.each([
    [{ created: 3, skipped: 0, errors: [] }, 'ok', '3 Schläge importiert.'],
    [{ created: 0, skipped: 0, errors: [{ grund: 'a' }, { grund: 'b' }] }, 'err', '0 Schläge importiert, 2 Fehler.'],
    [
      { created: 2, skipped: 4, errors: [{ grund: 'a' }] },
      'ok',
      '2 Schläge importiert, 1 Fehler, 4 Teilflächen übersprungen.',
    ],
    [{ created: 0, skipped: 1, errors: [] }, 'err', '0 Schläge importiert, 1 Teilflächen übersprungen.'],
  ])('%j', (result, kind, text) => {
    expect(shapeImportMessage(result)).toEqual({ kind, text });
  });

  test('the answer is read defensively', () => {
    expect(toShapeImportOutcome({ created: 2, skipped: 1, errors: [{ zeile: 3, name: 'A', grund: 'x' }] })).toEqual({
      created: 2,
      skipped: 1,
      errors: [{ grund: 'x' }],
    });
    expect(toShapeImportOutcome(null)).toEqual({ created: 0, skipped: 0, errors: [] });
  });

  test('a name that already existed opens the plausibility check', () => {
    expect(shapeImportNeedsPlausibility({ created: 1, skipped: 0, errors: [{ grund: 'Geometrie fehlt.' }] })).toBe(
      false,
    );
    expect(
      shapeImportNeedsPlausibility({
        created: 1,
        skipped: 0,
        errors: [{ grund: 'Schlag "Nordweizen" existiert bereits — übersprungen.' }],
      }),
    ).toBe(true);
  });
});
