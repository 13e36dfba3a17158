// Paging, search, selection and sort: the pure rules behind every list.
import { describe, expect, test } from 'vitest';
import { PAGE_SIZE_ALL, clampPage, pageCount, pageList, paginate } from './pageWindow';
import { filterBySearch } from './search';
import { selectionState, toggleSelectAll, toggleSelected } from './selection';
import {
  OVERSCAN_ROWS,
  WINDOW_STEP,
  drawsAll,
  followView,
  grownWindow,
  keptRows,
  rowWindow,
  sameWindow,
  type RowWindow,
} from './rowWindow';
import { nextSort } from './sort';

const rows = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `r${i + 1}` }));

describe('paging', () => {
  test.each([
    [0, 25, 0],
    [1, 25, 1],
    [25, 25, 1],
    [26, 25, 2],
    [60, 25, 3],
    [60, PAGE_SIZE_ALL, 1],
    [0, PAGE_SIZE_ALL, 0],
  ])('%i items in pages of %i give %i pages', (items, size, pages) => {
    expect(pageCount(items, size)).toBe(pages);
  });

  test('the stored page is clamped into the pages that exist', () => {
    expect(clampPage(5, 3)).toBe(3);
    expect(clampPage(0, 3)).toBe(1);
    expect(clampPage(4, 0)).toBe(0);
  });

  test('a search that leaves fewer rows shows the last page that still exists', () => {
    const view = paginate(rows(30), 3, 25);
    expect(view.page).toBe(2);
    expect(view.pageItems.map((r) => r.id)).toEqual(['r26', 'r27', 'r28', 'r29', 'r30']);
  });

  test('"Alle" puts every row on one page; no rows give page 0 and nothing', () => {
    expect(paginate(rows(120), 4, PAGE_SIZE_ALL)).toMatchObject({ page: 1, totalPages: 1 });
    expect(paginate(rows(120), 4, PAGE_SIZE_ALL).pageItems).toHaveLength(120);
    expect(paginate([], 2, 25)).toEqual({ page: 0, totalPages: 0, pageItems: [] });
  });

  test.each<[number, number, (number | 'gap')[]]>([
    [5, 10, [1, 'gap', 4, 5, 6, 'gap', 10]],
    [3, 10, [1, 2, 3, 4, 'gap', 10]],
    [1, 10, [1, 2, 'gap', 10]],
    [10, 10, [1, 'gap', 9, 10]],
    [8, 10, [1, 'gap', 7, 8, 9, 10]],
    [4, 7, [1, 2, 3, 4, 5, 6, 7]],
    [1, 1, [1]],
    [0, 0, []],
  ])('page %i of %i shows %j', (current, total, expected) => {
    expect(pageList(current, total)).toEqual(expected);
  });
});

describe('search', () => {
  const items = [
    { name: 'Flurstück 675', gemarkung: 'PELKOW', nr: 675 },
    { name: 'Große Wiese', gemarkung: null, nr: 12 },
    { name: 'Acker am Weg', gemarkung: 'Dreetz', nr: null },
  ];

  test.each([
    ['', 3],
    ['   ', 3],
    ['pelkow', 1],
    ['  WIESE ', 1],
    ['675', 1],
    ['12', 1],
    ['e', 3],
    ['xyz', 0],
  ])('"%s" keeps %i rows', (text, count) => {
    expect(filterBySearch(items, ['name', 'gemarkung', 'nr'], text)).toHaveLength(count);
  });

  test('a missing field never matches, only the named fields are searched', () => {
    expect(filterBySearch(items, ['gemarkung'], 'null')).toEqual([]);
    expect(filterBySearch(items, ['gemarkung'], 'weg')).toEqual([]);
  });
});

