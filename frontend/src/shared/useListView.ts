import { useState } from 'react';
import { DEFAULT_PAGE_SIZE, paginate } from './pageWindow';
import { useSearch } from './useSearch';

/** Search text, sort and page of one list; the shell keeps them across view changes. */
export interface ListPrefs {
  search: string;
  sort: { key: string; direction: 'asc' | 'desc' } | null;
  page: number;
  /** rows per page when not the default (PAGE_SIZE_ALL for "Alle") */
  pageSize?: number;
}

/** A list nobody has searched, sorted or paged yet. */
export const NO_LIST_PREFS: ListPrefs = { search: '', sort: null, page: 1 };

/** Merges a change into one list's search, sort and page. */
export function withListPrefs<S extends { listPrefs: Readonly<Record<string, ListPrefs>> }>(
  state: S,
  key: string,
  change: Partial<ListPrefs>,
): S {
  const prefs = state.listPrefs[key] ?? NO_LIST_PREFS;
  return { ...state, listPrefs: { ...state.listPrefs, [key]: { ...prefs, ...change } } };
}

/** Search text and page of a list as the shell keeps them across view changes. */
export interface ListViewPrefs {
  search: string;
  page: number;
}

/**
 * Search and paging of a list whose search text and page live in the shell:
 * the rows that match, the rows of the current page and the pager's props.
 */
export function useListView<T, P extends ListViewPrefs>(
  items: readonly T[],
  fields: readonly (keyof T)[],
  prefs: P,
  onPrefsChange: (prefs: P) => void,
) {
  const { text, setText, filtered } = useSearch(items, fields, prefs.search);
  const [pageSize, setPageSize] = useState(DEFAULT_PAGE_SIZE);
  const view = paginate(filtered, prefs.page, pageSize);
  const setSearch = (next: string) => {
    setText(next);
    onPrefsChange({ ...prefs, search: next });
  };
  const pager = {
    page: view.page,
    totalPages: view.totalPages,
    totalItems: filtered.length,
    pageSize,
    onPage: (page: number) => onPrefsChange({ ...prefs, search: text, page }),
    onPageSize: (size: number) => {
      setPageSize(size);
      onPrefsChange({ ...prefs, search: text, page: 1 });
    },
  };
  return { text, setSearch, filtered, pageItems: view.pageItems, pager };
}
