// The frames around the record book's screens: the year controls and the
// heads that the record card and the crop planning put above their content.

import { AnbauplanungView } from './AnbauplanungView';
import { ErntejahrToggle } from './ErntejahrToggle';
import { SchlagkarteiDetail } from './SchlagkarteiDetail';
import { JahrSelector } from '../shared/JahrSelector';
import { PageHeader } from '../shared/PageHeader';
import { linkButtonClass } from '../shared/styles';

export interface YearProps {
  jahr: number;
  currentYear: number;
  closedYears: ReadonlySet<number>;
  onYearChange: (jahr: number) => void;
}

/** The year chips with the switch that closes or opens the harvest year. */
export function YearControls({ jahr, currentYear, closedYears, onYearChange }: YearProps) {
  return (
    <>
      <JahrSelector jahr={jahr} currentYear={currentYear} onChange={onYearChange} closedYears={closedYears} />
      <ErntejahrToggle jahr={jahr} geschlossen={closedYears.has(jahr)} />
    </>
  );
}

/** One field's record card with the way back to the list and the year controls. */
export function SchlagkarteiDetailScreen({ schlagId, onBack, ...year }: YearProps & { schlagId: string; onBack: () => void }) {
  return (
    <div className="flex flex-col gap-4" data-testid="view-schlagkartei-detail">
      <button type="button" className={`${linkButtonClass} self-start`} onClick={onBack}>
        ← Schlagkartei
      </button>
      <div className="flex flex-wrap items-center gap-3">
        <YearControls {...year} />
      </div>
      <SchlagkarteiDetail schlagId={schlagId} jahr={year.jahr} erntejahrGeschlossen={year.closedYears.has(year.jahr)} />
    </div>
  );
}

/** The crop planning under its head with the year chips. */
export function AnbauplanungScreen({ jahr, currentYear, closedYears, onYearChange }: YearProps) {
  return (
    <div className="flex flex-col gap-4" data-testid="view-anbauplanung">
      <PageHeader
        title="Anbauplanung"
        subtitle="Fruchtfolge planen und GLÖZ 7 (Fruchtwechsel) prüfen"
        actions={<JahrSelector jahr={jahr} currentYear={currentYear} onChange={onYearChange} closedYears={closedYears} />}
      />
      <AnbauplanungView jahr={jahr} geschlossen={closedYears.has(jahr)} />
    </div>
  );
}
