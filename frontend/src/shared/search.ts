// The search rule of the lists.

/** The applied form of a typed search text: trimmed and lower-cased. */
export function normalizeSearch(text: string): string {
  return text.trim().toLowerCase();
}

// The lower-cased texts of an item's searched fields, taken once per item
// and field list: a list searched keystroke by keystroke does not lower-case
// every row again. Items are the parsed answers, which are never changed.
const searchKeys = new Map<string, WeakMap<object, (string | null)[]>>();

function keysOf<T>(item: T, fields: readonly (keyof T)[], fieldKey: string): (string | null)[] {
  const read = () => fields.map((field) => {
    const value = item[field];
    return value != null ? String(value).toLowerCase() : null;
  });
  if (typeof item !== 'object' || item === null) return read();
  let cache = searchKeys.get(fieldKey);
  if (!cache) {
    cache = new WeakMap();
    searchKeys.set(fieldKey, cache);
  }
  let keys = cache.get(item);
  if (!keys) {
    keys = read();
    cache.set(item, keys);
  }
  return keys;
}

/** Items one of whose named fields, as lower-cased text, contains the search; all items for an empty search. */
export function filterBySearch<T>(items: readonly T[], fields: readonly (keyof T)[], text: string): T[] {
  const needle = normalizeSearch(text);
  if (!needle) return items.slice();
  const fieldKey = fields.map(String).join('\u0000');
  return items.filter((item) => keysOf(item, fields, fieldKey).some((key) => key !== null && key.includes(needle)));
}
