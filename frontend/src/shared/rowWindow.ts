// Which rows of a long table are drawn: those in or near the visible part of
// its scrolling box, with the height of the rows above and below them kept by
// two spacers, so that the table scrolls as if every row were there and every
// row can be reached by scrolling. Heights of rows not yet drawn are
// estimates until they have been measured. Besides the window of a view, the
// steps that grow a drawn window: joining the rows the view needs to those
// drawn, one more block of rows, and the drawn rows that a narrower list keeps.

/** Tables with at most this many rows draw every row. */
export const WINDOW_FROM_ROWS = 200;

/** Rows drawn beyond each edge of the visible part. */
export const OVERSCAN_ROWS = 64;

/** The window's edges move in steps of this many rows, so small scrolls draw nothing new. */
export const WINDOW_STEP = 64;

/** Rows added in one step while the list is idle. */
export const GROW_ROWS = 48;

export interface RowWindow {
  /** first drawn row */
  start: number;
  /** one past the last drawn row */
  end: number;
  /** height of the rows above the window */
  before: number;
  /** height of the rows below the window */
  after: number;
}

/** How far a window reaches beyond the visible rows, and the steps its edges move in. */
export interface WindowReach {
  overscan: number;
  step: number;
}

const DEFAULT_REACH: WindowReach = { overscan: OVERSCAN_ROWS, step: WINDOW_STEP };

/**
 * The rows to draw when the visible part of the table's body runs from
 * `viewTop` (0 at the body's first row, larger when scrolled down) for
 * `viewHeight` pixels, given every row's height.
 */
export function rowWindow(
  heights: readonly number[],
  viewTop: number,
  viewHeight: number,
  { overscan, step }: WindowReach = DEFAULT_REACH,
): RowWindow {
  const n = heights.length;
  if (n === 0) return { start: 0, end: 0, before: 0, after: 0 };
  const top = Math.max(0, viewTop);
  const bottom = Math.max(top, viewTop + viewHeight);
  let y = 0;
  let first = n - 1;
  let last = n - 1;
  let i = 0;
  for (; i < n; i++) {
    if (y + heights[i] > top) {
      first = i;
      break;
    }
    y += heights[i];
  }
  for (; i < n; i++) {
    y += heights[i];
    if (y >= bottom) {
      last = i;
      break;
    }
  }
  const start = Math.floor(Math.max(0, first - overscan) / step) * step;
  const end = Math.min(n, Math.ceil((last + 1 + overscan) / step) * step);
  return spanned(heights, start, end);
}

/** The rows from `start` to `end` with the spacers the heights give them. */
function spanned(heights: readonly number[], start: number, end: number): RowWindow {
  const n = heights.length;
  const from = Math.max(0, Math.min(start, n));
  const to = Math.max(from, Math.min(end, n));
  let before = 0;
  for (let k = 0; k < from; k++) before += heights[k];
  let after = 0;
  for (let k = to; k < n; k++) after += heights[k];
  return { start: from, end: to, before, after };
}

/**
 * The rows to draw once the view needs the window `needed`: the rows drawn
 * so far stay, joined by the needed ones when the two meet or overlap; a jump
 * further away draws the needed window alone, so that it costs no more than
 * the rows it shows.
 */
export function followView(
  heights: readonly number[],
  drawn: { start: number; end: number },
  needed: RowWindow,
): RowWindow {
  if (needed.start >= drawn.start && needed.end <= drawn.end) return spanned(heights, drawn.start, drawn.end);
  if (needed.end < drawn.start || needed.start > drawn.end) return needed;
  return spanned(heights, Math.min(drawn.start, needed.start), Math.max(drawn.end, needed.end));
}

/** One idle step: `rows` more rows drawn below the drawn ones, above them once the end is reached. */
export function grownWindow(heights: readonly number[], drawn: RowWindow, rows = GROW_ROWS): RowWindow {
  const n = heights.length;
  if (drawn.end < n) return spanned(heights, drawn.start, Math.min(n, drawn.end + rows));
  return spanned(heights, Math.max(0, drawn.start - rows), n);
}

/**
 * The drawn rows that stay drawn when the rows change: when the new rows are
 * some of the old ones in the same order (a narrower search or filter), the
 * drawn old rows still there, as a span of the new ones; otherwise (other
 * rows, another order) nothing, and the new rows start from the view's window.
 */
export function keptRows(
  oldIds: readonly string[],
  drawn: { start: number; end: number },
  newIds: readonly string[],
): { start: number; end: number } | null {
  if (newIds.length > oldIds.length) return null;
  let start = 0;
  let end = 0;
  let k = 0;
  for (const id of newIds) {
    while (k < oldIds.length && oldIds[k] !== id) k++;
    if (k === oldIds.length) return null;
    if (k < drawn.start) start++;
    if (k < drawn.end) end++;
    k++;
  }
  return { start, end };
}

/** Whether every row is drawn. */
export const drawsAll = (w: RowWindow, rows: number) => w.start === 0 && w.end >= rows;

export const sameWindow = (a: RowWindow, b: RowWindow) =>
  a.start === b.start && a.end === b.end && a.before === b.before && a.after === b.after;
