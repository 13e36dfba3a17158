// The record card's forms, displays and fertilising check.
import { QueryObserver, type QueryFunctionContext } from '@tanstack/react-query';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { queries } from '../../api/queries';
import type { DuengungBookingPreview, KarteiBodenprobe, PreviewDuengungBookingInput } from '../../api/types';
import { createQueryClient } from '../../shared/query';
import { kartei, massnahme, naehrstoff, saldo } from '../testFixtures';
import { dateRefusalTo, isDateRefusal } from './write';
import {
  bookingPreviewInput,
  checkAllowsSave,
  checkFigures,
  bookingCheckState,
  clearsAcknowledgement,
  createPause,
} from './bookingCheck';
import {
  abschlagText,
  dbeKulturText,
  headerCropLine,
  karteiWarnings,
  latestNminProbe,
  massnahmeLine,
  nachNminText,
  organicLine,
  saldoNotes,
  saldoRows,
} from './display';
import {
  bodenprobeInput,
  duengebedarfFormFrom,
  duengebedarfInput,
  massnahmeFields,
  massnahmeFormFrom,
  massnahmeInput,
  newBodenprobeForm,
  withBodenprobeArt,
  newMassnahmeForm,
  rebaseForm,
  schlagJahrFormFrom,
  schlagJahrInput,
  type MassnahmeForm,
} from './forms';

describe('crop form', () => {
  test('sends the stored yield unchanged, empty texts as null and the two marks', () => {
    const card = kartei({ ertragDtHa: 78.5, kultur: 'Winterweizen', sorte: 'Tybalt', nitratbelastet: true });
    const form = { ...schlagJahrFormFrom(card), sorte: '', vorfrucht: 'Raps', eutrophiert: true };
    expect(schlagJahrInput(card, form)).toEqual({
      schlagId: 'schlag-1',
      jahr: 2024,
      kultur: 'Winterweizen',
      eppoCode: null,
      sorte: null,
      vorfrucht: 'Raps',
      aussaatDatum: null,
      ernteDatum: null,
      ertragDtHa: 78.5,
      zwischenfrucht: null,
      zwischenfruchtBis: null,
      notizen: null,
      nitratbelastet: true,
      eutrophiert: true,
    });
  });
});

describe('fertiliser-need form', () => {
  const bedarf = {
    id: 'duengebedarf-1',
    kultur: 'Winterweizen',
    zielertragDtHa: 80,
    stickstoffBedarfKgHa: 180,
    phosphorBedarfKgHa: null,
    ermitteltAm: '2024-02-01',
    methodeQuelle: 'DüV-Rechner',
    nminKgHa: 35,
  };

  test("starts from the assessment, else from the year's crop", () => {
    expect(duengebedarfFormFrom(kartei({ duengebedarf: bedarf }))).toMatchObject({
      kultur: 'Winterweizen',
      stickstoffBedarf: '180',
      phosphorBedarf: '',
      nmin: '35',
    });
    expect(duengebedarfFormFrom(kartei({ kultur: 'Raps' }))).toMatchObject({ kultur: 'Raps', stickstoffBedarf: '' });
  });

  test.each(['', '   ', 'viel'])('an N need of %j stops the send with "N-Bedarf fehlt"', (text) => {
    const form = { ...duengebedarfFormFrom(kartei()), stickstoffBedarf: text, ermitteltAm: '2024-02-01' };
    expect(duengebedarfInput(kartei(), form)).toEqual({ error: 'N-Bedarf fehlt' });
  });

  test("an empty crop falls back to the year's crop, an empty method goes as null", () => {
    const form = {
      ...duengebedarfFormFrom(kartei()),
      kultur: '',
      stickstoffBedarf: ' 150.5 ',
      ermitteltAm: '2024-02-01',
    };
    expect(duengebedarfInput(kartei({ kultur: 'Raps' }), form)).toEqual({
      input: {
        schlagId: 'schlag-1',
        jahr: 2024,
        kultur: 'Raps',
        zielertragDtHa: null,
        stickstoffBedarfKgHa: 150.5,
        phosphorBedarfKgHa: null,
        ermitteltAm: '2024-02-01',
        methodeQuelle: null,
        nminKgHa: null,
      },
    });
  });
});

