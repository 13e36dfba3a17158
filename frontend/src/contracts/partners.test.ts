import { describe, expect, test } from 'vitest';
import { patchPartnerList } from '../api/mutations';
import type { Vertragsdokument, Vertragspartner } from '../api/types';
import {
  currentDokument,
  laufzeitText,
  partnerAddressLine,
  partnerDisplayName,
  partnerForm,
  partnerSaveInput,
  pickerMatches,
  sortPartners,
} from './partners';

const partner = (id: string, fields: Partial<Vertragspartner> = {}): Vertragspartner => ({
  id,
  firma: null,
  vorname: null,
  nachname: null,
  email: null,
  telefon: null,
  strasse: null,
  plz: null,
  ort: null,
  ...fields,
});

const doc = (id: string, fields: Partial<Vertragsdokument> = {}): Vertragsdokument => ({
  id,
  vertragspartnerId: 'vp',
  dokumentPfad: `dokumente/pachtvertraege/vp/${id}/v.pdf`,
  dokumentName: `${id}.pdf`,
  importiertAm: null,
  laufzeitVon: null,
  laufzeitBis: null,
  ...fields,
});

describe('derived texts', () => {
  test('display name, address line and term', () => {
    expect(partnerDisplayName(partner('a', { firma: 'Hof Linde', vorname: 'Eva' }))).toBe('Hof Linde');
    expect(partnerDisplayName(partner('a', { firma: '', vorname: 'Eva', nachname: 'Berg' }))).toBe('Eva Berg');
    expect(partnerDisplayName(partner('a', { nachname: 'Berg' }))).toBe('Berg');
    expect(partnerAddressLine(partner('a', { strasse: 'Weg 1', ort: 'Pelkow' }))).toBe('Weg 1, Pelkow');
    expect(partnerAddressLine(partner('a', { plz: '' }))).toBeNull();
    expect(laufzeitText(doc('d'))).toBe('Laufzeit unbekannt');
    expect(laufzeitText(doc('d', { laufzeitVon: '2024-01-01' }))).toBe('01.01.2024 – —');
    expect(laufzeitText(doc('d', { laufzeitVon: '2024-01-01', laufzeitBis: '2029-12-31' }))).toBe(
      '01.01.2024 – 31.12.2029',
    );
  });
});

describe('the editor save', () => {
  test.each<[string, Partial<Record<string, string>>, string | null]>([
    ['first name alone', { vorname: 'Eva' }, 'Bitte Firma oder Vorname und Nachname angeben.'],
    ['a firm of blanks', { firma: '   ', nachname: 'Berg' }, 'Bitte Firma oder Vorname und Nachname angeben.'],
    ['both names', { vorname: 'Eva', nachname: 'Berg' }, null],
    ['a firm alone', { firma: 'Hof' }, null],
  ])('%s', (_, fields, problem) => {
    const built = partnerSaveInput(null, { ...partnerForm(null), ...fields });
    expect('problem' in built ? built.problem : null).toBe(problem);
  });

  test('texts are sent trimmed, blank ones as null', () => {
    const built = partnerSaveInput('vp-1', { ...partnerForm(null), firma: ' Hof Linde ', email: '  ', ort: 'Pelkow' });
    expect(built).toEqual({
      input: {
        id: 'vp-1',
        firma: 'Hof Linde',
        vorname: null,
        nachname: null,
        email: null,
        telefon: null,
        strasse: null,
        plz: null,
        ort: 'Pelkow',
      },
    });
  });
});

describe('the list', () => {
  const rows = [
    partner('1', { firma: 'Zander', ort: 'Berlin' }),
    partner('2', { firma: 'ähre', ort: null }),
    partner('3', { firma: null, ort: 'Aachen' }),
    partner('4', { firma: 'Bauer', ort: 'aue' }),
  ];
  const ids = (list: Vertragspartner[]) => list.map((p) => p.id);

  test('sorts lower-cased by German collation, missing values first, the address by its place', () => {
    expect(ids(sortPartners(rows, { key: 'firma', direction: 'asc' }))).toEqual(['3', '2', '4', '1']);
    expect(ids(sortPartners(rows, { key: 'firma', direction: 'desc' }))).toEqual(['1', '4', '2', '3']);
    expect(ids(sortPartners(rows, { key: 'adresse', direction: 'asc' }))).toEqual(['2', '3', '4', '1']);
  });
});

describe('the picker', () => {
  const list = [
    partner('a', { firma: 'Weber Agrar GbR', email: 'kontakt@weber.de' }),
    partner('b', { vorname: 'Karl', nachname: 'Schmidt' }),
  ];

  test('matches by name, firm, names and e-mail; a selection lists everyone', () => {
    expect(pickerMatches(list, null, ' schm ').map((p) => p.id)).toEqual(['b']);
    expect(pickerMatches(list, null, 'KONTAKT').map((p) => p.id)).toEqual(['a']);
    expect(pickerMatches(list, null, 'karl schmidt').map((p) => p.id)).toEqual(['b']);
    expect(pickerMatches(list, null, 'xyz')).toEqual([]);
    expect(pickerMatches(list, 'b', 'Karl Schmidt')).toHaveLength(2);
    expect(pickerMatches(list, null, '')).toHaveLength(2);
  });

  test('without a reload the local list takes the saved partner, or drops the deleted one', () => {
    const changed = partner('a', { firma: 'Weber KG' });
    expect(patchPartnerList(list, changed, 'a')[0].firma).toBe('Weber KG');
    expect(patchPartnerList(list, partner('c', { firma: 'Neu' }), null).map((p) => p.id)).toEqual(['a', 'b', 'c']);
    expect(patchPartnerList(list, null, 'b').map((p) => p.id)).toEqual(['a']);
  });
});

describe('the document in force', () => {
  const today = '2025-06-15';
  test.each<[string, Vertragsdokument[], string | null]>([
    ['none', [], null],
    [
      'the one whose term holds today, even when another was imported later',
      [
        doc('alt', { laufzeitVon: '2020-01-01', laufzeitBis: '2024-12-31', importiertAm: '2025-06-01' }),
        doc('gilt', { laufzeitVon: '2025-01-01', laufzeitBis: '2025-06-15', importiertAm: '2024-12-01' }),
        doc('kuenftig', { laufzeitVon: '2025-06-16', laufzeitBis: '2030-12-31', importiertAm: '2025-06-10' }),
      ],
      'gilt',
    ],
    [
      'none in force: the one imported last',
      [
        doc('a', { laufzeitVon: '2019-01-01', laufzeitBis: '2019-12-31', importiertAm: '2020-01-01' }),
        doc('b', { laufzeitVon: '2018-01-01', laufzeitBis: '2018-12-31', importiertAm: '2021-01-01' }),
      ],
      'b',
    ],
    [
      'open terms are in force; without an import date the start decides; a tie keeps the first',
      [doc('x', { laufzeitVon: '2024-01-01' }), doc('y', { laufzeitVon: '2024-01-01' }), doc('z')],
      'x',
    ],
  ])('%s', (_, docs, expected) => {
    expect(currentDokument(docs, today)?.id ?? null).toBe(expected);
  });
});
