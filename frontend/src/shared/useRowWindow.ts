// The drawn window of a long table body (see rowWindow.ts): follows the
// scrolling box the table sits in and draws only the rows near the view, so
// that a list left alone, scrolled, sorted or searched builds no more rows
// than it shows; measures the rows it has drawn and keeps the column widths
// of the first drawing, so that columns do not jump while other rows come
// in. Tables up to WINDOW_FROM_ROWS rows draw every row.
import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { WINDOW_FROM_ROWS, drawsAll, rowWindow, sameWindow, type RowWindow, type WindowReach } from './rowWindow';

/** Height assumed for a row that has not been drawn yet, until rows have been measured. */
const FIRST_ESTIMATE = 53;

// The window reaches not far beyond the view, so that drawing, sorting and
// searching build only the rows near it; a scroll moves it by blocks of rows.
// Each move costs a layout of the whole table besides the rows it builds,
// so the blocks are not made smaller than this: moves of a few rows each
// frame scroll slower than fewer moves of more rows. The reach still covers
// several frames of a fast scroll.
const REACH: WindowReach = { overscan: 24, step: 32 };

const INITIAL: RowWindow = { start: 0, end: 40, before: 0, after: 0 };

function heightsOf(ids: readonly string[], known: ReadonlyMap<string, number>): number[] {
  let sum = 0;
  for (const h of known.values()) sum += h;
  const estimate = known.size > 0 ? sum / known.size : FIRST_ESTIMATE;
  return ids.map((id) => known.get(id) ?? estimate);
}

/** The rows' heights, worked out again only when the rows or a measured height changed. */
function useHeights(ids: readonly string[]) {
  const measured = useRef(new Map<string, number>());
  const cached = useRef<{ ids: readonly string[]; heights: number[] } | null>(null);
  const idsRef = useRef(ids);
  idsRef.current = ids;
  const heights = useCallback(() => {
    const now = idsRef.current;
    if (cached.current?.ids !== now) cached.current = { ids: now, heights: heightsOf(now, measured.current) };
    return cached.current.heights;
  }, []);
  const remeasured = useCallback(() => {
    cached.current = null;
  }, []);
  return { measured, heights, remeasured };
}

// The box the rows scroll in: the nearest ancestor that scrolls vertically.
// A table frame that only scrolls sideways also computes as overflow-y auto,
// but it grows with the table; so the first such box that is taller inside
// than outside, else the outermost one.
function scrollingBox(el: HTMLElement | null): HTMLElement | null {
  let outermost: HTMLElement | null = null;
  for (let node = el?.parentElement ?? null; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow !== 'auto' && overflow !== 'scroll') continue;
    if (node.scrollHeight > node.clientHeight + 1) return node;
    outermost = node;
  }
  return outermost;
}

export interface RowWindowState {
  /** false: every row is drawn and the rest does not apply */
  windowed: boolean;
  window: RowWindow;
  bodyRef: RefObject<HTMLTableSectionElement | null>;
  tableRef: RefObject<HTMLTableElement | null>;
  /** the header cells' widths once fixed, else null (the table lays itself out) */
  columnWidths: number[] | null;
}