describe('a fresh card under a form with unsaved input', () => {
  test('typed values stay, values still as the old card gave them follow the fresh card', () => {
    // The crop was saved as Mais while the need form held a typed N need.
    const before = kartei({ kultur: 'Winterweizen' });
    const after = kartei({ kultur: 'Mais', sorte: 'Amaroc' });
    const typed = { ...duengebedarfFormFrom(before), stickstoffBedarf: '180', ermitteltAm: '2024-02-20' };
    expect(rebaseForm(typed, duengebedarfFormFrom(before), duengebedarfFormFrom(after))).toEqual({
      ...duengebedarfFormFrom(after), // kultur 'Mais'
      stickstoffBedarf: '180',
      ermitteltAm: '2024-02-20',
    });
  });

  test('a typed value wins over a changed stored one; check boxes count like texts', () => {
    const before = kartei({ sorte: 'Tybalt' });
    const after = kartei({ sorte: 'Fenomen', nitratbelastet: true });
    const typed = { ...schlagJahrFormFrom(before), sorte: 'RGT Reform', eutrophiert: true };
    const rebased = rebaseForm(typed, schlagJahrFormFrom(before), schlagJahrFormFrom(after));
    expect(rebased.sorte).toBe('RGT Reform');
    expect(rebased.eutrophiert).toBe(true);
    expect(rebased.nitratbelastet).toBe(true);
    expect(rebaseForm(schlagJahrFormFrom(before), schlagJahrFormFrom(before), schlagJahrFormFrom(after))).toEqual(
      schlagJahrFormFrom(after),
    );
  });
});

describe('soil-sample form', () => {
  test('a new sample starts with the unit and depth of its kind', () => {
    expect(newBodenprobeForm('NMIN')).toMatchObject({
      methode: 'PROBE',
      wertEinheit: 'kg/ha',
      tiefeBeschreibung: '0–90 cm',
    });
    expect(newBodenprobeForm('PHOSPHAT')).toMatchObject({ wertEinheit: 'mg/100g', tiefeBeschreibung: '' });
  });

  test('another kind keeps what both kinds have and proposes its own unit and depth where nothing else was typed', () => {
    const typed = {
      ...newBodenprobeForm('NMIN'),
      probeDatum: '2027-03-15',
      methode: 'RICHTWERT',
      wert: '42',
      labor: 'LUFA',
      berichtsnummer: 'B-7',
      notizen: 'Senke',
    };
    const shared = {
      probeDatum: '2027-03-15',
      methode: 'RICHTWERT',
      wert: '42',
      labor: 'LUFA',
      berichtsnummer: 'B-7',
      notizen: 'Senke',
    };
    const phosphat = withBodenprobeArt(typed, 'PHOSPHAT');
    expect(phosphat).toEqual({ ...newBodenprobeForm('PHOSPHAT'), ...shared });
    expect(withBodenprobeArt({ ...phosphat, pMethode: 'CAL', pKlasse: 'C' }, 'NMIN')).toEqual(typed);
    // A unit or depth typed by hand is the user's, not the kind's proposal.
    expect(
      withBodenprobeArt({ ...typed, wertEinheit: 'mg/kg', tiefeBeschreibung: '0–60 cm' }, 'PHOSPHAT'),
    ).toMatchObject({
      wertEinheit: 'mg/kg',
      tiefeBeschreibung: '0–60 cm',
    });
  });

  test('an empty or non-numeric value stops the send; the P fields go only with a phosphate sample', () => {
    const nmin = { ...newBodenprobeForm('NMIN'), probeDatum: '2024-02-10', pMethode: 'CAL' };
    expect(bodenprobeInput(kartei(), null, nmin)).toEqual({ error: 'Wert fehlt' });
    expect(bodenprobeInput(kartei(), null, { ...nmin, wert: 'x' })).toEqual({ error: 'Wert fehlt' });
    const sent = bodenprobeInput(kartei(), 'bodenprobe-1', { ...nmin, wert: '42' });
    expect(sent).toMatchObject({ input: { bodenprobeId: 'bodenprobe-1', wert: 42, pMethode: null, labor: null } });
    const phosphat = {
      ...newBodenprobeForm('PHOSPHAT'),
      probeDatum: '2024-02-10',
      wert: '12.5',
      pMethode: 'CAL',
      pKlasse: 'C',
    };
    expect(bodenprobeInput(kartei(), null, phosphat)).toMatchObject({
      input: {
        art: 'PHOSPHAT',
        wert: 12.5,
        wertEinheit: 'mg/100g',
        pMethode: 'CAL',
        pKlasse: 'C',
        tiefeBeschreibung: null,
      },
    });
  });
});

