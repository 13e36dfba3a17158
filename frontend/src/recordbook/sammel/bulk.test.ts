// The bulk buttons, the fields a dialog receives, and the bulk dialogs' hints,
// rows, checks and reports.
import { describe, expect, test } from 'vitest';
import { newMassnahmeForm } from '../schlagkartei/forms';
import { listItem, naehrstoff, saldo } from '../testFixtures';
import {
  bulkButtons,
  bulkDuengebedarfInput,
  bulkDuengebedarfSuccess,
  bulkMassnahmeHints,
  bulkMassnahmeInput,
  bulkMassnahmeSuccess,
  clearsHintAcknowledgement,
  existingDbeHeading,
  fieldsToSave,
  hintLine,
  hintsHeading,
  initialDbeRow,
  plannedNutrients,
  selectedInListOrder,
  subtitle,
} from './bulkLogic';

const duengung = (change: Partial<ReturnType<typeof newMassnahmeForm>> = {}) => ({
  ...newMassnahmeForm('2024-04-02'),
  bezeichnung: 'Gülle',
  ...change,
});

describe('planned nutrients', () => {
  test.each([
    [{ verfuegbarerStickstoff: '60', stickstoffGesamt: '90' }, 60],
    [{ verfuegbarerStickstoff: '0', stickstoffGesamt: '90' }, 90],
    [{ verfuegbarerStickstoff: '', stickstoffGesamt: '' }, 0],
  ])('applied nitrogen of %j is %d', (change, n) => {
    expect(plannedNutrients(duengung(change)).n).toBe(n);
  });

  test.each([
    ['200 total / 120 available', { stickstoffGesamt: '200', verfuegbarerStickstoff: '120' }, 200, 120],
    ['only 90 available', { stickstoffGesamt: '', verfuegbarerStickstoff: '90' }, 90, 90],
    ['total 0 falls back to the available', { stickstoffGesamt: '0', verfuegbarerStickstoff: '90' }, 90, 90],
    ['nothing given', { stickstoffGesamt: '', verfuegbarerStickstoff: '' }, 0, 0],
  ])('organic nitrogen counts the total: %s', (_, change, organischN, n) => {
    const planned = plannedNutrients(duengung({ ...change, duengerArt: 'ORGANISCH' }));
    expect(planned.organischN).toBe(organischN);
    expect(planned.n).toBe(n);
  });

  test('only an organic fertiliser carries organic nitrogen', () => {
    expect(plannedNutrients(duengung({ stickstoffGesamt: '40', duengerArt: 'ORGANISCH_MINERALISCH' })).organischN).toBe(
      40,
    );
    expect(plannedNutrients(duengung({ stickstoffGesamt: '40', duengerArt: 'MINERALISCH' })).organischN).toBe(0);
  });
});

