import { describe, expect, test } from 'vitest';
import type { FlaecheListItem } from '../../api/types';
import {
  OHNE_VERTRAGSPARTNER,
  SEARCH_KEYS,
  applyFilters,
  fehltTauschvereinbarung,
  formatRent,
  gueltigBisJahr,
  isFilterActive,
  lageText,
  pruneSelection,
  selectedIds,
  sortFlaechen,
  vertragspartnerOptions,
  withCount,
  type FlaechenFilter,
  type FlaechenSortKey,
} from './listLogic';
import { labelOf, NUTZUNGSART_LABELS } from './labels';
import { filterBySearch } from '../../shared/search';
import { countText } from '../../shared/format';

let nextId = 0;
function parcel(change: Partial<FlaecheListItem> = {}): FlaecheListItem {
  nextId += 1;
  return {
    id: `flaeche-${String(nextId).padStart(3, '0')}`,
    name: `Fläche ${nextId}`,
    gemarkung: null,
    flur: null,
    flurstueck: null,
    groesseHa: 1,
    nutzungsart: 'ACKERLAND',
    bewirtschaftungsart: 'EIGEN',
    bioStatus: 'KONVENTIONELL',
    schlagId: null,
    schlagName: null,
    vertragspartnerId: null,
    vertragspartnerName: null,
    tauschvereinbarungId: null,
    gueltigBis: null,
    deletedAt: null,
    ...change,
  };
}

const ALL: FlaechenFilter = { ohneSchlag: false, bewirtschaftung: null, vertragspartner: null };
const names = (rows: readonly FlaecheListItem[]) => rows.map((r) => r.name);

describe('filters', () => {
  const acker = parcel({ name: 'Acker', schlagId: 's1', schlagName: 'Nordschlag' });
  const pacht = parcel({
    name: 'Pacht',
    bewirtschaftungsart: 'GEPACHTET',
    vertragspartnerId: 'vp-1',
    vertragspartnerName: 'Müller',
  });
  const freitext = parcel({ name: 'Freitext', bewirtschaftungsart: 'GEPACHTET', vertragspartnerName: null });
  const tausch = parcel({
    name: 'Tausch',
    bewirtschaftungsart: 'GETAUSCHT',
    vertragspartnerId: 'vp-2',
    vertragspartnerName: 'Schmidt',
    schlagId: 's1',
  });
  const rows = [acker, pacht, freitext, tausch];

  test.each<[string, Partial<FlaechenFilter>, string[]]>([
    ['nothing narrows', {}, ['Acker', 'Pacht', 'Freitext', 'Tausch']],
    ['ohne Schlag', { ohneSchlag: true }, ['Pacht', 'Freitext']],
    ['one tenure kind', { bewirtschaftung: 'GEPACHTET' }, ['Pacht', 'Freitext']],
    ['one partner', { vertragspartner: 'vp-2' }, ['Tausch']],
    [
      'without registered partner (free text counts as without)',
      { vertragspartner: OHNE_VERTRAGSPARTNER },
      ['Acker', 'Freitext'],
    ],
    [
      'kind and partner together',
      { bewirtschaftung: 'GEPACHTET', vertragspartner: OHNE_VERTRAGSPARTNER },
      ['Freitext'],
    ],
    ['ohne Schlag and kind', { ohneSchlag: true, bewirtschaftung: 'GETAUSCHT' }, []],
  ])('%s', (_, change, expected) => {
    expect(names(applyFilters(rows, { ...ALL, ...change }))).toEqual(expected);
  });

  test('the reset is offered only while a select or a non-blank search narrows the rows', () => {
    expect(isFilterActive(null, null, '')).toBe(false);
    expect(isFilterActive(null, null, '   ')).toBe(false);
    expect(isFilterActive('EIGEN', null, '')).toBe(true);
    expect(isFilterActive(null, OHNE_VERTRAGSPARTNER, '')).toBe(true);
    expect(isFilterActive(null, null, 'pel')).toBe(true);
  });
});