describe('measure form', () => {
  const filled: MassnahmeForm = {
    ...newMassnahmeForm('2024-04-02'),
    bezeichnung: 'Pass',
    stickstoffGesamt: '60',
    verfuegbarerStickstoff: '30',
    phosphor: '20',
    duengerMenge: '25',
    wirkstoff: 'Glyphosat',
    zulassungsnummer: '024266-00',
    bbchStadium: '00',
    anwender: 'K. Schmidt',
    indikation: 'Quecke',
    wartezeitTage: '14.9',
    aufwandmenge: '3.5',
    ertrag: '82',
    notizen: 'trocken',
  };

  test.each([
    [
      'DUENGUNG',
      {
        duengerArt: 'ORGANISCH',
        stickstoffGesamtKgHa: 60,
        mengeProHa: 25,
        mengeEinheit: 'm³/ha',
        bbchStadium: null,
        ertragDtHa: null,
      },
    ],
    [
      'PFLANZENSCHUTZ',
      {
        duengerArt: null,
        stickstoffGesamtKgHa: null,
        mengeProHa: 3.5,
        mengeEinheit: 'l/ha',
        bbchStadium: '00',
        wartezeitTage: 14,
        ertragDtHa: null,
      },
    ],
    ['ERNTE', { duengerArt: null, mengeProHa: null, mengeEinheit: null, wirkstoff: null, ertragDtHa: 82 }],
    [
      'BODENBEARBEITUNG',
      { duengerArt: null, mengeProHa: null, phosphorKgHa: null, wartezeitTage: null, ertragDtHa: null },
    ],
  ])('%s sends only the fields it shows', (art, expected) => {
    const fields = massnahmeFields({ ...filled, art });
    expect(fields).toMatchObject({ art, datum: '2024-04-02', bezeichnung: 'Pass', notizen: 'trocken', ...expected });
  });

  test('the record carries all 20 keys, a new measure with a null id', () => {
    const input = massnahmeInput(kartei(), null, { ...filled, art: 'DUENGUNG' });
    expect(Object.keys(input)).toHaveLength(20);
    expect(input.massnahmeId).toBeNull();
    expect(massnahmeFields({ ...filled, art: 'PFLANZENSCHUTZ', wartezeitTage: '-2.5' }).wartezeitTage).toBe(-2);
  });

  test('an edited plant-protection measure keeps its amount and unit in its own fields', () => {
    const form = massnahmeFormFrom(
      massnahme({ art: 'PFLANZENSCHUTZ', mengeProHa: 2, mengeEinheit: 'kg/ha', duengerArt: null }),
    );
    expect(form).toMatchObject({
      aufwandmenge: '2',
      aufwandEinheit: 'kg/ha',
      duengerMenge: '',
      duengerEinheit: 'm³/ha',
    });
    expect(massnahmeFields(form)).toMatchObject({ mengeProHa: 2, mengeEinheit: 'kg/ha' });
  });
});

