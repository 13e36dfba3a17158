// The farm settings' display rules.
import { describe, expect, test } from 'vitest';
import {
  REGION_OPTIONS,
  addressLine,
  deleteQuestion,
  formFromBetrieb,
  saveInputFromForm,
  type BetriebForm,
} from './betriebe';

describe('farm settings', () => {
  const none = { strasse: null, zusatz: null, plz: null, ort: null };

  test.each([
    [{ strasse: 'Hofweg 3', zusatz: 'Hinterhaus', plz: '12345', ort: 'Dorf' }, 'Hofweg 3, Hinterhaus · 12345 Dorf'],
    [{ strasse: 'Hofweg 3', zusatz: 'Hinterhaus', plz: null, ort: 'Dorf' }, 'Hofweg 3, Hinterhaus · Dorf'],
    [{ strasse: null, zusatz: null, plz: '12345', ort: null }, '12345'],
    [{ strasse: 'Hofweg 3', zusatz: '', plz: '', ort: null }, 'Hofweg 3'],
    [{ strasse: null, zusatz: 'Hinterhaus', plz: null, ort: 'Dorf' }, 'Hinterhaus · Dorf'],
    [none, ''],
  ])('%j has the address line "%s"', (address, line) => {
    expect(addressLine(address)).toBe(line);
  });

  test('the delete question quotes the name with a low and a straight quote', () => {
    expect(deleteQuestion('Zweithof')).toBe(
      'Betrieb „Zweithof" wirklich löschen? Nur möglich ohne zugeordnete Schläge, Flächen und Vertragspartner.',
    );
  });

  test('the save request trims every text and sends empty ones as null', () => {
    const form: BetriebForm = {
      name: '  Zweithof  ',
      strasse: ' Hofweg 3 ',
      zusatz: '   ',
      plz: '',
      ort: 'Dorf',
      defaultRegion: 'BB',
    };
    expect(saveInputFromForm('betrieb-2', form)).toEqual({
      id: 'betrieb-2',
      name: 'Zweithof',
      defaultRegion: 'BB',
      strasse: 'Hofweg 3',
      plz: null,
      ort: 'Dorf',
      zusatz: null,
    });
  });

  test('no region is sent as null; a name of blanks is sent empty for the back end to refuse', () => {
    const input = saveInputFromForm('betrieb-2', { ...formFromBetrieb(farm()), name: '   ', defaultRegion: '' });
    expect(input.defaultRegion).toBeNull();
    expect(input.name).toBe('');
  });

  test('a farm fills the form with empty texts for missing values', () => {
    expect(formFromBetrieb(farm())).toEqual({
      name: 'Zweithof',
      strasse: '',
      zusatz: '',
      plz: '',
      ort: 'Dorf',
      defaultRegion: 'MV',
    });
  });

  test('the regions are the 16 state codes, sorted by their German names', () => {
    expect(REGION_OPTIONS.map((r) => r.id).sort()).toEqual([
      'BB',
      'BE',
      'BW',
      'BY',
      'HB',
      'HE',
      'HH',
      'MV',
      'NI',
      'NW',
      'RP',
      'SH',
      'SL',
      'SN',
      'ST',
      'TH',
    ]);
    const labels = REGION_OPTIONS.map((r) => r.label);
    expect([...labels].sort((a, b) => a.localeCompare(b, 'de'))).toEqual(labels);
  });
});

function farm() {
  return {
    id: 'betrieb-2',
    name: 'Zweithof',
    flaecheHa: 0,
    eigentumFlaecheHa: 0,
    defaultRegion: 'MV',
    strasse: null,
    plz: null,
    ort: 'Dorf',
    zusatz: null,
    isActive: false,
  };
}
