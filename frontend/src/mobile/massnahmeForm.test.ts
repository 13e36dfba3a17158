import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  artInfo,
  buildMassnahmeInput,
  initialFormValues,
  isOwnMassnahme,
  type MassnahmeFormValues,
} from './massnahmeForm';
import { parseNumber as parseFormNumber } from '../shared/massnahmeVocabulary';
import type { MobileMassnahme } from './types';

const target = { schlagId: 'schlag-1', jahr: 2025, massnahmeId: null };

function measure(overrides: Partial<MobileMassnahme>): MobileMassnahme {
  return {
    id: 'massnahme-1',
    art: 'PFLANZENSCHUTZ',
    datum: '2025-05-02',
    bezeichnung: 'Herbizid',
    duengerArt: null,
    mengeProHa: 1.25,
    mengeEinheit: 'kg/ha',
    stickstoffGesamtKgHa: null,
    phosphorKgHa: null,
    verfuegbarerStickstoffKgHa: null,
    notizen: null,
    wirkstoff: 'Wirkstoff A',
    zulassungsnummer: '00A123-00',
    bbchStadium: '12-14',
    indikation: 'Unkraut',
    wartezeitTage: 28,
    anwender: 'Hans',
    ertragDtHa: null,
    createdDeviceId: 'device-phone',
    ...overrides,
  };
}

describe('starting values', () => {
  afterEach(() => {
    vi.unstubAllEnvs();
  });

  it('dates a new measure today on the local calendar, not in UTC', () => {
    vi.stubEnv('TZ', 'Europe/Berlin');
    // 00:30 in Berlin is still 22:30 of the previous day in UTC.
    const values = initialFormValues(null, new Date('2025-06-01T22:30:00Z'));
    expect(values.datum).toBe('2025-06-02');
    expect(values.art).toBe('DUENGUNG');
    expect(values.duengerArt).toBe('ORGANISCH');
    expect(values.duengungEinheit).toBe('m³/ha');
    expect(values.psmEinheit).toBe('l/ha');
  });

  it("takes an edited measure's values, its amount and unit under its own kind", () => {
    const values = initialFormValues(measure({}));
    expect(values).toMatchObject({
      art: 'PFLANZENSCHUTZ',
      datum: '2025-05-02',
      psmMenge: '1.25',
      psmEinheit: 'kg/ha',
      duengungMenge: '',
      duengungEinheit: 'm³/ha',
      wartezeitTage: '28',
    });
  });
});

describe('the record a save sends', () => {
  const filled: MassnahmeFormValues = {
    ...initialFormValues(measure({})),
    stickstoffGesamt: '80',
    duengungMenge: '20',
    ertrag: '70',
    notizen: '',
  };

  it('sends null for every field the chosen kind does not show', () => {
    const input = buildMassnahmeInput({ ...filled, art: 'AUSSAAT' }, target);
    expect(input).toEqual({
      schlagId: 'schlag-1',
      jahr: 2025,
      massnahmeId: null,
      art: 'AUSSAAT',
      datum: '2025-05-02',
      bezeichnung: 'Herbizid',
      duengerArt: null,
      mengeProHa: null,
      mengeEinheit: null,
      stickstoffGesamtKgHa: null,
      phosphorKgHa: null,
      verfuegbarerStickstoffKgHa: null,
      notizen: null,
      wirkstoff: null,
      zulassungsnummer: null,
      bbchStadium: null,
      indikation: null,
      wartezeitTage: null,
      anwender: null,
      ertragDtHa: null,
    });
    // The record's own key order, which the back end's array form relies on.
    expect(Object.keys(input)[3]).toBe('art');
    expect(Object.keys(input).at(-1)).toBe('ertragDtHa');
  });

  it('takes amount and unit from the fields of the chosen kind', () => {
    expect(buildMassnahmeInput(filled, target)).toMatchObject({
      mengeProHa: 1.25,
      mengeEinheit: 'kg/ha',
      wirkstoff: 'Wirkstoff A',
      wartezeitTage: 28,
      stickstoffGesamtKgHa: null,
    });
    expect(buildMassnahmeInput({ ...filled, art: 'DUENGUNG' }, target)).toMatchObject({
      duengerArt: 'ORGANISCH',
      mengeProHa: 20,
      mengeEinheit: 'm³/ha',
      stickstoffGesamtKgHa: 80,
      wirkstoff: null,
    });
    expect(buildMassnahmeInput({ ...filled, art: 'ERNTE' }, target)).toMatchObject({
      ertragDtHa: 70,
      mengeProHa: null,
    });
  });

  it('reads numbers from the trimmed entry and cuts the waiting time towards zero', () => {
    const cases: [string, number | null][] = [
      ['', null],
      ['   ', null],
      [' 12.5 ', 12.5],
      ['12,5', null],
      ['abc', null],
      ['Infinity', null],
      ['1e3', 1000],
    ];
    for (const [typed, expected] of cases) expect(parseFormNumber(typed), typed).toBe(expected);
    const wartezeit = (typed: string) => buildMassnahmeInput({ ...filled, wartezeitTage: typed }, target).wartezeitTage;
    expect(wartezeit('7.9')).toBe(7);
    expect(wartezeit('-2.5')).toBe(-2);
    expect(wartezeit('')).toBeNull();
  });

  it('keeps the edited measure id and sends date and name as entered', () => {
    const input = buildMassnahmeInput(
      { ...filled, datum: '2025-05-03', bezeichnung: ' Nachbehandlung ' },
      {
        ...target,
        massnahmeId: 'massnahme-1',
      },
    );
    expect(input).toMatchObject({ massnahmeId: 'massnahme-1', datum: '2025-05-03', bezeichnung: ' Nachbehandlung ' });
  });
});

describe('ownership and kinds', () => {
  it('opens only measures recorded on this device', () => {
    const cases: [string | null, string | null | undefined, boolean][] = [
      ['device-phone', 'device-phone', true],
      ['device-desktop', 'device-phone', false],
      [null, 'device-phone', false],
      [null, null, false],
      ['device-phone', undefined, false],
    ];
    for (const [createdDeviceId, deviceId, own] of cases) {
      expect(isOwnMassnahme({ createdDeviceId }, deviceId), `${createdDeviceId} / ${deviceId}`).toBe(own);
    }
  });

  it('shows an unknown kind by its raw value with the gray badge', () => {
    expect(artInfo('ERNTE').label).toBe('Ernte');
    expect(artInfo('MULCHEN')).toEqual({ label: 'MULCHEN', badgeClass: artInfo('SONSTIGES').badgeClass });
  });
});