describe('card displays', () => {
  test.each([
    [
      { duengebedarfWarnung: { typ: 'fehlt' as const, anzahlDuengungen: 2 } },
      ['Düngung ohne vorherige Bedarfsermittlung (DüV §4) — 2 Einträge'],
    ],
    [
      { duengebedarfWarnung: { typ: 'fehlt' as const, anzahlDuengungen: 1 } },
      ['Düngung ohne vorherige Bedarfsermittlung (DüV §4) — 1 Eintrag'],
    ],
    [
      { duengebedarfWarnung: { typ: 'nach_duengung' as const, anzahlDuengungen: 1, ersteDuengung: '2024-03-05' } },
      ['Bedarfsermittlung liegt nach der ersten Düngung (05.03.2024)'],
    ],
    [
      { nminFehltWarnung: true, pProbeFaelligWarnung: true },
      [
        'Keine Nmin-Bestimmung für 2024 dokumentiert (DüV §4 Abs. 4) — vor erheblicher N-Düngung erforderlich auf Ackerland.',
        'P-Bodenprobe überfällig — letzte Bestimmung liegt mehr als 6 Jahre zurück (Schlag ≥ 1 ha).',
      ],
    ],
    [{}, []],
  ])('warnings %#', (change, expected) => {
    expect(karteiWarnings(kartei(change))).toEqual(expected);
  });

  test('the head line names the crop and the applied nutrients', () => {
    const card = kartei({
      kultur: null,
      duengungSummen: { ...kartei().duengungSummen, stickstoffKgHa: 28.5, phosphorKgHa: 8.2 },
    });
    expect(headerCropLine(card)).toBe('Keine Kultur · N: 28,5 kg/ha · P: 8,2 kg/ha');
  });

  test.each([
    [
      'open need',
      naehrstoff({ ermitteltKgHa: 150, geduengtKgHa: 100, offenKgHa: 50 }),
      'Ermittelt 150 kg/ha · Gedüngt 100 kg/ha · Offen 50 kg/ha',
      66.67,
      'green',
    ],
    [
      'exceeded',
      naehrstoff({ ermitteltKgHa: 100, geduengtKgHa: 150, ueberschritten: true }),
      'Ermittelt 100 kg/ha · Gedüngt 150 kg/ha · Offen überschritten',
      100,
      'red',
    ],
    ['no need', naehrstoff({ geduengtKgHa: 30 }), 'Ermittelt — · Gedüngt 30 kg/ha · Offen 0 kg/ha', 100, 'grey'],
    ['nothing at all', naehrstoff(), 'Ermittelt — · Gedüngt 0 kg/ha · Offen 0 kg/ha', 0, 'grey'],
  ])('nitrogen row: %s', (_, stickstoff, text, percent, tone) => {
    const [row] = saldoRows(saldo({ stickstoff }));
    expect(row.text).toBe(text);
    expect(row.percent).toBeCloseTo(percent, 1);
    expect(row.tone).toBe(tone);
  });

  test('the phosphorus row appears with a need or with applied phosphorus', () => {
    expect(saldoRows(saldo())).toHaveLength(1);
    expect(saldoRows(saldo({ phosphor: naehrstoff({ geduengtKgHa: 8 }) }))[1].label).toBe('Phosphor (P₂O₅)');
    expect(saldoRows(saldo({ phosphor: naehrstoff({ ermitteltKgHa: 60 }) }))).toHaveLength(2);
  });

  // The flags as the back end answers them for each figure.
  const farmAverage = 'maßgeblich ist der Betriebsdurchschnitt von 170 kg N/ha';
  test.each([
    [true, 152.9, false, false, 'Organischer N: 152,9 kg/ha von 170 kg/ha', 'plain'],
    [true, 153, false, true, 'Organischer N: 153 kg/ha von 170 kg/ha (nahe Grenze)', 'amber'],
    [true, 170, false, true, 'Organischer N: 170 kg/ha von 170 kg/ha (Grenze erreicht)', 'amber'],
    [true, 170.01, true, false, 'Organischer N: 170,01 kg/ha von 170 kg/ha (Grenze ausgeschöpft)', 'red'],
    [false, 170, false, false, `Organischer N: 170 kg/ha (zur Orientierung — ${farmAverage})`, 'plain'],
    [false, 200, false, false, `Organischer N: 200 kg/ha (zur Orientierung — ${farmAverage})`, 'plain'],
  ])(
    'organic line, nitrate-polluted %s, %d kg',
    (nitratbelastet, ausgebrachtKgHa, ausgeschoepft, warnung, text, tone) => {
      expect(organicLine({ ausgebrachtKgHa, grenzeKgHa: 170, ausgeschoepft, warnung }, nitratbelastet)).toEqual({
        text,
        tone,
      });
    },
  );

  test('a measure shows its total nitrogen only when it has one', () => {
    expect(massnahmeLine(massnahme({ stickstoffGesamtKgHa: 28.5 }))).toBe('20.03.2024 · N 28,5 kg/ha');
    expect(massnahmeLine(massnahme({ stickstoffGesamtKgHa: null }))).toBe('20.03.2024');
  });

  test('the Nmin take-over uses the latest Nmin sample up to the end of the year', () => {
    const probe = (id: string, art: string, probeDatum: string) => ({ id, art, probeDatum }) as KarteiBodenprobe;
    const samples = [
      probe('next-year', 'NMIN', '2025-01-15'),
      probe('phosphat', 'PHOSPHAT', '2024-11-01'),
      probe('spring', 'NMIN', '2024-02-20'),
      probe('old', 'NMIN', '2023-02-01'),
    ];
    expect(latestNminProbe(samples, 2024)?.id).toBe('spring');
    expect(latestNminProbe(samples, 2025)?.id).toBe('next-year');
    expect(latestNminProbe(samples, 2022)).toBeNull();
  });

  test('the need after Nmin shows beside the need as typed; the nitrate reduction only with its numbers', () => {
    expect(nachNminText(180, 40)).toBe('nach Nmin-Abzug: 140 kg N/ha');
    expect(nachNminText(180.5, 35.25)).toBe('nach Nmin-Abzug: 145,25 kg N/ha');
    expect(nachNminText(30, 50)).toBe('nach Nmin-Abzug: 0 kg N/ha');
    expect(nachNminText(180, null)).toBe('nach Nmin-Abzug: 180 kg N/ha');
    expect(nachNminText(null, 40)).toBeNull();
    expect(abschlagText(true, 180)).toBe(
      '§13a N-Abschlag (Anzeige): −36 kg/ha (20 % vom N-Bedarf im nitratbelasteten Gebiet)',
    );
    expect(abschlagText(false, 180)).toBeNull();
    expect(abschlagText(true, null)).toBeNull();
  });
});

