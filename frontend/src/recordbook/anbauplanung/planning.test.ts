// The crop-planning screen's cells, bar, shares and the plan it sends.
import { describe, expect, test } from 'vitest';
import { formatShare } from '../../shared/format';
import { kartei } from '../testFixtures';
import {
  barPercent,
  cellLines,
  gloezStyle,
  planEditChanged,
  planEditFrom,
  planInput,
  thresholdLine,
} from './anbauplan';

describe('crop plan', () => {
  test.each([
    [
      { kultur: null, hauptkultur: null, zwischenfrucht: null },
      { main: '—', hauptkultur: null, zwischenfrucht: null },
    ],
    [
      { kultur: 'Silomais', hauptkultur: 'Mais', zwischenfrucht: null },
      { main: 'Silomais', hauptkultur: 'Hauptkultur: Mais', zwischenfrucht: null },
    ],
    [
      { kultur: 'Silomais', hauptkultur: 'Silomais', zwischenfrucht: null },
      { main: 'Silomais', hauptkultur: null, zwischenfrucht: null },
    ],
    [
      { kultur: ' Weizen ', hauptkultur: 'Weizen', zwischenfrucht: null },
      { main: ' Weizen ', hauptkultur: null, zwischenfrucht: null },
    ],
    [
      { kultur: null, hauptkultur: null, zwischenfrucht: 'Senf' },
      { main: '—', hauptkultur: null, zwischenfrucht: 'ZF: Senf' },
    ],
  ])('cell %#', (entry, lines) => {
    expect(cellLines(entry)).toEqual(lines);
  });

  test.each([
    [0.333, '33 %'],
    [0.3, '30 %'],
    [1 / 3, '33 %'],
    [0.6666666666666666, '67 %'],
    [1, '100 %'],
    [null, '—'],
  ])('share %s shows as %s', (value, text) => {
    expect(formatShare(value)).toBe(text);
  });

  test('the status bar never passes its full width', () => {
    expect(barPercent(0.25)).toBe(25);
    expect(barPercent(1.7)).toBe(100);
    expect(barPercent(Number.NaN)).toBe(0);
  });

  test('texts of the status section', () => {
    expect(thresholdLine(0.3333333333333333)).toBe(
      'GLÖZ 7 (GAPKondV §18): auf ≥ 33 % der Ackerfläche jährlicher Wechsel der Hauptkultur oder Zwischenfrucht.',
    );
    expect(gloezStyle('verstoss')).toEqual({ label: 'GLÖZ-7-Verstoß', colour: 'red' });
    expect(gloezStyle('ok').label).toBe('Fruchtwechsel erfüllt');
  });

  test('saving a plan sends the three planned values trimmed and every kept value unchanged', () => {
    const card = kartei({
      kultur: 'Raps',
      eppoCode: 'BRSNN',
      sorte: 'Avatar',
      vorfrucht: 'Weizen',
      aussaatDatum: '2025-08-20',
      ernteDatum: '2026-07-10',
      ertragDtHa: 41.5,
      schlagJahrNotizen: 'Notiz',
      nitratbelastet: true,
      eutrophiert: true,
      zwischenfrucht: 'Phacelia',
    });
    const edit = {
      ...planEditFrom(card, 'Nordfeld', 2026),
      kultur: ' Winterweizen ',
      zwischenfrucht: '  ',
      zwischenfruchtBis: '',
    };
    expect(planInput(edit)).toEqual({
      schlagId: 'schlag-1',
      jahr: 2026,
      kultur: 'Winterweizen',
      eppoCode: 'BRSNN',
      sorte: 'Avatar',
      vorfrucht: 'Weizen',
      aussaatDatum: '2025-08-20',
      ernteDatum: '2026-07-10',
      ertragDtHa: 41.5,
      zwischenfrucht: null,
      zwischenfruchtBis: null,
      notizen: 'Notiz',
      nitratbelastet: true,
      eutrophiert: true,
    });
  });

  test('an edit holds typed input while one of its three values differs from where it started', () => {
    const start = planEditFrom(kartei({ kultur: 'Raps', zwischenfrucht: null }), 'Nordfeld', 2026);
    expect(planEditChanged(start, start)).toBe(false);
    expect(planEditChanged({ ...start, kultur: 'Raps ' }, start)).toBe(true);
    expect(planEditChanged({ ...start, zwischenfrucht: 'Senf' }, start)).toBe(true);
    expect(planEditChanged({ ...start, zwischenfruchtBis: '2026-10-01' }, start)).toBe(true);
    expect(planEditChanged({ ...start, kultur: 'Raps', schlagName: 'anders' }, start)).toBe(false);
  });
});
