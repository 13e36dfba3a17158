import { useCallback, useMemo, useState } from 'react';
import { DEFAULT_PAGE_SIZE, paginate } from './pageWindow';

/** Paging state over a list: page size 25 and page 1 at first; see `paginate` for the rules. */
export function usePagination<T>(items: readonly T[]) {
  const [storedPage, setStoredPage] = useState(1);
  const [pageSize, setPageSizeState] = useState(DEFAULT_PAGE_SIZE);
  const view = useMemo(() => paginate(items, storedPage, pageSize), [items, storedPage, pageSize]);
  const { page, totalPages } = view;

  const setPage = useCallback((next: number) => setStoredPage(next), []);
  const setPageSize = useCallback((size: number) => {
    setPageSizeState(size);
    setStoredPage(1);
  }, []);
  const nextPage = useCallback(() => setStoredPage(Math.min(page + 1, Math.max(totalPages, 1))), [page, totalPages]);
  const prevPage = useCallback(() => setStoredPage(Math.max(page - 1, 1)), [page]);

  return {
    page,
    totalPages,
    totalItems: items.length,
    pageSize,
    pageItems: view.pageItems,
    setPage,
    setPageSize,
    nextPage,
    prevPage,
    /** the props of the pager under the list */
    pager: { page, totalPages, totalItems: items.length, pageSize, onPage: setPage, onPageSize: setPageSize },
  };
}