describe('fertilising check', () => {
  const form = {
    ...newMassnahmeForm('2024-04-02'),
    stickstoffGesamt: '60',
    verfuegbarerStickstoff: '',
    phosphor: '20',
  };

  test("asks with the card's net N need, its P need and measures, leaving out the measure being edited", () => {
    const card = kartei({
      duengebedarf: {
        id: 'd',
        kultur: 'W',
        zielertragDtHa: null,
        stickstoffBedarfKgHa: 180,
        phosphorBedarfKgHa: 60,
        ermitteltAm: '2024-02-01',
        methodeQuelle: null,
        nminKgHa: 40,
      },
      duengeSaldo: saldo({
        stickstoff: naehrstoff({ ermitteltKgHa: 140 }),
        phosphor: naehrstoff({ ermitteltKgHa: 60 }),
      }),
      massnahmen: [massnahme({ id: 'a' }), massnahme({ id: 'b', art: 'AUSSAAT' })],
      nminFehltWarnung: true,
      nitratbelastet: true,
    });
    const input = bookingPreviewInput(card, form, 'a');
    expect(input).toMatchObject({
      stickstoffBedarfKgHa: 140,
      phosphorBedarfKgHa: 60,
      nminFehltWarnung: true,
      dbeVorhanden: true,
      nitratBelastet: true,
      entwurf: {
        art: 'DUENGUNG',
        datum: '2024-04-02',
        duengerArt: 'ORGANISCH',
        stickstoffGesamtKgHa: 60,
        verfuegbarerStickstoffKgHa: null,
        phosphorKgHa: 20,
      },
    });
    expect(input?.bestehendeMassnahmen.map((m) => m.art)).toEqual(['AUSSAAT']);
    expect(Object.keys(input!.bestehendeMassnahmen[0])).toEqual([
      'art',
      'datum',
      'duengerArt',
      'stickstoffGesamtKgHa',
      'phosphorKgHa',
      'verfuegbarerStickstoffKgHa',
    ]);
  });

  test("sends the field's size, which decides whether phosphate alone calls for an assessment", () => {
    expect(bookingPreviewInput(kartei({ groesseHa: 0.9 }), form, null)).toMatchObject({ groesseHa: 0.9 });
  });

  test('without an assessment both needs go as null; another kind asks nothing', () => {
    expect(bookingPreviewInput(kartei(), form, null)).toMatchObject({
      stickstoffBedarfKgHa: null,
      phosphorBedarfKgHa: null,
      dbeVorhanden: false,
    });
    expect(bookingPreviewInput(kartei(), { ...form, art: 'ERNTE' }, null)).toBeNull();
  });

  test.each<[keyof MassnahmeForm, string, boolean]>([
    ['art', 'PFLANZENSCHUTZ', true],
    ['datum', '2024-04-03', true],
    ['duengerArt', 'MINERALISCH', true],
    ['stickstoffGesamt', '61', true],
    ['verfuegbarerStickstoff', '5', true],
    ['phosphor', '21', true],
    ['bezeichnung', 'Gülle', false],
    ['duengerMenge', '30', false],
    ['duengerEinheit', 'l/ha', false],
    ['notizen', 'nass', false],
  ])('changing %s unticks the acknowledgement: %s', (key, value, clears) => {
    expect(clearsAcknowledgement(form, { ...form, [key]: value })).toBe(clears);
  });

  const preview = (messages: string[]): DuengungBookingPreview => ({
    saldoVorher: saldo({ stickstoff: naehrstoff({ ermitteltKgHa: 180, offenKgHa: 100 }) }),
    saldoNachher: saldo({ stickstoff: naehrstoff({ ermitteltKgHa: 180, offenKgHa: 40 }) }),
    warnings: messages.map((message) => ({ code: 'x', message })),
  });

  test.each([
    ['another kind', 'ERNTE', { preview: preview(['!']), pending: true }, false, true],
    ['a check still on its way', 'DUENGUNG', { preview: preview([]), pending: true }, true, false],
    ['a failed check', 'DUENGUNG', { preview: null, pending: false }, false, true],
    ['no hints', 'DUENGUNG', { preview: preview([]), pending: false }, false, true],
    ['hints, not acknowledged', 'DUENGUNG', { preview: preview(['!']), pending: false }, false, false],
    ['hints, acknowledged', 'DUENGUNG', { preview: preview(['!']), pending: false }, true, true],
  ])('saving with %s: %s', (_, art, check, acknowledged, allowed) => {
    expect(checkAllowsSave(art, check, acknowledged)).toBe(allowed);
  });

  test('the figures compare the open nitrogen before and after', () => {
    expect(checkFigures(preview([]), false)).toEqual({
      vorher: '100 kg/ha',
      nachher: '40 kg/ha',
      sinkt: true,
      status: { text: '40 kg/ha', tone: 'plain' },
      organisch: null,
    });
    const ohneDbe = { ...preview([]), saldoNachher: saldo({ dbeFehlt: true }) };
    expect(checkFigures(ohneDbe, false).status.text).toBe('DBE fehlt');
  });

  test('the organic nitrogen after the booking is worded as on the card', () => {
    const organisch = { ausgebrachtKgHa: 200, grenzeKgHa: 170, ausgeschoepft: false, warnung: false };
    const mitGuelle = { ...preview([]), saldoNachher: saldo({ organischerStickstoff: organisch }) };
    expect(checkFigures(mitGuelle, false).organisch?.text).toBe(
      'Organischer N: 200 kg/ha (zur Orientierung — maßgeblich ist der Betriebsdurchschnitt von 170 kg N/ha)',
    );
    const rot = { ...mitGuelle, saldoNachher: saldo({ organischerStickstoff: { ...organisch, ausgeschoepft: true } }) };
    expect(checkFigures(rot, true).organisch).toEqual({
      text: 'Organischer N: 200 kg/ha von 170 kg/ha (Grenze ausgeschöpft)',
      tone: 'red',
    });
  });
});

