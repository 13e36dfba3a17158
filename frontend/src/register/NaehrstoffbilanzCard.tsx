import type { Naehrstoffbilanz } from '../api/types';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';

export interface NaehrstoffbilanzCardProps {
  bilanz: Naehrstoffbilanz;
  /** the small form of the field-record list, with a link to the full balance */
  compact?: boolean;
  onDetail?: () => void;
}

/** The farm's nutrient balance card. */
export function NaehrstoffbilanzCard(_props: NaehrstoffbilanzCardProps) {
  return <ViewPlaceholder testId="bilanz-card-placeholder" />;
}
