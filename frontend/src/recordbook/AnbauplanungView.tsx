import { ViewPlaceholder } from '../shared/ViewPlaceholder';

export interface AnbauplanungViewProps {
  jahr: number;
  onChanged?: () => void;
}

/** The crop plan of the year with its rotation check. */
export function AnbauplanungView(_props: AnbauplanungViewProps) {
  return <ViewPlaceholder testId="anbauplanung-placeholder" />;
}
