// Paging of the lists: page sizes, page count, clamping and the page buttons.

/** The page size "Alle" (every row on one page). */
export const PAGE_SIZE_ALL = -1;
export const PAGE_SIZES = [25, 50, 100, PAGE_SIZE_ALL] as const;
export const DEFAULT_PAGE_SIZE = 25;

export function pageCount(itemCount: number, pageSize: number): number {
  if (itemCount <= 0) return 0;
  if (pageSize === PAGE_SIZE_ALL) return 1;
  return Math.ceil(itemCount / pageSize);
}

/** The stored page clamped into 1 … total pages, or 0 when there are no pages. */
export function clampPage(page: number, totalPages: number): number {
  if (totalPages <= 0) return 0;
  return Math.min(Math.max(page, 1), totalPages);
}

export interface PageView<T> {
  page: number;
  totalPages: number;
  pageItems: T[];
}

export function paginate<T>(items: readonly T[], storedPage: number, pageSize: number): PageView<T> {
  const totalPages = pageCount(items.length, pageSize);
  const page = clampPage(storedPage, totalPages);
  if (page === 0) return { page, totalPages, pageItems: [] };
  if (pageSize === PAGE_SIZE_ALL) return { page, totalPages, pageItems: items.slice() };
  const start = (page - 1) * pageSize;
  return { page, totalPages, pageItems: items.slice(start, start + pageSize) };
}

export type PageListEntry = number | 'gap';

/** The page buttons: every page up to 7 pages, else the first, the last and the current one with its neighbours. */
export function pageList(current: number, total: number): PageListEntry[] {
  if (total <= 0) return [];
  if (total <= 7) return Array.from({ length: total }, (_, i) => i + 1);
  const list: PageListEntry[] = [1];
  if (current > 3) list.push('gap');
  for (let p = Math.max(2, current - 1); p <= Math.min(total - 1, current + 1); p++) list.push(p);
  if (current < total - 2) list.push('gap');
  list.push(total);
  return list;
}
