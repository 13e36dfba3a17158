import type { Naehrstoffbilanz } from '../api/types';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';

export interface BilanzTableProps {
  bilanz: Naehrstoffbilanz;
  jahr: number;
  onOpenKartei: (schlagId: string) => void;
}

/** The per-field nutrient balance table of the view "Bilanz". */
export function BilanzTable(_props: BilanzTableProps) {
  return <ViewPlaceholder testId="bilanz-table-placeholder" />;
}
