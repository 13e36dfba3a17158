import { describe, expect, test } from 'vitest';
import type { Flaeche } from '../api/types';
import {
  buildSaveInput,
  defaultBioStatus,
  formFromFlaeche,
  gueltigBisHinweis,
  newAgreementInput,
  newAgreementProblem,
  newFlaecheForm,
  partnerLabel,
  swapQuestion,
  tenureProblem,
  type FlaecheForm,
} from './editorLogic';

const stored: Flaeche = {
  id: 'flaeche-1',
  name: 'Am Bach',
  gemarkung: 'Pelkow',
  flur: '3',
  flurstueck: '26',
  groesseHa: 2.5,
  nutzungsart: 'GRUENLAND',
  bewirtschaftungsart: 'GEPACHTET',
  bioStatus: 'IN_UMSTELLUNG',
  umstellungSeit: '2023-07-01',
  oekoKontrollverfahrenSeit: null,
  vertragspartner: 'Erbengemeinschaft Müller',
  vertragspartnerId: 'vertragspartner-1',
  tauschvereinbarungId: null,
  richtung: null,
  gueltigVon: '2020-10-01',
  gueltigBis: '2029-09-30',
  pachtzinsProJahr: 300,
  schlagId: 'schlag-1',
  schlagName: 'Nordschlag',
  notizen: null,
};

const form = (change: Partial<FlaecheForm> = {}): FlaecheForm => ({ ...formFromFlaeche(stored), ...change });

describe('start values', () => {
  test('a new parcel takes the organic status all live parcels share, else conventional', () => {
    expect(defaultBioStatus([])).toBe('KONVENTIONELL');
    expect(defaultBioStatus([{ bioStatus: 'BIO' }, { bioStatus: 'BIO' }])).toBe('BIO');
    expect(defaultBioStatus([{ bioStatus: 'BIO' }, { bioStatus: 'IN_UMSTELLUNG' }])).toBe('KONVENTIONELL');
    expect(newFlaecheForm([{ bioStatus: 'BIO' }])).toMatchObject({
      groesseHa: '0.01',
      nutzungsart: 'ACKERLAND',
      bewirtschaftungsart: 'EIGEN',
      bioStatus: 'BIO',
      umstellungSeit: '',
    });
  });

  test('a linked partner is not taken as free text; without a link the partner text is the free text', () => {
    expect(formFromFlaeche(stored)).toMatchObject({
      vertragspartnerId: 'vertragspartner-1',
      vertragspartnerFreitext: '',
    });
    expect(formFromFlaeche({ ...stored, vertragspartnerId: null, vertragspartner: 'Herr Lehmann' })).toMatchObject({
      vertragspartnerId: null,
      vertragspartnerFreitext: 'Herr Lehmann',
    });
  });
});

describe('the saved record', () => {
  test('an unchanged parcel is sent back with all 19 keys and its values', () => {
    const input = buildSaveInput('flaeche-1', form());
    expect(Object.keys(input)).toHaveLength(19);
    expect(input).toEqual({
      flaecheId: 'flaeche-1',
      name: 'Am Bach',
      gemarkung: 'Pelkow',
      flur: '3',
      flurstueck: '26',
      groesseHa: 2.5,
      nutzungsart: 'GRUENLAND',
      bewirtschaftungsart: 'GEPACHTET',
      bioStatus: 'IN_UMSTELLUNG',
      umstellungSeit: '2023-07-01',
      oekoKontrollverfahrenSeit: null,
      vertragspartner: null,
      vertragspartnerId: 'vertragspartner-1',
      tauschvereinbarungId: null,
      gueltigVon: '2020-10-01',
      gueltigBis: '2029-09-30',
      pachtzinsProJahr: 300,
      schlagId: 'schlag-1',
      notizen: null,
    });
  });

  test('empty texts go as null, the area and the rent as numbers', () => {
    const input = buildSaveInput(
      null,
      form({ gemarkung: '  ', flur: '', notizen: '', groesseHa: '0.3980', pachtzinsProJahr: '67.66' }),
    );
    expect(input).toMatchObject({
      flaecheId: null,
      gemarkung: null,
      flur: null,
      notizen: null,
      groesseHa: 0.398,
      pachtzinsProJahr: 67.66,
    });
  });

  test('a let parcel leaves its field; an own parcel sends no rent but keeps its hidden tenure values', () => {
    expect(buildSaveInput('flaeche-1', form({ bewirtschaftungsart: 'VERPACHTET' }))).toMatchObject({
      schlagId: null,
      pachtzinsProJahr: 300,
    });
    expect(buildSaveInput('flaeche-1', form({ bewirtschaftungsart: 'EIGEN' }))).toMatchObject({
      schlagId: 'schlag-1',
      pachtzinsProJahr: null,
      vertragspartnerId: 'vertragspartner-1',
      gueltigVon: '2020-10-01',
    });
  });

  test('free text is sent trimmed and only without a linked partner; hidden organic dates go as entered', () => {
    expect(
      buildSaveInput(null, form({ vertragspartnerId: null, vertragspartnerFreitext: '  Herr Lehmann ' }))
        .vertragspartner,
    ).toBe('Herr Lehmann');
    expect(buildSaveInput(null, form({ vertragspartnerFreitext: 'Herr Lehmann' })).vertragspartner).toBeNull();
    expect(buildSaveInput(null, form({ bioStatus: 'KONVENTIONELL' })).umstellungSeit).toBe('2023-07-01');
  });
});

