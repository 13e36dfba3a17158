import type { SchlagKartei } from '../api/types';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';

export interface SchlagkarteiDetailProps {
  schlagId: string;
  jahr: number;
  erntejahrGeschlossen: boolean;
  onUpdated: (kartei: SchlagKartei) => void;
}

/** The field record of one field and year. */
export function SchlagkarteiDetail({ schlagId }: SchlagkarteiDetailProps) {
  return <ViewPlaceholder testId={`schlagkartei-detail-${schlagId}`} />;
}
