import type { DuengeBilanzPosten, FarmOperationsCockpit, Naehrstoffbilanz } from '../../api/types';
import { formatKg, formatKgHa } from '../../shared/format';
import { cardClass } from '../../shared/styles';
import { nutrientBarWidth, progressValue } from './cockpit';
import { OrganischerNCard } from './OrganischerNCard';
import { MeterBar } from '../../shared/MeterBar';
import { Figure, cardTitleClass } from './parts';

function NutrientRow({ label, posten, testId }: { label: string; posten: DuengeBilanzPosten; testId: string }) {
  const width = nutrientBarWidth(posten);
  const open = posten.offenKg > 0;
  return (
    <div className="flex flex-col gap-2" data-testid={testId}>
      <div className="flex items-baseline justify-between gap-2">
        <span className="text-sm font-medium text-[#1f2417]">{label}</span>
        <span className="text-xs tabular-nums text-gray-600">{`${formatKgHa(posten.offenKgHa)} offen`}</span>
      </div>
      <div className="grid grid-cols-3 gap-2">
        <Figure label="Ermittelt" value={formatKg(posten.ermitteltKg)} emphasis="small" />
        <Figure label="Gedüngt" value={formatKg(posten.geduengtKg)} emphasis="small" />
        <Figure
          label="Offen"
          value={formatKg(posten.offenKg)}
          emphasis="small"
          valueClassName={open ? 'text-farm-700!' : ''}
        />
      </div>
      <MeterBar
        width={width}
        fillClass={open ? 'bg-farm-500' : 'bg-emerald-500'}
        progress={{ label: 'Gedüngt bezogen auf ermittelt', value: progressValue(width) }}
        size="sm"
      />
    </div>
  );
}

/** The dashboard's nutrient card: need against applied nutrients, then the organic-nitrogen limit. */
export function NaehrstoffPanel({
  jahr,
  duengeBilanz,
  bilanz,
  onOpenBilanz,
}: {
  jahr: number;
  duengeBilanz: FarmOperationsCockpit['duengeBilanz'];
  bilanz: Naehrstoffbilanz;
  onOpenBilanz: () => void;
}) {
  return (
    <section className={`${cardClass} flex flex-col gap-4`} data-testid="dashboard-naehrstoffe">
      <h2 className={cardTitleClass}>Nährstoffe {jahr}</h2>
      <div className="flex flex-col gap-4" data-testid="nutrient-saldo">
        <div>
          <h3 className="text-sm font-semibold text-[#1f2417]">Bedarf / Saldo</h3>
          <p className="text-xs text-gray-600">Düngebedarf (ermittelt) gegenüber ausgebrachten Nährstoffen</p>
        </div>
        <NutrientRow label="Stickstoff" posten={duengeBilanz.stickstoff} testId="nutrient-row-stickstoff" />
        <NutrientRow label="P₂O₅" posten={duengeBilanz.phosphor} testId="nutrient-row-phosphor" />
      </div>
      <div className="border-t border-farm-100 pt-4">
        <OrganischerNCard bilanz={bilanz} onDetail={onOpenBilanz} />
      </div>
    </section>
  );
}