describe('search as the row reads', () => {
  const rows = [
    parcel({ name: 'Am Bach', gemarkung: 'Pelkow', flur: '1', flurstueck: '26' }),
    parcel({ name: 'Hinterm Hof', gemarkung: 'Pelkow', flur: '12', flurstueck: '7' }),
    parcel({ name: 'Wiese', gemarkung: 'Zieg', flur: '3', flurstueck: '1', schlagName: 'Nordweizen' }),
    parcel({ name: 'Koppel', vertragspartnerName: 'Erika Muster' }),
  ];
  test.each([
    ['Flur 1', ['Am Bach', 'Hinterm Hof']],
    ['flur 12', ['Hinterm Hof']],
    ['Pelkow · Flur 1 · 26', ['Am Bach']],
    ['Flur 3', ['Wiese']],
    ['pelkow', ['Am Bach', 'Hinterm Hof']],
    ['nordweizen', ['Wiese']],
    ['muster', ['Koppel']],
    ['Flur 4', []],
    ['', ['Am Bach', 'Hinterm Hof', 'Wiese', 'Koppel']],
  ])('"%s" finds %j', (text, found) => {
    expect(names(filterBySearch(rows, SEARCH_KEYS, text))).toEqual(found);
  });
});

describe('counted texts', () => {
  test.each([
    [0, '0 Flächen'],
    [1, '1 Fläche'],
    [2, '2 Flächen'],
    [1200, '1.200 Flächen'],
  ])('%i → %s', (n, text) => {
    expect(countText(n, 'Fläche', 'Flächen')).toBe(text);
  });
});

describe('sorting', () => {
  const sorted = (rows: FlaecheListItem[], key: FlaechenSortKey, direction: 'asc' | 'desc' = 'asc') =>
    names(sortFlaechen(rows, { key, direction }));

  test('names compare in German order, ignoring case and accents', () => {
    const rows = [
      parcel({ name: 'zwiebelfeld' }),
      parcel({ name: 'Ährenfeld' }),
      parcel({ name: 'Acker' }),
      parcel({ name: 'Bach' }),
    ];
    expect(sorted(rows, 'name')).toEqual(['Acker', 'Ährenfeld', 'Bach', 'zwiebelfeld']);
    expect(sorted(rows, 'name', 'desc')).toEqual(['zwiebelfeld', 'Bach', 'Ährenfeld', 'Acker']);
  });

  test('parcels without a field come last in both directions', () => {
    const rows = [
      parcel({ name: 'A', schlagName: null }),
      parcel({ name: 'B', schlagName: 'West' }),
      parcel({ name: 'C', schlagName: '  ' }),
      parcel({ name: 'D', schlagName: 'Ost' }),
    ];
    expect(sorted(rows, 'schlagName')).toEqual(['D', 'B', 'A', 'C']);
    expect(sorted(rows, 'schlagName', 'desc')).toEqual(['B', 'D', 'A', 'C']);
  });

  test('areas compare as numbers, not as texts', () => {
    const rows = [
      parcel({ name: 'zehn', groesseHa: 10 }),
      parcel({ name: 'zwei', groesseHa: 2 }),
      parcel({ name: 'leer', groesseHa: null }),
    ];
    expect(sorted(rows, 'groesseHa')).toEqual(['zwei', 'zehn', 'leer']);
    expect(sorted(rows, 'groesseHa', 'desc')).toEqual(['zehn', 'zwei', 'leer']);
  });

  test('coded columns sort by their German label', () => {
    const rows = [
      parcel({ name: 'So', nutzungsart: 'SONSTIGES' }),
      parcel({ name: 'Ge', nutzungsart: 'GEMUESE' }),
      parcel({ name: 'Gr', nutzungsart: 'GRUENLAND' }),
      parcel({ name: 'Ak', nutzungsart: 'ACKERLAND' }),
      parcel({ name: 'Da', nutzungsart: 'DAUERKULTUR' }),
    ];
    expect(sorted(rows, 'nutzungsart')).toEqual(['Ak', 'Da', 'Ge', 'Gr', 'So']);
    const kinds = [
      parcel({ name: 'v', bewirtschaftungsart: 'VERTAUSCHT' }),
      parcel({ name: 'g', bewirtschaftungsart: 'GETAUSCHT' }),
    ];
    // "Getauscht" before "Getauscht (abgegeben)"
    expect(sorted(kinds, 'bewirtschaftungsart')).toEqual(['g', 'v']);
  });

  test('equal values fall back to the name and then the id, ascending also when the key descends', () => {
    const b = parcel({ name: 'Beta', groesseHa: 3 });
    const a2 = parcel({ name: 'Alpha', groesseHa: 3 });
    const a1 = { ...a2, id: 'flaeche-000' };
    expect(sortFlaechen([b, a2, a1], { key: 'groesseHa', direction: 'desc' }).map((r) => r.id)).toEqual([
      'flaeche-000',
      a2.id,
      b.id,
    ]);
  });
});

