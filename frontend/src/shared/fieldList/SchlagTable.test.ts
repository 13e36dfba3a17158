// The year's field table as the two lists draw it: every cell under its own
// head, in the order the list passes, in the wide window and folded below it.
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, test, vi } from 'vitest';
import type { SchlagListItem } from '../../api/types';
import type { SchlagColumn } from './columns';
import { SchlagTable, type SchlagTableProps } from './SchlagTable';

const windowSize = vi.hoisted(() => ({ wide: true }));
vi.mock('../fold', async (original) => ({
  ...(await original<typeof import('../fold')>()),
  useWideWindow: () => windowSize.wide,
}));

const nordfeld = {
  id: 'nordfeld',
  name: 'Nordfeld',
  flaecheCount: 2,
  groesseHa: 12.5,
  kultur: 'Winterweizen',
  vorfrucht: 'Winterraps',
  massnahmenCount: 2,
  letzteMassnahmeDatum: '2026-03-10',
  dbeErmitteltAm: '2026-02-01',
  nminProbeDatum: '2026-02-15',
  nminFehltWarnung: false,
  nitratbelastet: false,
  eutrophiert: false,
  gewaesserrandstreifenRelevant: false,
  gloezRelevant: false,
  schutzhinweis: null,
  duengeSaldo: { dbeFehlt: false, stickstoff: { ermitteltKgHa: 180, offenKgHa: 62.5, ueberschritten: false } },
  complianceAmpel: 'gruen',
} as unknown as SchlagListItem;

const pager = { page: 1, totalPages: 1, totalItems: 1, pageSize: 25, onPage: () => {}, onPageSize: () => {} };

function draw(
  columns: readonly SchlagColumn[],
  wide: boolean,
  props: Partial<SchlagTableProps> = {},
  rows: readonly SchlagListItem[] = [nordfeld],
): string {
  windowSize.wide = wide;
  return renderToStaticMarkup(
    createElement(SchlagTable, {
      columns,
      view: { text: '', setSearch: () => {}, filtered: rows, pageItems: rows, pager },
      selection: new Set<string>(),
      onSelectionChange: () => {},
      actions: () => 'Öffnen',
      testIds: { search: 'search', table: 'table', selectAll: 'all', rowPrefix: 'row-' },
      ...props,
    }),
  );
}

const text = (html: string) =>
  html
    .replace(/<[^>]+>/g, ' ')
    .replace(/&#x27;/g, "'")
    .replace(/&amp;/g, '&')
    .replace(/\s+/g, ' ')
    .trim();

/** The table's rows, each as the texts of its cells; the head first. */
function readRows(html: string): { cells: string[]; spans: string[] }[] {
  const table = html.slice(html.indexOf('<table'), html.indexOf('</table>'));
  return [...table.matchAll(/<tr[^>]*>(.*?)<\/tr>/gs)].map(([, row]) => {
    const cells = [...row.matchAll(/<(th|td)([^>]*)>(.*?)<\/\1>/gs)];
    return {
      cells: cells.map(([, , , inner]) => text(inner)),
      spans: cells.map(([, , attributes]) => /colSpan="(\d+)"/i.exec(attributes)?.[1] ?? '1'),
    };
  });
}

const SCHLAEGE_ORDER: SchlagColumn[] = [
  'kultur',
  'vorfrucht',
  'massnahmen',
  'dbe',
  'nmin',
  'nOffen',
  'status',
  'groesse',
];
const KARTEI_ORDER: SchlagColumn[] = [
  'kultur',
  'vorfrucht',
  'massnahmen',
  'dbe',
  'nmin',
  'groesse',
  'nOffen',
  'status',
];

describe('the year field table', () => {
  // Each case: the head and the cell under it, from the name to the last column before the actions.
  test.each<[string, readonly SchlagColumn[], boolean, Partial<SchlagTableProps>, [string, string][]]>([
    [
      'the field list, wide',
      SCHLAEGE_ORDER,
      true,
      { cutCrops: true, parcelCounts: true },
      [
        ['Schlag', 'Nordfeld'],
        ['Kultur', 'Winterweizen'],
        ['Vorfrucht', 'Winterraps'],
        ['Maßnahmen', '2 · 10.03.2026'],
        ['DBE', '01.02.2026'],
        ['Nmin', '15.02.2026'],
        ['N offen', '62,5 kg/ha'],
        ['Status', 'Ampel: Offener Bedarf'],
        ['Größe', '12,50 ha 2 Flurstücke'],
      ],
    ],
    [
      'the field list, folded',
      SCHLAEGE_ORDER,
      false,
      { cutCrops: true, parcelCounts: true },
      [
        ['Schlag', 'Nordfeld 12,50 ha · 2 Flurstücke'],
        ['Kultur', 'Winterweizen Vorfrucht: Winterraps'],
        ['Maßnahmen', '2 · 10.03.2026'],
        ['DBE', '01.02.2026 Nmin 15.02.2026'],
        ['Status', 'Ampel: Offener Bedarf N offen 62,5 kg/ha'],
      ],
    ],
    [
      'the field-record list, wide',
      KARTEI_ORDER,
      true,
      { kulturHead: 'Kultur 2026' },
      [
        ['Schlag', 'Nordfeld'],
        ['Kultur 2026', 'Winterweizen'],
        ['Vorfrucht', 'Winterraps'],
        ['Maßnahmen', '2 · 10.03.2026'],
        ['DBE', '01.02.2026'],
        ['Nmin', '15.02.2026'],
        ['Größe', '12,50 ha'],
        ['N offen', '62,5 kg/ha'],
        ['Status', 'Ampel: Offener Bedarf'],
      ],
    ],
    [
      'the field-record list, folded',
      KARTEI_ORDER,
      false,
      { kulturHead: 'Kultur 2026' },
      [
        ['Schlag', 'Nordfeld 12,50 ha'],
        ['Kultur 2026', 'Winterweizen Vorfrucht: Winterraps'],
        ['Maßnahmen', '2 · 10.03.2026'],
        ['DBE', '01.02.2026 Nmin 15.02.2026'],
        ['Status', 'Ampel: Offener Bedarf N offen 62,5 kg/ha'],
      ],
    ],
    [
      // A value stands folded only where its column belongs to the list.
      'a list without area and Nmin, folded',
      ['status', 'dbe', 'kultur'],
      false,
      {},
      [
        ['Schlag', 'Nordfeld'],
        ['Status', 'Ampel: Offener Bedarf'],
        ['DBE', '01.02.2026'],
        ['Kultur', 'Winterweizen'],
      ],
    ],
  ])('%s', (_, columns, wide, props, expected) => {
    const [head, ...rows] = readRows(draw(columns, wide, props));
    // The selection box first, the actions last.
    expect(head.cells).toEqual(['', ...expected.map(([h]) => h), 'Aktionen']);
    expect(rows).toHaveLength(1);
    expect(rows[0].cells).toEqual(['', ...expected.map(([, cell]) => cell), 'Öffnen']);
  });

  test.each([true, false])('the line for no match spans the whole table (wide window: %s)', (wide) => {
    const [head, ...rows] = readRows(
      draw(SCHLAEGE_ORDER, wide, { noMatch: 'Keine Schläge entsprechen der Suche.' }, []),
    );
    expect(rows).toEqual([{ cells: ['Keine Schläge entsprechen der Suche.'], spans: [String(head.cells.length)] }]);
    // Without its line a list shows an empty table.
    expect(readRows(draw(SCHLAEGE_ORDER, wide, {}, []))).toHaveLength(1);
  });
});
