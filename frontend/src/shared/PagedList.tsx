import type { ReactNode } from 'react';
import { Pagination, type PaginationProps } from './Pagination';
import { tableClass, tableHeadClass, tableWrapClass } from './styles';

interface PagedListProps {
  /** the pager's props (usePagination's or useListView's `pager`) */
  pager: PaginationProps;
  /** the search field above the rows, if the list has one */
  search?: ReactNode;
  /** the table's head rows: with it the rows stand in the lists' table frame */
  head?: ReactNode;
  tableTestId?: string;
  /** the rows of the current page (a `tbody` under a head, else the list itself) */
  children: ReactNode;
}

/** A list's page of rows with the search above it and the pager under it, the same on every list. */
export function PagedList({ pager, search, head, tableTestId, children }: PagedListProps) {
  return (
    <div className="flex flex-col gap-2">
      {search}
      {head === undefined ? (
        children
      ) : (
        <div className={tableWrapClass}>
          <table className={tableClass} data-testid={tableTestId}>
            <thead className={tableHeadClass}>{head}</thead>
            {children}
          </table>
        </div>
      )}
      <Pagination {...pager} />
    </div>
  );
}
