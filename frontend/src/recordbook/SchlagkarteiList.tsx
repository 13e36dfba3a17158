import type { ReactNode } from 'react';
import type { Naehrstoffbilanz, SchlagListItem } from '../api/types';
import { COMPLIANCE_FILTER_IDS, COMPLIANCE_FILTER_LABELS, type ComplianceFilterId } from '../shared/compliance';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';

export interface SchlagkarteiListProps {
  /** the loaded fields, already narrowed by the compliance filter */
  schlaege: readonly SchlagListItem[];
  allSchlaegeCount: number;
  jahr: number;
  erntejahrGeschlossen: boolean;
  bilanz: Naehrstoffbilanz;
  selection: ReadonlySet<string>;
  onSelectionChange: (selection: ReadonlySet<string>) => void;
  complianceFilter: ComplianceFilterId | null;
  onComplianceFilterChange: (filter: ComplianceFilterId | null) => void;
  onOpenKartei: (schlagId: string) => void;
  onMessage: (kind: 'ok' | 'err', text: string) => void;
  /** head row: title, year chips and the harvest-year toggle, drawn by the shell */
  head: ReactNode;
  /** the shared banner of App, drawn under the head row */
  banner: ReactNode;
  bulkActions: ReactNode;
  /** the compact balance card, drawn by the shell */
  bilanzCard: ReactNode;
}

/** The field-record list (view "Schlagkartei" without a selected field). */
export function SchlagkarteiList({
  head,
  banner,
  bulkActions,
  bilanzCard,
  complianceFilter,
  onComplianceFilterChange,
}: SchlagkarteiListProps) {
  return (
    <div className="flex flex-col gap-4" data-testid="view-schlagkartei">
      {head}
      {banner}
      {bilanzCard}
      <div className="flex flex-wrap items-center gap-1.5" data-testid="compliance-filter-line">
        {COMPLIANCE_FILTER_IDS.map((id) => {
          const active = complianceFilter === id;
          return (
            <button
              key={id}
              type="button"
              aria-pressed={active}
              onClick={() => onComplianceFilterChange(active ? null : id)}
              className={`rounded-full border px-2.5 py-1 text-xs font-medium ${
                active ? 'border-farm-600 bg-farm-600 text-white' : 'border-gray-300 bg-white text-gray-600'
              }`}
            >
              {COMPLIANCE_FILTER_LABELS[id]}
            </button>
          );
        })}
        {bulkActions}
      </div>
      <ViewPlaceholder testId="schlagkartei-placeholder" />
    </div>
  );
}
