// The dashboard's and the balance cards' display rules.
import { describe, expect, test } from 'vitest';
import type { CockpitCompliance } from '../../api/types';
import { BILANZ_STATUS_STYLES, bezugsflaecheText, bilanzStatusStyle, formatGrenzwert, organicBarWidth } from './bilanz';
import {
  anbauRows,
  cockpitMetaLine,
  massnahmeArtLabel,
  massnahmeDetailLine,
  moreCropsLine,
  nutrientBarWidth,
  progressValue,
  sharePercent,
  todoHeading,
  todoRows,
} from './cockpit';

describe('cockpit meta line', () => {
  const cockpit = { betriebName: 'Musterhof', jahr: 2025, schlagCount: 3, gesamtHa: 42.1 };

  test('with the area figures it reads as the full line', () => {
    expect(cockpitMetaLine(cockpit, { flaechenCount: 7, bewirtschafteteFlaecheHa: 40, bioFlaecheHa: 0 })).toBe(
      'Musterhof · Erntejahr 2025 · 3 Schläge · 42,10 ha · 7 Flächen · Bewirtschaftet 40,00 ha · Bio 0,00 ha',
    );
  });

  test('without area figures it stops after the field area', () => {
    expect(cockpitMetaLine(cockpit, null)).toBe('Musterhof · Erntejahr 2025 · 3 Schläge · 42,10 ha');
  });

  test.each([
    [0, 0, 'Leerhof · Erntejahr 2025 · 0 Schläge · 0,00 ha · 0 Flächen · Bewirtschaftet 0,00 ha · Bio 0,00 ha'],
    [1, 1, 'Leerhof · Erntejahr 2025 · 1 Schlag · 0,00 ha · 1 Fläche · Bewirtschaftet 0,00 ha · Bio 0,00 ha'],
  ])('%i field(s) and %i parcel(s) take the right number of the nouns', (fields, parcels, line) => {
    expect(
      cockpitMetaLine(
        { betriebName: 'Leerhof', jahr: 2025, schlagCount: fields, gesamtHa: 0 },
        { flaechenCount: parcels, bewirtschafteteFlaecheHa: 0, bioFlaecheHa: 0 },
      ),
    ).toBe(line);
  });
});

describe('to-do rows', () => {
  const none: CockpitCompliance = {
    schlaegeOhneDbe: 0,
    schlaegeOhneNmin: 0,
    schlaegePProbeFaellig: 0,
    schlaegeBedarfUeberschritten: 0,
  };

  test('six rows in their order, each leading to its list', () => {
    const rows = todoRows(
      { schlaegeOhneDbe: 3, schlaegeOhneNmin: 1, schlaegePProbeFaellig: 4, schlaegeBedarfUeberschritten: 5 },
      { flaechenOhneSchlagCount: 2, schlaegeOhneFlaechenCount: 6 },
    );
    expect(rows.map((r) => [r.label, r.count, r.target.kind === 'filter' ? r.target.filter : r.target.kind])).toEqual([
      ['Flächen ohne Schlag', 2, 'flaechen-ohne-schlag'],
      ['Schläge ohne Flurstücke', 6, 'ohne-flurstuecke'],
      ['Schläge ohne DBE', 3, 'ohne-dbe'],
      ['Schläge ohne Nmin (Ackerland)', 1, 'ohne-nmin'],
      ['P-Probe überfällig', 4, 'p-probe-faellig'],
      ['Düngebedarf überschritten', 5, 'bedarf-ueberschritten'],
    ]);
    expect(todoHeading(rows)).toBe('Handlungsbedarf · 21 offen');
  });

  test('nothing open reads "alles erledigt"', () => {
    const rows = todoRows(none, { flaechenOhneSchlagCount: 0, schlaegeOhneFlaechenCount: 0 });
    expect(todoHeading(rows)).toBe('Handlungsbedarf · alles erledigt');
  });
});

describe('latest measures', () => {
  const base = { datum: '2025-03-20', schlagName: 'Nordweizen', art: 'DUENGUNG', mengeProHa: null, mengeEinheit: null };

  test.each([
    [{}, '20.03.2025 · Nordweizen · Düngung'],
    [{ mengeProHa: 25, mengeEinheit: 'm³/ha' }, '20.03.2025 · Nordweizen · Düngung · 25 m³/ha'],
    [{ mengeProHa: 150 }, '20.03.2025 · Nordweizen · Düngung · 150'],
    [{ mengeProHa: 0.75, mengeEinheit: 'l/ha' }, '20.03.2025 · Nordweizen · Düngung · 0,75 l/ha'],
    [{ mengeProHa: 1234.5678, mengeEinheit: 'kg/ha' }, '20.03.2025 · Nordweizen · Düngung · 1.234,5678 kg/ha'],
    [{ mengeProHa: 0, mengeEinheit: 'kg/ha' }, '20.03.2025 · Nordweizen · Düngung · 0 kg/ha'],
    [{ art: 'HACKEN' }, '20.03.2025 · Nordweizen · HACKEN'],
  ])('%j gives "%s"', (change, line) => {
    expect(massnahmeDetailLine({ ...base, ...change })).toBe(line);
  });

  test.each([
    ['AUSSAAT', 'Aussaat'],
    ['DUENGUNG', 'Düngung'],
    ['PFLANZENSCHUTZ', 'Pflanzenschutz'],
    ['BODENBEARBEITUNG', 'Bodenbearbeitung'],
    ['ERNTE', 'Ernte'],
    ['SONSTIGES', 'Sonstiges'],
    ['toString', 'toString'],
  ])('kind %s is labelled %s', (art, label) => {
    expect(massnahmeArtLabel(art)).toBe(label);
  });
});

