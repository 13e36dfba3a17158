import { useCallback, useMemo } from 'react';
import type { FlaecheListItem } from '../../api/types';
import { DEFAULT_PAGE_SIZE, paginate } from '../../shared/pageWindow';
import { nextSort, type SortState } from '../../shared/sort';
import { useSearch } from '../../shared/useSearch';
import { NO_LIST_PREFS, type ListPrefs } from '../../shared/useListView';
import {
  DEFAULT_SORT,
  SEARCH_KEYS,
  applyFilters,
  sortFlaechen,
  type FlaechenFilter,
  type FlaechenSortKey,
} from './listLogic';
import type { ParcelShell } from './parcelState';

/** One parcel list's rows, search, sort and pager, as the parcel frame draws them. */
export type ParcelRows = ReturnType<typeof useParcelRows>;

/**
 * The rows one parcel list shows: filtered, searched, sorted and paged, with
 * the search text, sort and page kept in the shell under `prefsKey`.
 */
export function useParcelRows(
  prefsKey: string,
  items: readonly FlaecheListItem[],
  filter: FlaechenFilter,
  { listPrefs, setListPrefs }: Pick<ParcelShell, 'listPrefs' | 'setListPrefs'>,
) {
  const prefs = listPrefs[prefsKey] ?? NO_LIST_PREFS;
  const setPrefs = useCallback(
    (change: Partial<ListPrefs>) => setListPrefs(prefsKey, change),
    [prefsKey, setListPrefs],
  );

  const { ohneSchlag, bewirtschaftung, vertragspartner } = filter;
  const narrowed = useMemo(
    () => applyFilters(items, { ohneSchlag, bewirtschaftung, vertragspartner }),
    [items, ohneSchlag, bewirtschaftung, vertragspartner],
  );
  const search = useSearch(narrowed, SEARCH_KEYS, prefs.search);

  const sort = (prefs.sort as SortState<FlaechenSortKey> | null) ?? DEFAULT_SORT;
  const rows = useMemo(
    () => sortFlaechen(search.filtered, { key: sort.key, direction: sort.direction }),
    [search.filtered, sort.key, sort.direction],
  );
  const pageSize = prefs.pageSize ?? DEFAULT_PAGE_SIZE;
  const view = useMemo(() => paginate(rows, prefs.page, pageSize), [rows, prefs.page, pageSize]);
  const { setText } = search;

  return {
    searchText: search.text,
    setSearchText: useCallback(
      (text: string) => {
        setText(text);
        setPrefs({ search: text });
      },
      [setText, setPrefs],
    ),
    sort,
    onSort: (key: FlaechenSortKey) => setPrefs({ sort: nextSort(sort, key) }),
    /** every row that the filters and the search keep, in sort order (all pages) */
    rows,
    pageItems: view.pageItems,
    /** the props of the pager under the list */
    pager: {
      page: view.page,
      totalPages: view.totalPages,
      totalItems: rows.length,
      pageSize,
      onPage: (page: number) => setPrefs({ page }),
      onPageSize: (size: number) => setPrefs({ pageSize: size, page: 1 }),
    },
  };
}
