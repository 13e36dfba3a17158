// Which rows of a long table are drawn: those in or near the visible part of
// its scrolling box, with the height of the rows above and below them kept by
// two spacers, so that the table scrolls as if every row were there and every
// row can be reached by scrolling. Heights of rows not yet drawn are
// estimates until they have been measured.

/** Tables with at most this many rows draw every row. */
export const WINDOW_FROM_ROWS = 200;

/** Rows drawn beyond each edge of the visible part. */
export const OVERSCAN_ROWS = 64;

/** The window's edges move in steps of this many rows, so small scrolls draw nothing new. */
export const WINDOW_STEP = 64;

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

/**
 * The rows to draw when the visible part of the table's body runs from
 * `viewTop` (0 at the body's first row, larger when scrolled down) for
 * `viewHeight` pixels, given every row's height.
 */
export function rowWindow(heights: readonly number[], viewTop: number, viewHeight: number): RowWindow {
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
  const start = Math.floor(Math.max(0, first - OVERSCAN_ROWS) / WINDOW_STEP) * WINDOW_STEP;
  const end = Math.min(n, Math.ceil((last + 1 + OVERSCAN_ROWS) / WINDOW_STEP) * WINDOW_STEP);
  let before = 0;
  for (let k = 0; k < start; k++) before += heights[k];
  let after = 0;
  for (let k = end; k < n; k++) after += heights[k];
  return { start, end, before, after };
}

export const sameWindow = (a: RowWindow, b: RowWindow) =>
  a.start === b.start && a.end === b.end && a.before === b.before && a.after === b.after;
