import { cardClass } from '../../shared/styles';
import { todoHeading, type TodoRow } from './cockpit';
import { cardTitleClass } from './parts';

/** "Handlungsbedarf": six counts, each a way into the list that shows them. */
export function TodoCard({ rows, onOpen }: { rows: readonly TodoRow[]; onOpen: (row: TodoRow) => void }) {
  return (
    <section className={`${cardClass} flex flex-col gap-3`} data-testid="dashboard-todos">
      <h2 className={cardTitleClass} data-testid="todo-heading">
        {todoHeading(rows)}
      </h2>
      <ul className="flex flex-col gap-1.5">
        {rows.map((row) => {
          const open = row.count > 0;
          return (
            <li key={row.id}>
              <button
                type="button"
                disabled={!open}
                onClick={() => onOpen(row)}
                className={`flex w-full items-center justify-between gap-3 rounded-md border px-3 py-2 text-left text-sm transition-colors ${
                  open
                    ? 'border-amber-200 bg-amber-50 text-amber-900 hover:border-amber-300 hover:bg-amber-100'
                    : 'cursor-default border-gray-100 bg-gray-50 text-gray-600'
                }`}
                data-testid={`todo-${row.id}`}
              >
                <span>{row.label}</span>
                <span
                  className={`min-w-7 rounded-full px-2 py-0.5 text-center text-xs font-semibold tabular-nums ${
                    open ? 'bg-amber-200/70 text-amber-900' : 'bg-gray-100 text-gray-600'
                  }`}
                >
                  {row.count}
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