test('partner options: each registered partner once, trimmed, by name; free text and blanks are left out', () => {
  const rows = [
    parcel({ vertragspartnerId: 'vp-2', vertragspartnerName: ' Schmidt ' }),
    parcel({ vertragspartnerId: 'vp-1', vertragspartnerName: 'ärzte GbR' }),
    parcel({ vertragspartnerId: 'vp-2', vertragspartnerName: 'Schmidt' }),
    parcel({ vertragspartnerId: null, vertragspartnerName: null }),
    parcel({ vertragspartnerId: 'vp-3', vertragspartnerName: '  ' }),
  ];
  expect(vertragspartnerOptions(rows)).toEqual([
    { id: 'vp-1', name: 'ärzte GbR' },
    { id: 'vp-2', name: 'Schmidt' },
  ]);
});

describe('selection', () => {
  test('delete takes every selected live parcel, the export only the visible ones in their sorted order', () => {
    const rows = [
      parcel({ name: 'C', bewirtschaftungsart: 'EIGEN' }),
      parcel({ name: 'A', bewirtschaftungsart: 'EIGEN' }),
      parcel({ name: 'B', bewirtschaftungsart: 'GEPACHTET' }),
    ];
    const selection = new Set(rows.map((r) => r.id));
    const visible = sortFlaechen(applyFilters(rows, { ...ALL, bewirtschaftung: 'EIGEN' }), {
      key: 'name',
      direction: 'asc',
    });
    expect(selectedIds(rows, selection)).toHaveLength(3);
    expect(selectedIds(visible, selection)).toEqual([rows[1].id, rows[0].id]);
  });

  test('a reloaded trash keeps only the selected ids it still holds', () => {
    const kept = parcel();
    expect([...pruneSelection(new Set([kept.id, 'gone']), [kept, parcel()])]).toEqual([kept.id]);
  });
});

describe('row cells', () => {
  test.each<[Partial<FlaecheListItem>, string]>([
    [{ gemarkung: 'Pelkow', flur: '3', flurstueck: '26' }, 'Pelkow · Flur 3 · 26'],
    [{ gemarkung: 'Pelkow', flur: null, flurstueck: '26' }, 'Pelkow · 26'],
    [{ gemarkung: ' ', flur: '1', flurstueck: '' }, 'Flur 1'],
    [{}, ''],
  ])('position line of %j is "%s"', (change, expected) => {
    expect(lageText(parcel(change))).toBe(expected);
  });

  test('the tenure end year is the first four characters of the date', () => {
    expect(gueltigBisJahr('2025-09-30')).toBe(2025);
    expect(gueltigBisJahr(null)).toBeNull();
    expect(gueltigBisJahr('')).toBeNull();
  });

  test('only a swap kind without agreement is flagged', () => {
    expect(fehltTauschvereinbarung({ bewirtschaftungsart: 'GETAUSCHT', tauschvereinbarungId: null })).toBe(true);
    expect(fehltTauschvereinbarung({ bewirtschaftungsart: 'VERTAUSCHT', tauschvereinbarungId: null })).toBe(true);
    expect(fehltTauschvereinbarung({ bewirtschaftungsart: 'GETAUSCHT', tauschvereinbarungId: 'tv-1' })).toBe(false);
    expect(fehltTauschvereinbarung({ bewirtschaftungsart: 'GEPACHTET', tauschvereinbarungId: null })).toBe(false);
  });

  test('rents have two decimals and the euro sign; none is a dash', () => {
    expect(formatRent(67.66)).toBe('67,66 €');
    expect(formatRent(1300)).toBe('1.300,00 €');
    expect(formatRent(null)).toBe('—');
  });

  test('button counts and label lookups', () => {
    expect(withCount('Löschen', 0)).toBe('Löschen');
    expect(withCount('Löschen', 3)).toBe('Löschen (3)');
    expect(labelOf(NUTZUNGSART_LABELS, 'ACKER_GRUENLAND')).toBe('Ackerland / Grünland');
    expect(labelOf(NUTZUNGSART_LABELS, 'WALD')).toBe('WALD');
  });
});
