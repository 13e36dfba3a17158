// The field-record list's filter line, parcel line, selection and columns.
import { describe, expect, test } from 'vitest';
import { selectionState, toggleSelectAll } from '../../shared/selection';
import { filterBySearch } from '../../shared/search';
import { SCHLAG_SEARCH_FIELDS } from '../../shared/fieldList/cells';
import { columnHead } from '../../shared/fieldList/columns';
import { listItem } from '../testFixtures';
import { filterLine, ohneSchlagLine } from './listLogic';
import { KARTEI_COLUMNS } from './SchlagkarteiList';

describe('field-record list', () => {
  test.each([
    ['ohne-dbe', 1, 'Filter: ohne DBE (1 Schlag)'],
    ['bedarf-ueberschritten', 0, 'Filter: Bedarf überschritten (0 Schläge)'],
    ['p-probe-faellig', 3, 'Filter: P-Probe fällig (3 Schläge)'],
  ] as const)('filter line %s with %i', (filter, count, text) => {
    expect(filterLine(filter, count)).toBe(text);
  });

  test('the line about parcels without a field counts only live ones', () => {
    const parcel = (schlagId: string | null, deletedAt: string | null = null) => ({ schlagId, deletedAt });
    expect(ohneSchlagLine([parcel('s1')])).toBeNull();
    expect(ohneSchlagLine([parcel(null), parcel('s1'), parcel(null, '2024-01-01 10:00:00')])).toBe(
      '1 Flurstück ist keinem Schlag zugewiesen.',
    );
    expect(ohneSchlagLine([parcel(null), parcel(null)])).toBe('2 Flurstücke sind keinem Schlag zugewiesen.');
  });

  test('the head box selects the searched rows of every page and keeps the others as they were', () => {
    const rows = Array.from({ length: 60 }, (_, i) =>
      listItem({ id: `s${i}`, name: i % 2 === 0 ? `Acker ${i}` : `Wiese ${i}`, kultur: null }),
    );
    const matching = filterBySearch(rows, SCHLAG_SEARCH_FIELDS, 'acker').map((r) => r.id);
    expect(matching).toHaveLength(30);
    const chosen = toggleSelectAll(matching, new Set(['s1']));
    expect(chosen.size).toBe(31);
    expect(selectionState(matching, chosen)).toEqual({ checked: true, indeterminate: false });
    expect([...toggleSelectAll(matching, chosen)]).toEqual(['s1']);
  });

  test('the columns name the year at the crop and show the area before the open nitrogen', () => {
    expect(KARTEI_COLUMNS.map((column) => columnHead(column, 'Kultur 2026'))).toEqual([
      'Kultur 2026',
      'Vorfrucht',
      'Maßnahmen',
      'DBE',
      'Nmin',
      'Größe',
      'N offen',
      'Status',
    ]);
  });
});
