import type { ReactNode } from 'react';
import type { SchlagListItem } from '../api/types';
import { PageHeader } from '../shared/PageHeader';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';

export interface SchlaegeListProps {
  schlaege: readonly SchlagListItem[];
  jahr: number;
  closedYears: ReadonlySet<number>;
  selection: ReadonlySet<string>;
  onSelectionChange: (selection: ReadonlySet<string>) => void;
  /** the shared banner of App, drawn between the head and the table */
  banner: ReactNode;
  /** the bulk buttons ("Düngebedarf ermitteln (n)", "Maßnahme buchen (n)") */
  bulkActions: ReactNode;
  onEdit: (target: 'new' | string) => void;
  onOpenKartei: (schlagId: string) => void;
  onChanged: () => void;
  onMessage: (kind: 'ok' | 'err', text: string) => void;
}

/** The field list (view "Schläge"). */
export function SchlaegeList({ banner, bulkActions }: SchlaegeListProps) {
  return (
    <div className="flex flex-col gap-4" data-testid="view-schlaege">
      <PageHeader title="Schläge" actions={bulkActions} />
      {banner}
      <ViewPlaceholder testId="schlaege-placeholder" />
    </div>
  );
}
