import type { FarmOperationsCockpit, Naehrstoffbilanz } from '../api/types';
import { JahrSelector } from '../shared/JahrSelector';
import { PageHeader } from '../shared/PageHeader';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';
import type { ComplianceFilterId } from '../shared/compliance';
import type { AreaFigures } from '../shell/areaFigures';

export interface DashboardPanelProps {
  jahr: number;
  currentYear: number;
  closedYears: ReadonlySet<number>;
  onYearChange: (jahr: number) => void;
  cockpit: FarmOperationsCockpit;
  bilanz: Naehrstoffbilanz;
  areas: AreaFigures;
  onOpenSchlagKartei: (schlagId: string) => void;
  onOpenComplianceFilter: (filter: ComplianceFilterId) => void;
  onOpenFlaechenOhneSchlag: () => void;
  onOpenBilanz: () => void;
  onOpenSchlagkarteiList: () => void;
}

/** The farm cockpit of the view "Betriebszentrale". */
export function DashboardPanel({ jahr, currentYear, closedYears, onYearChange }: DashboardPanelProps) {
  return (
    <div className="flex flex-col gap-4" data-testid="view-dashboard">
      <PageHeader
        title="Betriebszentrale"
        actions={<JahrSelector jahr={jahr} newestYear={currentYear} onChange={onYearChange} closedYears={closedYears} />}
      />
      <ViewPlaceholder testId="dashboard-placeholder" />
    </div>
  );
}
