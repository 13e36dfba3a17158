import type { ReactNode } from 'react';
import type { FlaecheListItem } from '../api/types';
import { PageHeader } from '../shared/PageHeader';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';

export interface FlaechenListProps {
  flaechen: readonly FlaecheListItem[];
  jahr: number;
  ohneSchlag: boolean;
  showTrash: boolean;
  /** the shared banner of App, drawn between the head and the table */
  banner: ReactNode;
  onEdit: (target: 'new' | string) => void;
  onChanged: () => void;
}

/** The parcel list and its trash (view "Flächen"). */
export function FlaechenList({ banner }: FlaechenListProps) {
  return (
    <div className="flex flex-col gap-4" data-testid="view-flaechen">
      <PageHeader title="Flächen" />
      {banner}
      <ViewPlaceholder testId="flaechen-placeholder" />
    </div>
  );
}
