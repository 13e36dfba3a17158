import type { AnbauAnteil } from '../../api/types';
import { formatHa } from '../../shared/format';
import { cardClass } from '../../shared/styles';
import { anbauRows, moreCropsLine } from './cockpit';
import { MeterBar } from '../../shared/MeterBar';
import { cardTitleClass } from './parts';

/** The crop shares of the arable fields: the five largest, then how many more. */
export function AnbauCard({ jahr, entries }: { jahr: number; entries: readonly AnbauAnteil[] }) {
  const { rows, more } = anbauRows(entries);
  return (
    <section className={`${cardClass} flex flex-col gap-3`} data-testid="anbau-uebersicht">
      <h2 className={cardTitleClass}>Anbauübersicht {jahr}</h2>
      {rows.length === 0 ? (
        <p className="text-sm text-gray-600">Noch keine Kulturen für Acker-Schläge geplant.</p>
      ) : (
        <ul className="flex flex-col gap-2.5">
          {rows.map((row, i) => (
            <li key={`${row.kultur}-${i}`} className="flex flex-col gap-1" data-testid="anbau-row">
              <div className="flex items-baseline justify-between gap-3 text-sm">
                <span className="truncate font-medium text-[#1f2417]">{row.kultur}</span>
                <span className="shrink-0 text-xs tabular-nums text-gray-600">
                  {`${formatHa(row.flaecheHa)} ha · ${row.percent}%`}
                </span>
              </div>
              <div role="img" aria-label={`${row.kultur}: ${row.percent}%`}>
                <MeterBar width={row.barWidth} fillClass="bg-farm-500" size="sm" />
              </div>
            </li>
          ))}
        </ul>
      )}
      {more > 0 ? <p className="text-xs text-gray-600">{moreCropsLine(more)}</p> : null}
    </section>
  );
}