describe('header checkbox', () => {
  const ids = rows(60).map((r) => r.id);

  test('selects all filtered rows (all pages), then clears them', () => {
    const all = toggleSelectAll(ids, new Set());
    expect(all.size).toBe(60);
    expect(selectionState(ids, all)).toEqual({ checked: true, indeterminate: false });
    expect(toggleSelectAll(ids, all).size).toBe(0);
  });

  test('some selected shows the indeterminate state and the next toggle adds the rest', () => {
    const some = new Set(['r1', 'r30']);
    expect(selectionState(ids, some)).toEqual({ checked: false, indeterminate: true });
    expect(toggleSelectAll(ids, some).size).toBe(60);
  });

  test('an empty list is never ticked; ids outside the filter stay selected', () => {
    expect(selectionState([], new Set(['x']))).toEqual({ checked: false, indeterminate: false });
    const outside = toggleSelectAll(['a', 'b'], new Set(['a', 'b', 'hidden']));
    expect([...outside]).toEqual(['hidden']);
    expect([...toggleSelected('a', new Set(['b']))].sort()).toEqual(['a', 'b']);
  });
});

describe('sort toggling', () => {
  test('the same key flips, another key starts ascending', () => {
    expect(nextSort(null, 'name')).toEqual({ key: 'name', direction: 'asc' });
    expect(nextSort({ key: 'name', direction: 'asc' }, 'name')).toEqual({ key: 'name', direction: 'desc' });
    expect(nextSort({ key: 'name', direction: 'desc' }, 'name')).toEqual({ key: 'name', direction: 'asc' });
    expect(nextSort({ key: 'name', direction: 'desc' }, 'groesse')).toEqual({ key: 'groesse', direction: 'asc' });
  });
});

