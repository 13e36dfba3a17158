// The drawn window of a long table body (see rowWindow.ts): follows the
// scrolling box the table sits in, measures the rows it has drawn and keeps
// the column widths of the first drawing, so that columns do not jump while
// other rows scroll in. Tables up to WINDOW_FROM_ROWS rows draw every row.
import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { WINDOW_FROM_ROWS, rowWindow, sameWindow, type RowWindow } from './rowWindow';

/** Height assumed for a row that has not been drawn yet, until rows have been measured. */
const FIRST_ESTIMATE = 53;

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
  const measured = useRef(new Map<string, number>());
  const [win, setWin] = useState<RowWindow>(() => ({ start: 0, end: Math.min(ids.length, 40), before: 0, after: 0 }));
  const [columnWidths, setColumnWidths] = useState<number[] | null>(null);
  const idsRef = useRef(ids);
  idsRef.current = ids;

  const update = useCallback(() => {
    const body = bodyRef.current;
    const box = scrollingBox(body);
    if (!body) return;
    const known = measured.current;
    let sum = 0;
    for (const h of known.values()) sum += h;
    const estimate = known.size > 0 ? sum / known.size : FIRST_ESTIMATE;
    const heights = idsRef.current.map((id) => known.get(id) ?? estimate);
    const viewTop = box ? box.getBoundingClientRect().top - body.getBoundingClientRect().top : 0;
    const viewHeight = box ? box.clientHeight : window.innerHeight;
    const next = rowWindow(heights, viewTop, viewHeight);
    setWin((current) => (sameWindow(current, next) ? current : next));
  }, []);

  // Follow the scrolling box and the window's size.
  useLayoutEffect(() => {
    if (!windowed) return;
    const box = scrollingBox(bodyRef.current);
    let pending = 0;
    const onScroll = () => {
      if (pending) return;
      pending = requestAnimationFrame(() => {
        pending = 0;
        update();
      });
    };
    const onResize = () => {
      setColumnWidths(null);
      onScroll();
    };
    box?.addEventListener('scroll', onScroll, { passive: true });
    window.addEventListener('resize', onResize);
    return () => {
      box?.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onResize);
      if (pending) cancelAnimationFrame(pending);
    };
  }, [windowed, update]);

  // Other rows (sorted, searched, filtered): the window for them at once.
  useLayoutEffect(() => {
    if (windowed) update();
  }, [windowed, ids, update]);

  // After a drawing that changed the drawn rows: the heights of the rows
  // not measured yet (of every drawn row when the rows themselves or the
  // column widths changed), and the column widths of the first drawing. A
  // measured height that differs from its estimate moves the window once more.
  const lastMeasured = useRef<{ ids: readonly string[]; columnWidths: number[] | null } | null>(null);
  useLayoutEffect(() => {
    if (!windowed) {
      lastMeasured.current = null;
      if (columnWidths) setColumnWidths(null);
      return;
    }
    const body = bodyRef.current;
    if (!body) return;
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
    if (!columnWidths && tableRef.current) {
      const heads = tableRef.current.querySelectorAll('thead th');
      setColumnWidths([...heads].map((th) => th.getBoundingClientRect().width));
    }
    if (changed) update();
  }, [windowed, ids, columnWidths, win.start, win.end, update]);

  return { windowed, window: win, bodyRef, tableRef, columnWidths };
}