describe('checks before saving', () => {
  test.each<[string, Partial<FlaecheForm>, string | null]>([
    ['own parcel needs nothing', { bewirtschaftungsart: 'EIGEN', vertragspartnerId: null, gueltigVon: '' }, null],
    [
      'leased without partner',
      { vertragspartnerId: null, vertragspartnerFreitext: '  ' },
      'Vertragspartner ist bei „Gepachtet“ erforderlich.',
    ],
    ['leased without start date', { gueltigVon: '' }, 'Gültig von ist bei „Gepachtet“ erforderlich.'],
    ['free-text partner counts', { vertragspartnerId: null, vertragspartnerFreitext: 'Lehmann' }, null],
    [
      'swapped away also needs a start date',
      { bewirtschaftungsart: 'VERTAUSCHT', gueltigVon: '' },
      'Gültig von ist bei „Getauscht (abgegeben)“ erforderlich.',
    ],
  ])('%s', (_, change, expected) => {
    expect(tenureProblem(form(change))).toBe(expected);
  });

  test('a swapped parcel without agreement, or whose agreement has an empty side, asks first', () => {
    expect(swapQuestion(form({ bewirtschaftungsart: 'GETAUSCHT' }), null)).toBe(
      '„Getauscht“ wird ohne Tauschvereinbarung gespeichert. Die Flächenbilanz bleibt dann unvollständig. Trotzdem speichern?',
    );
    expect(swapQuestion(form({ bewirtschaftungsart: 'VERTAUSCHT', tauschvereinbarungId: 'tv-1' }), 'SEITE_LEER')).toBe(
      '„Getauscht (abgegeben)“ wird ohne Gegenseite gespeichert. Die Flächenbilanz bleibt dann unvollständig. Trotzdem speichern?',
    );
    expect(swapQuestion(form({ bewirtschaftungsart: 'GETAUSCHT', tauschvereinbarungId: 'tv-1' }), 'OK')).toBeNull();
    expect(swapQuestion(form({ bewirtschaftungsart: 'GETAUSCHT', tauschvereinbarungId: 'tv-1' }), null)).toBeNull();
    expect(swapQuestion(form({ bewirtschaftungsart: 'GEPACHTET' }), null)).toBeNull();
  });
});

test('an agreement made from the parcel needs its partner and start, and takes them over', () => {
  const swapped = (change: Partial<FlaecheForm>) => form({ bewirtschaftungsart: 'GETAUSCHT', ...change });
  expect(newAgreementProblem(swapped({ vertragspartnerId: null, vertragspartnerFreitext: ' ' }))).toBe(
    'Vertragspartner ist bei „Getauscht“ erforderlich, bevor eine neue Tauschvereinbarung angelegt werden kann.',
  );
  expect(newAgreementProblem(swapped({ gueltigVon: '' }))).toBe(
    'Gültig von ist erforderlich, bevor eine neue Tauschvereinbarung angelegt werden kann.',
  );
  expect(newAgreementInput(swapped({ vertragspartnerFreitext: 'ignoriert' }))).toEqual({
    vertragspartner: null,
    vertragspartnerId: 'vertragspartner-1',
    gueltigVon: '2020-10-01',
  });
  expect(
    newAgreementInput(swapped({ vertragspartnerId: null, vertragspartnerFreitext: 'Herr Lehmann' })).vertragspartner,
  ).toBe('Herr Lehmann');
});

test('partner labels and the end-date note', () => {
  expect(['GEPACHTET', 'VERPACHTET', 'GETAUSCHT', 'VERTAUSCHT'].map(partnerLabel)).toEqual([
    'Verpächter',
    'Pächter',
    'Tauschpartner',
    'Tauschpartner',
  ]);
  expect(gueltigBisHinweis('2025-09-30')).toBe(
    'Gilt bis Erntejahr 2025 — ab dem folgenden Erntejahr nicht mehr bewirtschaftet.',
  );
  expect(gueltigBisHinweis('')).toBeNull();
});