describe('crop shares', () => {
  const crops = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ hauptkultur: `Kultur ${i + 1}`, flaecheHa: 10 - i, anteil: 1 / n }));

  test.each([
    [7, 5, 2, 'weitere 2 Kulturen'],
    [6, 5, 1, 'weitere 1 Kultur'],
    [5, 5, 0, null],
    [0, 0, 0, null],
  ])('%i crops show %i rows and %i more', (n, shown, more, line) => {
    const result = anbauRows(crops(n));
    expect(result.rows).toHaveLength(shown);
    expect(result.more).toBe(more);
    if (line) expect(moreCropsLine(result.more)).toBe(line);
  });

  test.each([
    [0.1249, 12],
    [0.125, 13],
    [0.145, 15],
    [0.005, 1],
    [1, 100],
    [0, 0],
    [Number.NaN, 0],
  ])('a share of %d is %i %%', (anteil, percent) => {
    expect(sharePercent(anteil)).toBe(percent);
  });

  test('a bar never passes the track for shares', () => {
    const [row] = anbauRows([{ hauptkultur: 'Mais', flaecheHa: 3, anteil: 1.3 }]).rows;
    expect(row.percent).toBe(130);
    expect(row.barWidth).toBe(100);
  });
});

describe('nutrient bars', () => {
  test.each([
    [{ ermitteltKg: 0, geduengtKg: 50 }, 100],
    [{ ermitteltKg: 0, geduengtKg: 0 }, 0],
    [{ ermitteltKg: -5, geduengtKg: 0 }, 0],
    [{ ermitteltKg: 200, geduengtKg: 50 }, 25],
    [{ ermitteltKg: 100, geduengtKg: 500 }, 120],
  ])('%j is %d %% wide', (posten, width) => {
    expect(nutrientBarWidth(posten)).toBe(width);
  });

  test('the announced value is rounded and capped at 100', () => {
    expect([progressValue(120), progressValue(33.4), progressValue(99.5), progressValue(-3)]).toEqual([
      100, 33, 100, 0,
    ]);
  });

  test.each([
    [204, 170, 120],
    [85, 170, 50],
    [50, 0, 0],
    [0, 170, 0],
  ])('organic N %d against the limit %d fills %d %%', (perHa, limit, width) => {
    expect(organicBarWidth({ organischerNKgProHa: perHa, grenzwertKgHa: limit })).toBe(width);
  });

  test('a balance over the limit: full bar, red badge, progress value 100', () => {
    const width = organicBarWidth({ organischerNKgProHa: 204, grenzwertKgHa: 170 });
    expect(progressValue(width)).toBe(100);
    expect(bilanzStatusStyle('ueberschritten').label).toBe('Grenzwert überschritten');
  });

  test('status labels, and an unknown status shown as itself', () => {
    expect(Object.values(BILANZ_STATUS_STYLES).map((s) => s.label)).toEqual([
      'Unter Grenzwert',
      'Nahe Grenzwert (>90 %)',
      'Grenzwert überschritten',
    ]);
    expect(bilanzStatusStyle('neu').label).toBe('neu');
    expect(bilanzStatusStyle('constructor').label).toBe('constructor');
  });

  test('the limit is the plain number', () => {
    expect([formatGrenzwert(170), formatGrenzwert(152.5), formatGrenzwert(null)]).toEqual(['170', '152.5', '—']);
  });
});

describe('the area the balance divides by', () => {
  test.each([
    [10, 'bezogen auf 10,00 ha landwirtschaftlich genutzte Fläche'],
    [1234.5, 'bezogen auf 1.234,50 ha landwirtschaftlich genutzte Fläche'],
    [0, 'bezogen auf 0,00 ha landwirtschaftlich genutzte Fläche'],
  ])('%d ha', (ha, text) => {
    expect(bezugsflaecheText({ landwirtschaftlicheFlaecheHa: ha })).toBe(text);
  });
});