describe('the check of the latest input', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  test('a burst of changes makes one call with the last input, after the pause; a cancel makes none', async () => {
    vi.useFakeTimers();
    const call = vi.fn((input: number) => input * 10);
    const latest = createPause(120, call);
    latest.schedule(1);
    await vi.advanceTimersByTimeAsync(100);
    latest.schedule(2);
    await vi.advanceTimersByTimeAsync(100);
    latest.schedule(3);
    await vi.advanceTimersByTimeAsync(119);
    expect(call).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(call.mock.calls).toEqual([[3]]);
    expect(call.mock.results.map((r) => r.value)).toEqual([30]);

    latest.schedule(4);
    latest.cancel();
    await vi.advanceTimersByTimeAsync(500);
    expect(call).toHaveBeenCalledTimes(1);
  });

  /**
   * The form's check through the program's own client: the read of the
   * input asked, its command answered by the test. `show(text)` asks for
   * input `text`, as the form does once typing paused, and tells what the
   * form shows then.
   */
  function checkOnScreen() {
    const client = createQueryClient();
    const calls: { input: string; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
    const input = (text: string) => ({ text }) as unknown as PreviewDuengungBookingInput;
    const options = (text: string) => ({
      ...queries.duengungCheck(input(text)),
      queryFn: ({ queryKey }: QueryFunctionContext) =>
        new Promise<DuengungBookingPreview>((resolve, reject) =>
          calls.push({ input: (queryKey[2] as { text: string }).text, resolve: resolve as never, reject }),
        ),
    });
    const observer = new QueryObserver(client, options('') as never);
    const leave = observer.subscribe(() => {});
    let asked = '';
    return {
      calls,
      leave,
      ask(text: string) {
        asked = text;
        observer.setOptions(options(text) as never);
      },
      shown: () => bookingCheckState(asked, asked, observer.getCurrentResult() as never),
    };
  }

  const answered = () => new Promise((r) => setTimeout(r, 0));

  test('an answer that arrives after a newer input is asked is not shown; a failure shows none', async () => {
    const screen = checkOnScreen();
    screen.ask('old');
    await answered();
    screen.ask('new');
    await answered();
    expect(screen.calls.map((c) => c.input)).toEqual(['', 'old', 'new']);

    screen.calls[1].resolve('late answer');
    await answered();
    expect(screen.shown()).toEqual({ preview: null, pending: true });

    screen.calls[2].reject('Command failed');
    await answered();
    expect(screen.shown()).toEqual({ preview: null, pending: false });
    screen.leave();
  });

  test('the last answer stays in view while the newer input is checked, then gives way to its own', async () => {
    const screen = checkOnScreen();
    screen.ask('first');
    await answered();
    screen.calls[1].resolve('answer for first');
    await answered();
    expect(screen.shown()).toEqual({ preview: 'answer for first', pending: false });

    screen.ask('second');
    await answered();
    expect(screen.shown()).toEqual({ preview: 'answer for first', pending: true });
    screen.calls[2].resolve('answer for second');
    await answered();
    expect(screen.shown()).toEqual({ preview: 'answer for second', pending: false });
    screen.leave();
  });

  test.each<
    [
      string,
      string | null,
      string | null,
      { data: unknown; isFetching: boolean },
      { preview: unknown; pending: boolean },
    ]
  >([
    [
      'another kind of measure: no check',
      null,
      'a',
      { data: 'p', isFetching: false },
      { preview: null, pending: false },
    ],
    [
      'typed, not yet asked: the last answer, pending',
      'b',
      'a',
      { data: 'p', isFetching: false },
      { preview: 'p', pending: true },
    ],
    ['asked, on its way', 'a', 'a', { data: 'p', isFetching: true }, { preview: 'p', pending: true }],
    ['asked and answered', 'a', 'a', { data: 'q', isFetching: false }, { preview: 'q', pending: false }],
    ['asked and failed', 'a', 'a', { data: undefined, isFetching: false }, { preview: null, pending: false }],
    ['nothing asked yet', 'a', null, { data: undefined, isFetching: false }, { preview: null, pending: true }],
  ])('%s', (_, current, asked, read, expected) => {
    expect(bookingCheckState(current, asked, read as never)).toEqual(expected);
  });
});