export function useRowWindow(ids: readonly string[]): RowWindowState {
  const windowed = ids.length > WINDOW_FROM_ROWS;
  const bodyRef = useRef<HTMLTableSectionElement | null>(null);
  const tableRef = useRef<HTMLTableElement | null>(null);
  const { measured, heights, remeasured } = useHeights(ids);
  const view = useRef({ top: 0, height: window.innerHeight });
  // Finding the scrolling box reads every ancestor's computed style and
  // sizes, which costs a style and layout pass: it is found once and kept
  // while the body stays inside it.
  const boxRef = useRef<HTMLElement | null>(null);
  const scrollBox = useCallback(() => {
    const body = bodyRef.current;
    const kept = boxRef.current;
    if (kept && body && kept.isConnected && kept.contains(body)) return kept;
    boxRef.current = scrollingBox(body);
    return boxRef.current;
  }, []);
  // The drawn window with the rows it was made for.
  const [made, setMade] = useState<{ ids: readonly string[]; windowed: boolean; win: RowWindow }>(() => ({
    ids,
    windowed: false,
    win: INITIAL,
  }));
  const [columnWidths, setColumnWidths] = useState<number[] | null>(null);

  // Other rows (sorted, searched, filtered) get their window in this very
  // drawing, so that the old window's rows are never drawn from the new
  // list: the window of the last known view.
  let win = made.win;
  if (windowed && (made.ids !== ids || !made.windowed)) {
    win = rowWindow(heights(), view.current.top, view.current.height, REACH);
    setMade({ ids, windowed, win });
  } else if (!windowed && made.windowed) {
    setMade({ ids, windowed, win: INITIAL });
  }

  const setWin = useCallback((next: (current: RowWindow) => RowWindow) => {
    setMade((m) => {
      const w = next(m.win);
      return w === m.win ? m : { ...m, win: w };
    });
  }, []);
  // Where the view is, from the top of the body (kept for other rows to come).
  const measureView = useCallback(() => {
    const body = bodyRef.current;
    if (!body) return null;
    const box = scrollBox();
    const top = box ? box.getBoundingClientRect().top - body.getBoundingClientRect().top : 0;
    view.current = { top, height: box ? box.clientHeight : window.innerHeight };
    return view.current;
  }, [scrollBox]);

  // The window the view needs; rows that have left it are dropped again.
  const update = useCallback(() => {
    const at = measureView();
    if (!at) return;
    const needed = rowWindow(heights(), at.top, at.height, REACH);
    setWin((current) => (sameWindow(current, needed) ? current : needed));
  }, [heights, measureView, setWin]);

  const scrollCarry = useRef(0);

  // Follow the scrolling box and the window's size; once every row is drawn
  // a scroll only notes where the view is.
  const complete = windowed && drawsAll(win, ids.length);
  useLayoutEffect(() => {
    if (!windowed) return;
    const box = scrollBox();
    let pending = 0;
    const onScroll = () => {
      if (pending) return;
      pending = requestAnimationFrame(() => {
        pending = 0;
        if (complete) measureView();
        else update();
      });
    };
    box?.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      box?.removeEventListener('scroll', onScroll);
      if (pending) cancelAnimationFrame(pending);
    };
  }, [windowed, complete, update, measureView, scrollBox]);
  useLayoutEffect(() => {
    if (!windowed) return;
    const onResize = () => {
      setColumnWidths(null);
      update();
    };
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, [windowed, update]);

  // Other rows: their window checked against the view as it is now.
  useLayoutEffect(() => {
    if (!windowed) return;
    update();
  }, [windowed, ids, update]);

  // After a drawing that changed the drawn rows: the heights of the rows
  // not measured yet (of every drawn row when the rows themselves or the
  // column widths changed), and the column widths of the first drawing. A
  // measured height that differs from its estimate moves the window once more.
  // Rows drawn above the first one push the rows below them down by their
  // heights less the spacer's estimate; the view moves with them, so what
  // was shown stays in place.
  const lastMeasured = useRef<{ ids: readonly string[]; columnWidths: number[] | null } | null>(null);
  const anchor = useRef<{ ids: readonly string[]; id: string; offset: number } | null>(null);
  useLayoutEffect(() => {
    if (!windowed) {
      lastMeasured.current = null;
      anchor.current = null;
      if (columnWidths) setColumnWidths(null);
      return;
    }
    const body = bodyRef.current;
    if (!body) return;
    const first = body.querySelector<HTMLTableRowElement>('tr[data-id]');
    const offsetOf = (row: HTMLElement) => row.getBoundingClientRect().top - body.getBoundingClientRect().top;
    const was = anchor.current;
    if (was && was.ids === ids) {
      const row = body.querySelector<HTMLTableRowElement>(`tr[data-id="${CSS.escape(was.id)}"]`);
      const box = scrollBox();
      // the box scrolls by whole pixels: what is left over is kept for the next step
      const moved = (row ? offsetOf(row) - was.offset : 0) + scrollCarry.current;
      if (box && Math.abs(moved) >= 0.5) {
        const from = box.scrollTop;
        box.scrollTop = from + moved;
        scrollCarry.current = from + moved - box.scrollTop;
      }
    } else scrollCarry.current = 0;
    anchor.current = first ? { ids, id: first.dataset.id ?? '', offset: offsetOf(first) } : null;
    const last = lastMeasured.current;
    const all = !last || last.ids !== ids || last.columnWidths !== columnWidths;
    lastMeasured.current = { ids, columnWidths };
    const known = measured.current;
    let changed = false;
    for (const row of body.querySelectorAll<HTMLTableRowElement>('tr[data-id]')) {
      const id = row.dataset.id ?? '';
      if (!all && known.has(id)) continue;
      const h = row.getBoundingClientRect().height;
      if (Math.abs((known.get(id) ?? -1) - h) > 0.5) {
        known.set(id, h);
        changed = true;
      }
    }
    if (changed) remeasured();
    if (!columnWidths && tableRef.current) {
      const heads = tableRef.current.querySelectorAll('thead th');
      setColumnWidths([...heads].map((th) => th.getBoundingClientRect().width));
    }
    if (changed) update();
  }, [windowed, ids, columnWidths, win, update, scrollBox, remeasured, measured]);

  return { windowed, window: win, bodyRef, tableRef, columnWidths };
}
