import { CURRENT_YEAR, yearChips } from './year';
import { useClosedYears } from './yearReads';

interface JahrSelectorProps {
  jahr: number;
  onChange: (jahr: number) => void;
}

/** Six year chips around the current year, next year first; a closed year carries a lock. */
export function JahrSelector({ jahr, onChange }: JahrSelectorProps) {
  const closedYears = useClosedYears();
  return (
    <div
      className="flex flex-wrap items-center gap-1.5"
      role="group"
      aria-label="Erntejahr"
      data-testid="jahr-selector"
    >
      {yearChips(CURRENT_YEAR).map((year) => {
        const chosen = year === jahr;
        const closed = closedYears.has(year);
        const look = chosen
          ? 'border-farm-600 bg-farm-600 text-white'
          : closed
            ? 'border-gray-300 bg-gray-100 text-gray-600 hover:border-gray-400'
            : 'border-gray-300 bg-white text-gray-700 hover:border-gray-400';
        return (
          <button
            key={year}
            type="button"
            className={`rounded-full border px-3 py-1 text-xs font-medium transition-colors ${look}`}
            aria-pressed={chosen}
            title={closed ? `Erntejahr ${year} abgeschlossen` : undefined}
            onClick={() => onChange(year)}
            data-testid={`jahr-chip-${year}`}
          >
            {year}
            {closed ? ' 🔒' : ''}
          </button>
        );
      })}
    </div>
  );
}