describe('bulk fertilising hints', () => {
  const need = (ermitteltKgHa: number, geduengtKgHa: number) => naehrstoff({ ermitteltKgHa, geduengtKgHa });
  const field = (stickstoff = naehrstoff(), extra = {}) => listItem({ duengeSaldo: saldo({ stickstoff }), ...extra });

  test.each([
    ['60 on 150 with 100 applied', need(150, 100), '60', ['Stickstoffbedarf würde überschritten']],
    ['50 on 150 with 100 applied', need(150, 100), '50', []],
    ['rounding noise within the tolerance', need(150, 100.0000005), '50', []],
    ['no assessed need', naehrstoff({ geduengtKgHa: 500 }), '60', []],
  ])('nitrogen: %s', (_, stickstoff, n, messages) => {
    const hints = bulkMassnahmeHints(
      [field(stickstoff)],
      duengung({ verfuegbarerStickstoff: n, duengerArt: 'MINERALISCH' }),
    );
    expect(hints.flatMap((h) => h.messages)).toEqual(messages);
  });

  // 60 kg organic N applied; the limit binds only a field in a nitrate-polluted
  // area, which may reach it but not go above it.
  test.each([
    ['polluted, up to exactly 170', true, '110', 'ORGANISCH', []],
    ['polluted, above 170', true, '110.01', 'ORGANISCH', ['Organische N-Grenze würde überschritten']],
    ['polluted, a mineral fertiliser', true, '200', 'MINERALISCH', []],
    ['not polluted: the farm average decides', false, '140', 'ORGANISCH', []],
  ])('the organic limit: %s', (_, nitratbelastet, stickstoffGesamt, duengerArt, messages) => {
    const field = listItem({
      nitratbelastet,
      duengeSaldo: saldo({
        organischerStickstoff: { ausgebrachtKgHa: 60, grenzeKgHa: 170, ausgeschoepft: false, warnung: false },
      }),
    });
    const hints = bulkMassnahmeHints([field], duengung({ stickstoffGesamt, duengerArt }));
    expect(hints.flatMap((h) => h.messages)).toEqual(messages);
  });

  test('the organic limit hint counts the total nitrogen, while the need hint counts the available', () => {
    const field = listItem({
      nitratbelastet: true,
      duengeSaldo: saldo({
        stickstoff: need(150, 30),
        organischerStickstoff: { ausgebrachtKgHa: 40, grenzeKgHa: 170, ausgeschoepft: false, warnung: false },
      }),
    });
    const slurry = (stickstoffGesamt: string) => duengung({ stickstoffGesamt, verfuegbarerStickstoff: '100' });
    expect(bulkMassnahmeHints([field], slurry('140'))[0].messages).toEqual(['Organische N-Grenze würde überschritten']);
    expect(bulkMassnahmeHints([field], slurry('130'))).toEqual([]);
  });

  test('messages come in their order, fields without any are left out, other kinds have none', () => {
    const everything = listItem({
      id: 's1',
      name: 'Nordfeld',
      dbeErmitteltAm: null,
      nminFehltWarnung: true,
      nitratbelastet: true,
      duengeSaldo: saldo({
        stickstoff: need(100, 90),
        phosphor: need(30, 25),
        organischerStickstoff: { ausgebrachtKgHa: 160, grenzeKgHa: 170, ausgeschoepft: false, warnung: true },
      }),
    });
    const clean = listItem({ id: 's2', name: 'Südfeld' });
    const form = duengung({ stickstoffGesamt: '20', phosphor: '10' });
    const hints = bulkMassnahmeHints([everything, clean], form);
    expect(hints.map(hintLine)).toEqual([
      'Nordfeld: Keine DBE (DüV §4) · Nmin nicht dokumentiert · Stickstoffbedarf würde überschritten · Phosphorbedarf würde überschritten · Organische N-Grenze würde überschritten',
    ]);
    expect(bulkMassnahmeHints([everything], { ...form, art: 'ERNTE' })).toEqual([]);
  });

  test.each([
    ['art', 'ERNTE', true],
    ['duengerArt', 'MINERALISCH', true],
    ['stickstoffGesamt', '1', true],
    ['verfuegbarerStickstoff', '1', true],
    ['phosphor', '1', true],
    ['datum', '2024-05-01', false],
    ['bezeichnung', 'Mist', false],
  ])('changing %s clears the tick: %s', (key, value, clears) => {
    const before = duengung();
    expect(clearsHintAcknowledgement(before, { ...before, [key]: value })).toBe(clears);
  });

  test('texts for one and for more fields', () => {
    expect(subtitle(1, 2024)).toBe('1 Schlag · 2024');
    expect(subtitle(3, 2024)).toBe('3 Schläge · 2024');
    expect(hintsHeading(1)).toBe('Hinweise für 1 Schlag:');
    expect(hintsHeading(2)).toBe('Hinweise für 2 Schläge:');
    expect(existingDbeHeading(1)).toBe('1 Schlag haben bereits eine DBE:');
    expect(existingDbeHeading(2)).toBe('2 Schläge haben bereits eine DBE:');
  });
});

describe('bulk measure record and report', () => {
  test('the fields in list order, the fertilising values, yield and notes always null', () => {
    const input = bulkMassnahmeInput(
      [listItem({ id: 'a' }), listItem({ id: 'b' })],
      2024,
      duengung({ stickstoffGesamt: '40', duengerMenge: '20', notizen: 'ignored', ertrag: '80' }),
    );
    expect(Object.keys(input)).toHaveLength(19);
    expect(input).toMatchObject({
      schlagIds: ['a', 'b'],
      jahr: 2024,
      art: 'DUENGUNG',
      duengerArt: 'ORGANISCH',
      stickstoffGesamtKgHa: 40,
      mengeProHa: 20,
      mengeEinheit: 'm³/ha',
      wirkstoff: null,
      ertragDtHa: null,
      notizen: null,
    });
  });

  test.each([
    [{ created: 3, warnings: [] }, '3 Maßnahmen angelegt.'],
    [
      { created: 3, warnings: ['Nordfeld: keine DBE dokumentiert', 'Süd: keine DBE dokumentiert'] },
      '3 Maßnahmen angelegt (2 Hinweise).',
    ],
  ])('success %#', (result, text) => {
    expect(bulkMassnahmeSuccess(result)).toBe(text);
  });
});

