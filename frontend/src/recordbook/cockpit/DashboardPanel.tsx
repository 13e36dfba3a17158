import { useQuery } from '@tanstack/react-query';
import { queries } from '../../api/queries';
import { JahrSelector } from '../../shared/JahrSelector';
import { PageHeader } from '../../shared/PageHeader';
import { YearLoading } from '../../shared/YearLoading';
import { useYearSets } from '../../shared/yearReads';
import type { ComplianceFilterId } from '../../shared/compliance';
import { primaryButtonClass, secondaryButtonClass } from '../../shared/styles';
import { NO_AREA_FIGURES } from './areaFigures';
import { AnbauCard } from './AnbauCard';
import { LetzteMassnahmenCard } from './LetzteMassnahmenCard';
import { NaehrstoffPanel } from './NaehrstoffPanel';
import { TodoCard } from './TodoCard';
import { cockpitMetaLine, todoRows, type TodoRow } from './cockpit';

export interface DashboardPanelProps {
  jahr: number;
  onYearChange: (jahr: number) => void;
  onOpenSchlagKartei: (schlagId: string) => void;
  onOpenComplianceFilter: (filter: ComplianceFilterId) => void;
  onOpenFlaechenOhneSchlag: () => void;
  onOpenBilanz: () => void;
  onOpenSchlagkarteiList: () => void;
}

/** The farm cockpit of the view "Betriebszentrale": figures, to-dos, nutrients, latest measures and crops. */
export function DashboardPanel({
  jahr,
  onYearChange,
  onOpenSchlagKartei,
  onOpenComplianceFilter,
  onOpenFlaechenOhneSchlag,
  onOpenBilanz,
  onOpenSchlagkarteiList,
}: DashboardPanelProps) {
  const betrieb = useQuery(queries.betrieb()).data ?? null;
  // The area figures come summed by the back end: the dashboard does not wait for the whole parcel list.
  const areas = useQuery(queries.flaechenKennzahlen()).data ?? NO_AREA_FIGURES;
  const year = useYearSets(jahr);
  // None of the year's figures while they are on their way.
  const cockpit = year.loading ? null : year.cockpit;
  const bilanz = year.loading ? null : year.bilanz;
  // Without a farm, or while a failed read left the year without figures, the screen stays empty.
  if (!betrieb || (!(cockpit && bilanz) && !year.loading)) return null;
  const openTodo = (row: TodoRow) => {
    if (row.target.kind === 'flaechen-ohne-schlag') onOpenFlaechenOhneSchlag();
    else onOpenComplianceFilter(row.target.filter);
  };

  return (
    <div className="dashboard flex flex-col gap-4" data-testid="view-dashboard">
      <PageHeader title="Betriebszentrale" actions={<JahrSelector jahr={jahr} onChange={onYearChange} />} />

      {cockpit && bilanz ? (
        <div className="flex flex-col gap-4" data-testid="dashboard-cockpit">
          <div className="flex flex-wrap items-center justify-between gap-3">
            <p className="text-sm text-gray-600" data-testid="cockpit-meta">
              {cockpitMetaLine(cockpit, areas)}
            </p>
            <div className="flex flex-wrap items-center gap-2" data-testid="dashboard-quick-actions">
              <button type="button" className={primaryButtonClass} onClick={onOpenSchlagkarteiList}>
                Maßnahme erfassen
              </button>
              <button type="button" className={secondaryButtonClass} onClick={onOpenSchlagkarteiList}>
                Schlagkartei
              </button>
              <button type="button" className={secondaryButtonClass} onClick={onOpenBilanz}>
                Bilanz
              </button>
            </div>
          </div>

          {/* Two columns that fill independently: to-dos and latest measures at
              the left, the taller nutrient card and the crop shares at the right. */}
          <div className="grid grid-cols-1 items-start gap-4 lg:grid-cols-2">
            <div className="flex min-w-0 flex-col gap-4">
              <TodoCard rows={todoRows(cockpit.compliance, areas)} onOpen={openTodo} />
              <LetzteMassnahmenCard
                jahr={cockpit.jahr}
                massnahmen={cockpit.letzteMassnahmen}
                onOpen={onOpenSchlagKartei}
              />
            </div>
            <div className="flex min-w-0 flex-col gap-4">
              <NaehrstoffPanel
                jahr={cockpit.jahr}
                duengeBilanz={cockpit.duengeBilanz}
                bilanz={bilanz}
                onOpenBilanz={onOpenBilanz}
              />
              <AnbauCard jahr={cockpit.jahr} entries={cockpit.anbauUebersicht} />
            </div>
          </div>
        </div>
      ) : (
        <YearLoading jahr={jahr} />
      )}

      {areas.flaechenCount === 0 ? (
        <div
          className="rounded-lg border-2 border-dashed border-farm-200 bg-white/60 px-4 py-8 text-center text-sm text-gray-600"
          data-testid="dashboard-no-flaechen"
        >
          Noch keine Flächen erfasst.
        </div>
      ) : null}
    </div>
  );
}
