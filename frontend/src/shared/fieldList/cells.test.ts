// The cells of the field list.
import { describe, expect, test } from 'vitest';
import type { SchlagListItem } from '../../api/types';
import {
  ampel,
  dbeCell,
  flurstueckeCell,
  foldedNOffen,
  massnahmenCell,
  nOffenCell,
  nminCell,
  schlagBadges,
} from './cells';

const saldo = (stickstoff: Record<string, unknown> | null, dbeFehlt = false) =>
  ({ stickstoff, phosphor: null, dbeFehlt }) as unknown as SchlagListItem['duengeSaldo'];

describe('field list cells', () => {
  test.each([
    [
      'DBE missing wins over everything',
      saldo({ ermitteltKgHa: 180, offenKgHa: 20, ueberschritten: true }, true),
      'DBE fehlt',
      'red',
    ],
    ['exceeded nitrogen', saldo({ ermitteltKgHa: 180, offenKgHa: 0, ueberschritten: true }), 'N überschritten', 'red'],
    ['no need determined', saldo({ ermitteltKgHa: null, offenKgHa: 0, ueberschritten: false }), '—', 'grey'],
    ['no balance at all', null, '—', 'grey'],
    ['the open nitrogen', saldo({ ermitteltKgHa: 180, offenKgHa: 62.5, ueberschritten: false }), '62,5 kg/ha', 'plain'],
  ])('N offen: %s', (_, duengeSaldo, text, tone) => {
    expect(nOffenCell({ duengeSaldo })).toEqual({ text, tone });
  });

  // Under the status, where the column folds: only what the status does not say already.
  test.each([
    [
      "DBE missing is the red light's cause",
      saldo({ ermitteltKgHa: 180, offenKgHa: 20, ueberschritten: true }, true),
      null,
    ],
    ['exceeded nitrogen likewise', saldo({ ermitteltKgHa: 180, offenKgHa: 0, ueberschritten: true }), null],
    ['no need determined', saldo({ ermitteltKgHa: null, offenKgHa: 0, ueberschritten: false }), null],
    [
      'the open nitrogen',
      saldo({ ermitteltKgHa: 180, offenKgHa: 62.5, ueberschritten: false }),
      { text: '62,5 kg/ha', tone: 'plain' },
    ],
  ])('N offen folded: %s', (_, duengeSaldo, cell) => {
    expect(foldedNOffen({ duengeSaldo })).toEqual(cell);
  });

  test('measures, fertiliser need and Nmin', () => {
    expect(massnahmenCell({ massnahmenCount: 0, letzteMassnahmeDatum: null })).toEqual({ text: '0', tone: 'grey' });
    expect(massnahmenCell({ massnahmenCount: 3, letzteMassnahmeDatum: '2024-04-09' })).toEqual({
      text: '3 · 09.04.2024',
      tone: 'plain',
    });
    expect(dbeCell({ dbeErmitteltAm: null })).toEqual({ text: 'fehlt', tone: 'amber' });
    expect(dbeCell({ dbeErmitteltAm: '2024-02-01' }).text).toBe('01.02.2024');
    expect(nminCell({ nminFehltWarnung: true, nminProbeDatum: '2024-02-01' })).toEqual({
      text: 'fehlt',
      tone: 'amber',
    });
    expect(nminCell({ nminFehltWarnung: false, nminProbeDatum: '2024-02-01' }).text).toBe('01.02.2024');
    expect(nminCell({ nminFehltWarnung: false, nminProbeDatum: null })).toEqual({ text: '—', tone: 'grey' });
  });

  test.each([
    [0, 'Keine Flurstücke', 'amber'],
    [1, '1 Flurstück', 'grey'],
    [2, '2 Flurstücke', 'grey'],
  ])('%i parcels: %s', (count, text, tone) => {
    expect(flurstueckeCell(count)).toEqual({ text, tone });
  });

  test('the traffic light', () => {
    expect(ampel('gruen')).toMatchObject({ colour: 'emerald', text: 'Offener Bedarf' });
    expect(ampel('gelb')).toMatchObject({ colour: 'amber', text: 'Beachten' });
    expect(ampel('rot')).toMatchObject({ colour: 'red', text: 'Überschritten / DBE fehlt' });
  });

  const nutrient = (ueberschritten: boolean) => ({ ermitteltKgHa: 100, geduengtKgHa: 0, offenKgHa: 0, ueberschritten });
  const balance = ({ dbe = false, n = false, p = false, org = false } = {}) => ({
    dbeFehlt: dbe,
    stickstoff: nutrient(n),
    phosphor: nutrient(p),
    organischerStickstoff: { ausgebrachtKgHa: 0, grenzeKgHa: 170, ausgeschoepft: org, warnung: false },
  });
  test.each([
    ['the organic limit alone, with an assessment saved', balance({ org: true }), ['Organische N-Grenze ausgeschöpft']],
    ['the missing assessment', balance({ dbe: true }), ['DBE fehlt']],
    ['nitrogen exceeded', balance({ n: true }), ['N überschritten']],
    ['phosphorus exceeded', balance({ p: true }), ['P überschritten']],
    [
      'every cause, in that order',
      balance({ dbe: true, n: true, p: true, org: true }),
      ['DBE fehlt', 'N überschritten', 'P überschritten', 'Organische N-Grenze ausgeschöpft'],
    ],
    ['no flag set', balance(), ['Überschritten / DBE fehlt']],
    ['no balance', null, ['Überschritten / DBE fehlt']],
  ])('a red light names its cause: %s', (_, given, lines) => {
    expect(ampel('rot', given)).toEqual({ colour: 'red', text: lines.join(' · '), lines });
  });

  test('a light that is not red names no cause, whatever the flags', () => {
    expect(ampel('gelb', balance({ org: true })).text).toBe('Beachten');
  });

  test('badges: year marks, then protection marks carrying the note; a note alone shows nothing', () => {
    const none = {
      nitratbelastet: false,
      eutrophiert: false,
      gewaesserrandstreifenRelevant: false,
      gloezRelevant: false,
    };
    expect(schlagBadges({ ...none, schutzhinweis: 'FFH-Gebiet' })).toEqual([]);
    expect(
      schlagBadges({
        nitratbelastet: true,
        eutrophiert: true,
        gewaesserrandstreifenRelevant: true,
        gloezRelevant: true,
        schutzhinweis: 'FFH',
      }),
    ).toEqual([
      { text: 'Nitratbelastet', look: 'red' },
      { text: 'Eutrophiert', look: 'yellow' },
      { text: 'Gewässerrandstreifen', look: 'sky', title: 'FFH' },
      { text: 'Landschaftselement', look: 'emerald', title: 'FFH' },
    ]);
  });
});
