// Below the wide window a list folds some columns into their neighbours, so
// that it fits the content pane of the smallest window (1024 × 700) without
// scrolling sideways: the folded column is left out, its value drawn small
// under the neighbour's. The wide window shows every column on its own. Only
// the one that fits the window is drawn, so each value stands once.

import { useSyncExternalStore } from 'react';

// The width from which every column has its place (Tailwind's `xl`).
const WIDE = '(min-width: 80rem)';

function subscribe(changed: () => void): () => void {
  const query = window.matchMedia(WIDE);
  query.addEventListener('change', changed);
  return () => query.removeEventListener('change', changed);
}

/** Whether the window is wide enough for every column of a list. */
export function useWideWindow(): boolean {
  return useSyncExternalStore(
    subscribe,
    () => window.matchMedia(WIDE).matches,
    () => true,
  );
}

/** The look of a folded column's value. */
export const FOLDED_LINE = 'text-xs text-gray-600';
