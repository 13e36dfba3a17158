import type { SchlagListItem } from '../api/types';
import { formatHa } from '../shared/format';
import { useSearch } from '../shared/useSearch';
import { mobileInputClass } from './styles';

const SEARCH_FIELDS: (keyof SchlagListItem)[] = ['name', 'kultur'];

/** The farm's fields as large buttons, with a search over name and crop. */
export function MobileSchlagList({ schlaege, onOpen }: { schlaege: SchlagListItem[]; onOpen: (id: string) => void }) {
  const { text, setText, filtered } = useSearch(schlaege, SEARCH_FIELDS);

  return (
    <div className="flex flex-col gap-3" data-testid="mobile-schlag-list">
      <input
        type="search"
        className={mobileInputClass}
        placeholder="Schlag suchen …"
        aria-label="Schlag suchen"
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      {schlaege.length === 0 ? (
        <p className="px-2 py-8 text-center text-gray-600" data-testid="mobile-schlag-empty">
          Keine Schläge vorhanden. Schläge werden am Desktop angelegt und beim Synchronisieren übernommen.
        </p>
      ) : filtered.length === 0 ? (
        <p className="px-2 py-8 text-center text-gray-600" data-testid="mobile-schlag-empty">
          Kein Schlag passt zur Suche.
        </p>
      ) : (
        <ul className="flex flex-col gap-2">
          {filtered.map((s) => (
            <li key={s.id}>
              <button
                type="button"
                className="flex min-h-[64px] w-full items-center gap-3 rounded-2xl border border-farm-100 bg-white px-4 py-3
                  text-left shadow-sm active:bg-farm-50"
                onClick={() => onOpen(s.id)}
                data-testid="mobile-schlag-item"
              >
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-base font-semibold text-[#1f2417]">{s.name}</span>
                  <span className="block truncate text-sm text-gray-600">
                    {s.kultur ?? 'Keine Kultur'}
                    {' · '}
                    {formatHa(s.groesseHa)} ha
                  </span>
                </span>
                <span aria-hidden="true" className="text-2xl text-gray-600">
                  ›
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
