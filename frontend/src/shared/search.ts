// The search rule of the lists.

/** The applied form of a typed search text: trimmed and lower-cased. */
export function normalizeSearch(text: string): string {
  return text.trim().toLowerCase();
}

/** A searched field: a key of the item, or the text a row shows of it ("Flur 3", built from several keys). */
export type SearchField<T> = keyof T | ((item: T) => string | null | undefined);

const fieldName = <T>(field: SearchField<T>) =>
  typeof field === 'function' ? field.name || String(field) : String(field);

// The lower-cased texts of an item's searched fields, taken once per item
// and field list: a list searched keystroke by keystroke does not lower-case
// every row again. Items are the parsed answers, which are never changed.
const searchKeys = new Map<string, WeakMap<object, (string | null)[]>>();

function keysOf<T>(item: T, fields: readonly SearchField<T>[], fieldKey: string): (string | null)[] {
  const read = () =>
    fields.map((field) => {
      const value = typeof field === 'function' ? field(item) : item[field];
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
export function filterBySearch<T>(items: readonly T[], fields: readonly SearchField<T>[], text: string): T[] {
  const needle = normalizeSearch(text);
  if (!needle) return items.slice();
  const fieldKey = searchFieldKey(fields);
  return items.filter((item) => keysOf(item, fields, fieldKey).some((key) => key !== null && key.includes(needle)));
}

/** One text for a field list, to compare lists written inline by content. */
export function searchFieldKey<T>(fields: readonly SearchField<T>[]): string {
  return fields.map(fieldName).join('\u0000');
}