describe('refusals said at the date field', () => {
  test.each([
    ['Datum liegt außerhalb des Erntejahres 2026.', true],
    ['Datum ungültig', true],
    ['Ermittlungsdatum ungültig', true],
    ['Probenahmedatum ungültig', true],
    ['Ungültiges Datum', true],
    ['Bezeichnung fehlt', false],
    ['Erntejahr 2026 ist abgeschlossen.', false],
    ['Datum liegt außerhalb des Erntejahres', false],
  ])('"%s" → %s', (text, atDate) => {
    expect(isDateRefusal(text)).toBe(atDate);
  });

  test('a date refusal goes to the field, each as a new one; any other stays with the card', () => {
    const shown: { text: string }[] = [];
    const atField = dateRefusalTo((r) => r && shown.push(r));
    expect(atField('Datum liegt außerhalb des Erntejahres 2026.')).toBe(true);
    expect(atField('Datum liegt außerhalb des Erntejahres 2026.')).toBe(true);
    expect(atField('Bezeichnung fehlt')).toBe(false);
    expect(shown.map((r) => r.text)).toEqual([
      'Datum liegt außerhalb des Erntejahres 2026.',
      'Datum liegt außerhalb des Erntejahres 2026.',
    ]);
    expect(shown[0]).not.toBe(shown[1]);
  });
});

