import type { SortState } from './sort';

interface SortHeaderProps<K extends string> {
  label: string;
  sortKey: K;
  sort: SortState<K> | null;
  onSort: (key: K) => void;
  align?: 'left' | 'right';
  className?: string;
}

/** A sortable head cell. */
export function SortHeader<K extends string>({
  label,
  sortKey,
  sort,
  onSort,
  align = 'left',
  className = '',
}: SortHeaderProps<K>) {
  const active = sort?.key === sortKey;
  const ariaSort = active ? (sort.direction === 'asc' ? 'ascending' : 'descending') : 'none';
  const arrow = active ? (
    <span aria-hidden="true">{sort.direction === 'asc' ? '▲' : '▼'}</span>
  ) : (
    <span aria-hidden="true" className="opacity-0 transition-opacity group-hover:opacity-40">
      ▲
    </span>
  );
  return (
    <th aria-sort={ariaSort} className={`px-3 py-2 ${align === 'right' ? 'text-right' : 'text-left'} ${className}`}>
      <button
        type="button"
        aria-label={`Nach ${label} sortieren`}
        onClick={() => onSort(sortKey)}
        className={`group inline-flex items-center gap-1 uppercase tracking-wide ${
          align === 'right' ? 'flex-row-reverse' : ''
        } ${active ? 'text-farm-700' : 'hover:text-gray-700'}`}
      >
        <span>{label}</span>
        {arrow}
      </button>
    </th>
  );
}
