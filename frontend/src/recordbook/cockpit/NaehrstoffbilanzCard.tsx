import type { Naehrstoffbilanz } from '../../api/types';
import { formatHa, formatKg, formatKgHa } from '../../shared/format';
import { cardClass, linkButtonClass } from '../../shared/styles';
import { bezugsflaecheText, bilanzStatusStyle, formatGrenzwert, organicBarWidth } from './bilanz';
import { MeterBar } from '../../shared/MeterBar';
import { BilanzStatusBadge, Figure } from './parts';

export interface NaehrstoffbilanzCardProps {
  bilanz: Naehrstoffbilanz;
  /** the small form of the field-record list, with a link to the full balance */
  compact?: boolean;
  onDetail?: () => void;
}

/** The farm's organic nitrogen against the limit, with the status badge. */
export function NaehrstoffbilanzCard({ bilanz, compact = false, onDetail }: NaehrstoffbilanzCardProps) {
  const grenzwert = formatGrenzwert(bilanz.grenzwertKgHa);
  const width = organicBarWidth(bilanz);
  return (
    <section
      className={`${cardClass} flex flex-col ${compact ? 'gap-2 py-3' : 'gap-4'}`}
      data-testid="naehrstoffbilanz-card"
      data-compact={compact ? 'true' : 'false'}
      aria-labelledby="naehrstoffbilanz-card-title"
    >
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0">
          <h2
            id="naehrstoffbilanz-card-title"
            className={`${compact ? 'text-sm' : 'text-base'} font-semibold text-[#1f2417]`}
          >
            Nährstoffbilanz {bilanz.jahr}
          </h2>
          <p className={`${compact ? 'text-xs' : 'text-sm'} text-gray-600`}>
            Organischer Stickstoff nach DüV §6 (Grenzwert {grenzwert} kg N/ha)
          </p>
        </div>
        <BilanzStatusBadge status={bilanz.status} />
      </div>

      <div className={`grid grid-cols-1 sm:grid-cols-3 ${compact ? 'gap-2' : 'gap-4'}`}>
        <Figure
          label="Organischer N (Betrieb)"
          value={formatKg(bilanz.organischerNKgGesamt)}
          emphasis={compact ? 'small' : 'normal'}
          testId="bilanz-organisch-gesamt"
        />
        <Figure
          label="Bewirtschaftete Fläche"
          value={`${formatHa(bilanz.betriebFlaecheHa)} ha`}
          emphasis={compact ? 'small' : 'normal'}
          testId="bilanz-flaeche"
        />
        <Figure
          label="Ø organischer N"
          value={formatKgHa(bilanz.organischerNKgProHa)}
          emphasis={compact ? 'normal' : 'large'}
          testId="bilanz-organisch-pro-ha"
        />
      </div>
      <p className={`${compact ? 'text-xs' : 'text-sm'} text-gray-600`} data-testid="bilanz-bezug">
        {bezugsflaecheText(bilanz)}
      </p>

      <div className="flex flex-col gap-1">
        <div className="flex justify-between text-[11px] text-gray-600">
          <span>0 kg N/ha</span>
          <span>{grenzwert} kg N/ha</span>
        </div>
        <MeterBar
          width={width}
          fillClass={bilanzStatusStyle(bilanz.status).barClass}
          size={compact ? 'sm' : 'md'}
          testId="bilanz-card-bar"
        />
      </div>

      {compact ? null : (
        <p className="text-sm text-gray-600" data-testid="bilanz-phosphor">
          {`Phosphor gesamt: ${formatKg(bilanz.phosphorKgGesamt)} (${formatKgHa(bilanz.phosphorKgProHa)} im Betriebsdurchschnitt)`}
        </p>
      )}

      {onDetail ? (
        <button type="button" className={`${linkButtonClass} self-start`} onClick={onDetail}>
          Bilanz im Detail →
        </button>
      ) : null}
    </section>
  );
}
