import { countText } from './format';
import { PAGE_SIZE_ALL, PAGE_SIZES, pageList } from './pageWindow';

export interface PaginationProps {
  page: number;
  totalPages: number;
  totalItems: number;
  pageSize: number;
  onPage: (page: number) => void;
  onPageSize: (size: number) => void;
}

const pageButton = 'min-w-7 rounded-md border px-2 py-1 text-xs font-medium transition-colors';
const idle = 'border-gray-200 bg-white text-gray-700 hover:bg-farm-50 disabled:opacity-40 disabled:hover:bg-white';
const current = 'border-farm-600 bg-farm-600 text-white';

/** The pager under a table. */
export function Pagination({ page, totalPages, totalItems, pageSize, onPage, onPageSize }: PaginationProps) {
  const sizes = (
    <div className="flex items-center gap-1.5">
      <span className="text-xs text-gray-600">Einträge pro Seite:</span>
      {PAGE_SIZES.map((size) => (
        <button
          key={size}
          type="button"
          className={`${pageButton} ${size === pageSize ? current : idle}`}
          aria-pressed={size === pageSize}
          onClick={() => onPageSize(size)}
        >
          {size === PAGE_SIZE_ALL ? 'Alle' : size}
        </button>
      ))}
    </div>
  );

  return (
    <div className="flex flex-wrap items-center justify-between gap-3 px-1 py-2" data-testid="pagination">
      {totalItems === 0 ? (
        <span className="text-xs text-gray-600">{countText(0, 'Eintrag', 'Einträge')}</span>
      ) : (
        <div className="flex flex-wrap items-center gap-1.5">
          <button
            type="button"
            className={`${pageButton} ${idle}`}
            disabled={page <= 1}
            onClick={() => onPage(page - 1)}
          >
            ← Zurück
          </button>
          {pageList(page, totalPages).map((entry, i) =>
            entry === 'gap' ? (
              <span key={`gap-${i}`} className="px-1 text-xs text-gray-600">
                …
              </span>
            ) : (
              <button
                key={entry}
                type="button"
                className={`${pageButton} ${entry === page ? current : idle}`}
                aria-current={entry === page ? 'page' : undefined}
                onClick={() => onPage(entry)}
              >
                {entry}
              </button>
            ),
          )}
          <button
            type="button"
            className={`${pageButton} ${idle}`}
            disabled={page >= totalPages}
            onClick={() => onPage(page + 1)}
          >
            Weiter →
          </button>
          <span className="ml-1 text-xs text-gray-600">
            Seite {page} von {totalPages} ({countText(totalItems, 'Eintrag', 'Einträge')})
          </span>
        </div>
      )}
      {sizes}
    </div>
  );
}
