import type { DuengeSaldo } from '../../api/types';
import { ampel, type AmpelColour } from '../../shared/fieldList/cells';
import { MeterBar } from '../../shared/MeterBar';
import { cardClass } from '../../shared/styles';
import { organicLine, organicToneClass, saldoRows, type BarTone } from './display';

const lightClass: Record<AmpelColour, string> = {
  emerald: 'border-emerald-200 bg-emerald-50 text-emerald-800',
  amber: 'border-amber-200 bg-amber-50 text-amber-800',
  red: 'border-red-200 bg-red-50 text-red-700',
};

const barClass: Record<BarTone, string> = {
  red: 'bg-red-500',
  green: 'bg-emerald-500',
  grey: 'bg-gray-300',
};

/** The year's nutrient balance of the field with its traffic light. */
export function NaehrstoffSaldo({
  saldo,
  nitratbelastet,
  notes = [],
}: {
  saldo: DuengeSaldo;
  nitratbelastet: boolean;
  /** what the balance rests on that the figures do not show */
  notes?: readonly string[];
}) {
  const light = ampel(saldo.ampel, saldo);
  const organic = organicLine(saldo.organischerStickstoff, nitratbelastet);
  return (
    <section className={`${cardClass} flex flex-col gap-3`} data-testid="kartei-saldo">
      <div className="flex items-center justify-between gap-3">
        <h2 className="text-base font-semibold">Nährstoff-Saldo</h2>
        <span
          className={`rounded-full border px-2.5 py-0.5 text-xs font-semibold ${lightClass[light.colour]}`}
          data-testid="kartei-ampel"
          data-ampel={saldo.ampel}
        >
          {light.text}
        </span>
      </div>
      {saldo.dbeFehlt ? (
        <p className="text-sm font-medium text-red-700">
          Düngung ohne dokumentierte Bedarfsermittlung — Saldo nicht belastbar.
        </p>
      ) : null}
      {notes.map((note) => (
        <p key={note} className="text-sm text-gray-700" data-testid="kartei-saldo-hinweis">
          {note}
        </p>
      ))}
      {saldoRows(saldo).map((row) => (
        <div key={row.label} className="flex flex-col gap-1" data-testid="kartei-saldo-row">
          <div className="flex flex-wrap justify-between gap-2 text-sm">
            <span className="font-medium">{row.label}</span>
            <span className="tabular-nums text-gray-700">{row.text}</span>
          </div>
          <MeterBar width={row.percent} fillClass={barClass[row.tone]} size="sm" />
        </div>
      ))}
      <p
        className={`text-xs ${organicToneClass[organic.tone]}`}
        data-testid="kartei-organisch"
        data-tone={organic.tone}
      >
        {organic.text}
      </p>
    </section>
  );
}
