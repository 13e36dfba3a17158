import { useEffect, useMemo, useState } from 'react';
import { filterBySearch, searchFieldKey, type SearchField } from './search';

export const SEARCH_DELAY_MS = 200;

/** The typed search text, applied 200 ms after the last change (a newer change cancels the pending one). */
export function useSearch<T>(items: readonly T[], fields: readonly SearchField<T>[], initialText = '') {
  const [text, setText] = useState(initialText);
  const [applied, setApplied] = useState(initialText);

  useEffect(() => {
    const timer = window.setTimeout(() => setApplied(text), SEARCH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [text]);

  // The field list is usually written inline; compare it by content.
  const fieldKey = searchFieldKey(fields);
  const filtered = useMemo(() => filterBySearch(items, fields, applied), [items, fieldKey, applied]);

  return { text, setText, filtered };
}
