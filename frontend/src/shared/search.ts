// The search rule of the lists.

/** The applied form of a typed search text: trimmed and lower-cased. */
export function normalizeSearch(text: string): string {
  return text.trim().toLowerCase();
}

/** Items one of whose named fields, as lower-cased text, contains the search; all items for an empty search. */
export function filterBySearch<T>(items: readonly T[], fields: readonly (keyof T)[], text: string): T[] {
  const needle = normalizeSearch(text);
  if (!needle) return items.slice();
  return items.filter((item) =>
    fields.some((field) => {
      const value = item[field];
      return value != null && String(value).toLowerCase().includes(needle);
    }),
  );
}
