import type { SortState } from './sort';
import { FOLDED_LINE, useWideWindow } from './fold';

interface SortHeaderProps<K extends string> {
  label: string;
  sortKey: K;
  sort: SortState<K> | null;
  onSort: (key: K) => void;
  align?: 'left' | 'right';
  className?: string;
  /** a column folded into this one below the wide window: its sort button under this one's */
  folded?: { label: string; sortKey: K };
}

/** The button that sorts by one column: its label and, while it sorts, the direction. */
function SortButton<K extends string>({
  label,
  sortKey,
  sort,
  onSort,
  align,
  className = '',
}: Pick<SortHeaderProps<K>, 'label' | 'sortKey' | 'sort' | 'onSort' | 'className'> & { align: 'left' | 'right' }) {
  const active = sort?.key === sortKey;
  const arrow = active ? (
    <span aria-hidden="true">{sort.direction === 'asc' ? '▲' : '▼'}</span>
  ) : (
    <span aria-hidden="true" className="opacity-0 transition-opacity group-hover:opacity-40">
      ▲
    </span>
  );
  return (
    <button
      type="button"
      aria-label={`Nach ${label} sortieren`}
      onClick={() => onSort(sortKey)}
      className={`group inline-flex items-center gap-1 uppercase tracking-wide ${
        align === 'right' ? 'flex-row-reverse' : ''
      } ${active ? 'text-farm-700' : 'hover:text-gray-700'} ${className}`}
    >
      <span>{label}</span>
      {arrow}
    </button>
  );
}

/** A sortable head cell. */
export function SortHeader<K extends string>({
  label,
  sortKey,
  sort,
  onSort,
  align = 'left',
  className = '',
  folded,
}: SortHeaderProps<K>) {
  const wide = useWideWindow();
  const sortedBy = sort && (sort.key === sortKey || sort.key === folded?.sortKey) ? sort : null;
  const ariaSort = sortedBy ? (sortedBy.direction === 'asc' ? 'ascending' : 'descending') : 'none';
  return (
    <th aria-sort={ariaSort} className={`px-3 py-2 ${align === 'right' ? 'text-right' : 'text-left'} ${className}`}>
      <SortButton label={label} sortKey={sortKey} sort={sort} onSort={onSort} align={align} />
      {folded && !wide ? (
        <div className={FOLDED_LINE}>
          <SortButton
            label={folded.label}
            sortKey={folded.sortKey}
            sort={sort}
            onSort={onSort}
            align={align}
            className="text-[11px]"
          />
        </div>
      ) : null}
    </th>
  );
}
