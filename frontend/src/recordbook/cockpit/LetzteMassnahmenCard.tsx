import type { CockpitMassnahme } from '../../api/types';
import { cardClass } from '../../shared/styles';
import { massnahmeDetailLine } from './cockpit';
import { cardTitleClass } from './parts';

/** The latest measures of the year; a row opens its field's record. */
export function LetzteMassnahmenCard({
  jahr,
  massnahmen,
  onOpen,
}: {
  jahr: number;
  massnahmen: readonly CockpitMassnahme[];
  onOpen: (schlagId: string) => void;
}) {
  return (
    <section className={`${cardClass} flex flex-col gap-3`} data-testid="letzte-massnahmen">
      <h2 className={cardTitleClass}>Letzte Maßnahmen</h2>
      {massnahmen.length === 0 ? (
        <p className="text-sm text-gray-600">{`Noch keine Maßnahmen in ${jahr} erfasst.`}</p>
      ) : (
        <ul className="-mx-2 flex flex-col">
          {massnahmen.map((m) => (
            <li key={m.id}>
              <button
                type="button"
                onClick={() => onOpen(m.schlagId)}
                className="flex w-full flex-col rounded-md px-2 py-1.5 text-left transition-colors hover:bg-farm-50"
                data-testid="letzte-massnahme"
              >
                <span className="text-sm font-semibold text-[#1f2417]">{m.bezeichnung}</span>
                <span className="text-xs text-gray-600">{massnahmeDetailLine(m)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