describe('row window of long tables', () => {
  const total = (w: RowWindow, heights: number[]) =>
    w.before + heights.slice(w.start, w.end).reduce((a, b) => a + b, 0) + w.after;

  test.each([
    ['at the top', 0, 0],
    ['in the middle', 40_000, 800 - OVERSCAN_ROWS],
    ['at the bottom', 3000 * 50 - 900, 3000 - 18 - OVERSCAN_ROWS],
  ])('rows of equal height %s: the visible rows and their neighbours, spacers keep the full height', (_, top, from) => {
    const heights = Array.from({ length: 3000 }, () => 50);
    const w = rowWindow(heights, top, 900);
    expect(w.start).toBeLessThanOrEqual(Math.max(0, from));
    expect(w.start % WINDOW_STEP === 0 || w.start === 0).toBe(true);
    // every visible row is drawn
    const firstVisible = Math.floor(top / 50);
    const lastVisible = Math.min(2999, Math.floor((top + 900) / 50));
    expect(w.start).toBeLessThanOrEqual(firstVisible);
    expect(w.end).toBeGreaterThan(lastVisible);
    expect(w.end - w.start).toBeLessThanOrEqual(lastVisible - firstVisible + 1 + 2 * (OVERSCAN_ROWS + WINDOW_STEP));
    expect(total(w, heights)).toBe(3000 * 50);
  });

  test('rows of different heights and a view above the body start at the first row', () => {
    const heights = Array.from({ length: 500 }, (_, i) => (i % 3 === 0 ? 70 : 40));
    const w = rowWindow(heights, -300, 600);
    expect(w.start).toBe(0);
    expect(w.before).toBe(0);
    expect(total(w, heights)).toBe(heights.reduce((a, b) => a + b, 0));
  });

  test('a view below the last row still draws the last rows; no rows draw nothing', () => {
    const heights = Array.from({ length: 300 }, () => 30);
    const w = rowWindow(heights, 50_000, 600);
    expect(w.end).toBe(300);
    expect(w.after).toBe(0);
    expect(rowWindow([], 0, 600)).toEqual({ start: 0, end: 0, before: 0, after: 0 });
  });

  test('small scrolls keep the same window', () => {
    const heights = Array.from({ length: 3000 }, () => 50);
    expect(sameWindow(rowWindow(heights, 10_000, 900), rowWindow(heights, 10_000 + 20, 900))).toBe(true);
  });

  // A table may ask for a shorter reach and finer steps than the defaults.
  test.each([
    ['at the top', 0],
    ['in the middle', 40_000],
    ['two rows further', 40_100],
    ['at the bottom', 3000 * 50 - 900],
  ])('a reach of its own %s: edges on its steps, every visible row and no more than its reach drawn', (_, top) => {
    const reach = { overscan: 24, step: 32 };
    const heights = Array.from({ length: 3000 }, (_, i) => (i % 3 === 0 ? 62 : 45));
    const w = rowWindow(heights, top, 900, reach);
    const starts = heights.map((_, i) => heights.slice(0, i).reduce((a, b) => a + b, 0));
    const firstVisible = starts.findLastIndex((y) => y <= top);
    const lastVisible = starts.findLastIndex((y) => y < top + 900);
    expect(w.start).toBeLessThanOrEqual(firstVisible);
    expect(w.end).toBeGreaterThan(lastVisible);
    expect(w.start % reach.step).toBe(0);
    expect(w.end === heights.length || w.end % reach.step === 0).toBe(true);
    expect(w.end - w.start).toBeLessThanOrEqual(lastVisible - firstVisible + 1 + 2 * (reach.overscan + reach.step));
    expect(w.before).toBe(starts[w.start]);
    expect(total(w, heights)).toBe(heights.reduce((a, b) => a + b, 0));
  });

  const equal = Array.from({ length: 3000 }, () => 50);
  const span = (start: number, end: number) => ({ start, end, before: 0, after: 0 });

  test.each([
    ['a view inside the drawn rows keeps them', span(0, 256), rowWindow(equal, 2000, 900), [0, 256]],
    ['a view past their end adds the rows it needs', span(0, 256), rowWindow(equal, 10_000, 900), [0, 320]],
    ['a view before their start adds the rows above', span(640, 896), rowWindow(equal, 28_000, 900), [448, 896]],
    ['a jump far away draws the needed window alone', span(0, 256), rowWindow(equal, 100_000, 900), [1920, 2112]],
  ])('following the view: %s, the spacers keeping the full height', (_, drawn, needed, [start, end]) => {
    const w = followView(equal, drawn, needed);
    expect([w.start, w.end]).toEqual([start, end]);
    expect(total(w, equal)).toBe(3000 * 50);
  });

  test('idle steps draw the rows below the drawn ones, then those above, until every row is drawn', () => {
    const heights = Array.from({ length: 1000 }, (_, i) => (i % 4 === 0 ? 72 : 53));
    let w = rowWindow(heights, 20_000, 900);
    const start = w.start;
    expect(start).toBeGreaterThan(0);
    const seen: RowWindow[] = [];
    while (!drawsAll(w, heights.length)) {
      const next = grownWindow(heights, w, 48);
      // the drawn rows only ever grow, and never by more than one step
      expect(next.start).toBeLessThanOrEqual(w.start);
      expect(next.end).toBeGreaterThanOrEqual(w.end);
      expect(next.end - next.start - (w.end - w.start)).toBeLessThanOrEqual(48);
      expect(total(next, heights)).toBe(heights.reduce((a, b) => a + b, 0));
      seen.push(next);
      w = next;
    }
    const firstAbove = seen.findIndex((x) => x.start < start);
    expect(seen[firstAbove - 1].end).toBe(1000);
    expect(w).toEqual({ start: 0, end: 1000, before: 0, after: 0 });
  });

  const ids = (...n: number[]) => n.map((k) => `r${k}`);
  const tenRows = ids(0, 1, 2, 3, 4, 5, 6, 7, 8, 9);
  test.each([
    ['the same rows again', tenRows, { start: 2, end: 6 }],
    ['a narrower search in the same order', ids(0, 3, 5, 6, 9), { start: 1, end: 3 }],
    ['a search that keeps none of the drawn rows', ids(0, 1, 8, 9), { start: 2, end: 2 }],
    ['the same rows in another order', ids(9, 8, 7, 6, 5, 4, 3, 2, 1, 0), null],
    ['a row that was not there', ids(0, 2, 4, 10), null],
    ['more rows than before', ids(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), null],
  ])('drawn rows 2–5 of ten that stay drawn with %s', (_, newIds, kept) => {
    expect(keptRows(tenRows, { start: 2, end: 6 }, newIds)).toEqual(kept);
  });
});
