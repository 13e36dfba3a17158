// The year controls that the record book's screens put above their content.

import { ErntejahrToggle } from './ErntejahrToggle';
import { JahrSelector } from '../shared/JahrSelector';
import { useClosedYears } from '../shared/yearReads';

export interface YearProps {
  jahr: number;
  onYearChange: (jahr: number) => void;
}

/** The year chips with the switch that closes or opens the harvest year. */
export function YearControls({ jahr, onYearChange }: YearProps) {
  const closedYears = useClosedYears();
  return (
    <>
      <JahrSelector jahr={jahr} onChange={onYearChange} />
      <ErntejahrToggle jahr={jahr} geschlossen={closedYears.has(jahr)} />
    </>
  );
}
