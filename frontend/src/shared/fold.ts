// Below the wide window a list folds some columns into their neighbours, so
// that it fits the content pane of the smallest window (1024 × 700) without
// scrolling sideways: the folded column is hidden, its value drawn small
// under the neighbour's. The wide window shows every column on its own.

/** A column shown only in the wide window. */
export const WIDE_ONLY = 'hidden xl:table-cell';

/** A folded column's value under its neighbour's, in the narrower window only. */
export const NARROW_ONLY = 'text-xs text-gray-600 xl:hidden';
