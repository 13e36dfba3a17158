import type { Naehrstoffbilanz } from '../../api/types';
import { formatHa, formatKg, formatKgHa } from '../../shared/format';
import { linkButtonClass } from '../../shared/styles';
import { progressValue } from './cockpit';
import { bezugsflaecheText, bilanzStatusStyle, formatGrenzwert, organicBarWidth } from './bilanz';
import { MeterBar } from '../../shared/MeterBar';
import { BilanzStatusBadge, Figure } from './parts';

/** The organic-nitrogen block of the dashboard's nutrient panel. */
export function OrganischerNCard({ bilanz, onDetail }: { bilanz: Naehrstoffbilanz; onDetail: () => void }) {
  const grenzwert = formatGrenzwert(bilanz.grenzwertKgHa);
  const width = organicBarWidth(bilanz);
  return (
    <div className="flex flex-col gap-3" data-testid="nutrient-duv-section">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <h3 className="text-sm font-semibold text-[#1f2417]">Organischer N (DüV §6)</h3>
        <BilanzStatusBadge status={bilanz.status} />
      </div>
      <p className="text-xs text-gray-600">
        {`Organischer Stickstoff gegenüber Grenzwert ${grenzwert} kg N/ha · ${formatHa(bilanz.betriebFlaecheHa)} ha bewirtschaftet`}
      </p>
      <div className="grid grid-cols-2 gap-3">
        <Figure label="Organischer N" value={formatKg(bilanz.organischerNKgGesamt)} emphasis="small" />
        <Figure label="Ø kg N/ha" value={formatKgHa(bilanz.organischerNKgProHa)} emphasis="small" />
      </div>
      <p className="text-xs text-gray-600" data-testid="nutrient-duv-bezug">
        {bezugsflaecheText(bilanz)}
      </p>
      <div className="flex flex-col gap-1">
        <div className="flex justify-between text-[11px] text-gray-600">
          <span>0</span>
          <span>{grenzwert} kg N/ha</span>
        </div>
        <MeterBar
          width={width}
          fillClass={bilanzStatusStyle(bilanz.status).barClass}
          progress={{ label: 'Organischer N bezogen auf DüV §6 Grenzwert', value: progressValue(width) }}
          testId="nutrient-duv-bar"
        />
      </div>
      <button type="button" className={`${linkButtonClass} self-start`} onClick={onDetail}>
        Bilanz im Detail →
      </button>
    </div>
  );
}