describe("notes under the card's balance", () => {
  const dbe = (kultur: string) => ({
    id: 'd',
    kultur,
    zielertragDtHa: null,
    stickstoffBedarfKgHa: 200,
    phosphorBedarfKgHa: null,
    ermitteltAm: '2024-02-01',
    methodeQuelle: null,
    nminKgHa: 40,
  });

  test.each([
    ['Winterraps', 'Winterweizen', true, 'DBE für Winterraps, angebaut Winterweizen'],
    [' Winterraps ', 'Winterweizen', true, 'DBE für Winterraps, angebaut Winterweizen'],
    ['Winterweizen', 'Winterweizen', false, null],
    ['Winterraps', null, true, null],
    [null, 'Winterweizen', true, null],
  ])('assessed for %j, grown %j (another crop: %j)', (dbeKultur, kultur, abweichend, text) => {
    expect(dbeKulturText(dbeKultur, kultur, abweichend)).toBe(text);
  });

  test("the assessment's crop and grassland's need, each when it applies", () => {
    expect(
      saldoNotes(kartei({ duengebedarf: dbe('Winterraps'), kultur: 'Winterweizen', dbeKulturAbweichend: true })),
    ).toEqual(['DBE für Winterraps, angebaut Winterweizen']);
    expect(saldoNotes(kartei({ duengebedarf: dbe('Weide'), kultur: 'Weide', nurGruenland: true }))).toEqual([
      'Nmin wird auf Grünland nicht abgezogen',
    ]);
    expect(saldoNotes(kartei({ nurGruenland: true }))).toEqual([]);
    expect(saldoNotes(kartei())).toEqual([]);
  });
});