describe('bulk need assessment', () => {
  // The need as entered, and the balance's net need after an Nmin of 40.
  const withDbe = (id: string, n: number, p: number | null) =>
    listItem({
      id,
      name: id,
      dbeErmitteltAm: '2024-02-01',
      dbeStickstoffBedarfKgHa: n,
      nminKgHa: 30,
      duengeSaldo: saldo({
        stickstoff: naehrstoff({ ermitteltKgHa: n - 40 }),
        phosphor: naehrstoff({ ermitteltKgHa: p }),
      }),
    });
  const three = [
    withDbe('A', 180, 60),
    listItem({ id: 'B', name: 'B', dbeErmitteltAm: null, kultur: null }),
    withDbe('C', 150, null),
  ];

  test('two of three with an assessment: one row without overwriting, three with the needs as entered filled in', () => {
    expect(fieldsToSave(three, false).map((s) => s.id)).toEqual(['B']);
    const all = fieldsToSave(three, true);
    expect(all.map((s) => s.id)).toEqual(['A', 'B', 'C']);
    expect(all.map((s) => initialDbeRow(s, true))).toEqual([
      { kultur: 'Winterweizen', stickstoff: '180', phosphor: '60', nmin: '30' },
      { kultur: '', stickstoff: '', phosphor: '', nmin: '' },
      { kultur: 'Winterweizen', stickstoff: '150', phosphor: '', nmin: '30' },
    ]);
    expect(initialDbeRow(three[0], false)).toEqual({
      kultur: 'Winterweizen',
      stickstoff: '',
      phosphor: '',
      nmin: '30',
    });
  });

  const rows = {
    A: { kultur: ' Weizen ', stickstoff: '180', phosphor: '', nmin: '30' },
    B: { kultur: 'Raps', stickstoff: '160', phosphor: '55.5', nmin: '' },
  };
  const fields = [listItem({ id: 'A', name: 'Acker A' }), listItem({ id: 'B', name: 'Acker B' })];

  test.each([
    [
      'fewer than two',
      [fields[0]],
      rows,
      'Mindestens zwei Schläge ohne DBE erforderlich — oder „Bestehende überschreiben“ aktivieren.',
    ],
    ['no N', fields, { ...rows, B: { ...rows.B, stickstoff: '' } }, 'N-Bedarf fehlt (Acker B)'],
    [
      'N before crop on the same row',
      fields,
      { ...rows, A: { ...rows.A, kultur: ' ', stickstoff: 'x' } },
      'N-Bedarf fehlt (Acker A)',
    ],
    ['blank crop', fields, { ...rows, A: { ...rows.A, kultur: '  ' } }, 'Kultur fehlt (Acker A)'],
  ])('the send stops: %s', (_, toSave, values, error) => {
    expect(bulkDuengebedarfInput(toSave, values, 2024, '2024-02-01', '', false)).toEqual({ error });
  });

  test('the record: trimmed crop and method, parsed numbers, no target yield', () => {
    expect(bulkDuengebedarfInput(fields, rows, 2024, '2024-02-01', '  ', true)).toEqual({
      input: {
        jahr: 2024,
        ermitteltAm: '2024-02-01',
        methodeQuelle: null,
        overwriteExisting: true,
        rows: [
          {
            schlagId: 'A',
            kultur: 'Weizen',
            stickstoffBedarfKgHa: 180,
            phosphorBedarfKgHa: null,
            nminKgHa: 30,
            zielertragDtHa: null,
          },
          {
            schlagId: 'B',
            kultur: 'Raps',
            stickstoffBedarfKgHa: 160,
            phosphorBedarfKgHa: 55.5,
            nminKgHa: null,
            zielertragDtHa: null,
          },
        ],
      },
    });
  });

  test.each([
    [{ saved: 2, skipped: [] }, '2 Düngebedarfsermittlungen gespeichert.'],
    [
      { saved: 2, skipped: [{ schlagId: 'C', schlagName: 'C' }] },
      '2 Düngebedarfsermittlungen gespeichert, 1 übersprungen.',
    ],
  ])('success %#', (result, text) => {
    expect(bulkDuengebedarfSuccess(result)).toBe(text);
  });
});

describe('field-record list', () => {
  test.each([
    [0, false, { duengebedarf: false, massnahme: false }],
    [1, false, { duengebedarf: false, massnahme: true }],
    [2, false, { duengebedarf: true, massnahme: true }],
    [2, true, { duengebedarf: false, massnahme: false }],
  ])('%i selected, closed %s', (count, closed, buttons) => {
    expect(bulkButtons(count, closed)).toEqual(buttons);
  });

  test('a dialog receives the selected fields in list order, gone ones dropped', () => {
    const rows = [listItem({ id: 'a' }), listItem({ id: 'b' }), listItem({ id: 'c' })];
    expect(selectedInListOrder(rows, new Set(['c', 'gone', 'a'])).map((r) => r.id)).toEqual(['a', 'c']);
  });
});
