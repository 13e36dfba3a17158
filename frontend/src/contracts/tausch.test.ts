import { describe, expect, test } from 'vitest';
import type { FlaecheListItem, TauschvereinbarungDetail, TauschvereinbarungListItem } from '../api/types';
import {
  agreementOptionLabel,
  agreementSideLines,
  haDe,
  sideCandidates,
  tauschBadge,
  tauschForm,
  tauschSaveInput,
} from './tausch';

const detail = (fields: Partial<TauschvereinbarungDetail> = {}): TauschvereinbarungDetail => ({
  id: 'tv-1',
  vertragspartner: null,
  vertragspartnerId: 'vp-1',
  vertragspartnerName: 'Weber Agrar GbR',
  gueltigVon: '2024-10-01',
  gueltigBis: null,
  notizen: null,
  istEntwurf: false,
  abgegeben: [],
  erhalten: [],
  summeAbgegebenHa: 0,
  summeErhaltenHa: 0,
  bilanz: 'SEITE_LEER',
  differenzHa: 0,
  ...fields,
});

const parcel = (id: string, kind: string): FlaecheListItem =>
  ({ id, name: id, groesseHa: 1, bewirtschaftungsart: kind }) as FlaecheListItem;

test('badges: the draft mark stands in for the rating', () => {
  expect(tauschBadge(false, 'OK').text).toBe('Ausgeglichen');
  expect(tauschBadge(false, 'SEITE_LEER').text).toBe('Ohne Gegenseite');
  expect(tauschBadge(false, 'UNAUSGEGLICHEN').text).toBe('Flächen ungleich');
  expect(tauschBadge(true, 'OK').text).toBe('Entwurf');
});

test('hectares: German notation, at most three decimals, no trailing zeros', () => {
  expect(haDe(1234.5)).toBe('1.234,5');
  expect(haDe(2.48434)).toBe('2,484');
  expect(haDe(3)).toBe('3');
  expect(haDe(null)).toBe('0');
});

test('a side offers the parcels of its kind that are not on it yet, other agreements included', () => {
  const parcels = [
    parcel('weg', 'VERTAUSCHT'),
    parcel('drauf', 'VERTAUSCHT'),
    parcel('her', 'GETAUSCHT'),
    parcel('eigen', 'EIGEN'),
  ];
  const d = detail({ abgegeben: [{ flaecheId: 'drauf', name: 'drauf', groesseHa: 1 }] });
  expect(sideCandidates(parcels, d, 'abgegeben').map((p) => p.id)).toEqual(['weg']);
  expect(sideCandidates(parcels, d, 'erhalten').map((p) => p.id)).toEqual(['her']);
});

describe('the editor save', () => {
  test.each<[string, Partial<ReturnType<typeof tauschForm>>, string | null]>([
    ['no partner', { vertragspartnerId: null, freitext: '  ' }, 'Vertragspartner ist erforderlich.'],
    ['no start', { gueltigVon: '' }, 'Gültig von ist erforderlich (oder als Entwurf ohne Gültigkeit speichern).'],
    ['a draft needs no start', { gueltigVon: '', istEntwurf: true }, null],
  ])('%s', (_, change, problem) => {
    const built = tauschSaveInput('tv-1', { ...tauschForm(detail()), ...change });
    expect('problem' in built ? built.problem : null).toBe(problem);
  });

  test('free text only without a partner, empty fields as null', () => {
    expect(tauschSaveInput(null, { ...tauschForm(null), freitext: ' Hof Lange ', gueltigVon: '2024-01-01' })).toEqual({
      input: {
        id: null,
        vertragspartner: 'Hof Lange',
        vertragspartnerId: null,
        gueltigVon: '2024-01-01',
        gueltigBis: null,
        notizen: null,
        istEntwurf: false,
      },
    });
    expect(tauschForm(detail({ vertragspartner: 'alt' })).freitext).toBe('');
  });
});

test('the agreement in the parcel editor', () => {
  const item: TauschvereinbarungListItem = {
    id: 'tv-1',
    vertragspartnerName: null,
    gueltigVon: null,
    gueltigBis: null,
    istEntwurf: false,
    anzahlAbgegeben: 1,
    anzahlErhalten: 0,
    summeAbgegebenHa: 2.4843,
    summeErhaltenHa: 0,
    bilanz: 'SEITE_LEER',
  };
  expect(agreementOptionLabel(item)).toBe('Ohne Partner · ohne Datum · 2,48 ha ab / 0 ha er');
  expect(agreementOptionLabel({ ...item, vertragspartnerName: 'Weber', gueltigVon: '2024-10-01' })).toBe(
    'Weber · ab 01.10.2024 · 2,48 ha ab / 0 ha er',
  );
  const d = detail({
    abgegeben: [
      { flaecheId: 'a', name: 'Flurstück 720', groesseHa: 2.1 },
      { flaecheId: 'b', name: 'Am Bach', groesseHa: 0.3845 },
    ],
    summeAbgegebenHa: 2.4845,
  });
  expect(agreementSideLines(d)).toEqual(['Abgegeben (2,485 ha): Flurstück 720, Am Bach', 'Erhalten (0 ha): —']);
});
