// The rules of the field-record list: the filter line, the line about parcels
// without a field, which bulk buttons it offers, and which fields a bulk
// dialog receives.

import type { FlaecheListItem, SchlagListItem } from '../../api/types';
import { COMPLIANCE_FILTER_LABELS, type ComplianceFilterId } from '../../shared/compliance';

export function filterLine(filter: ComplianceFilterId, count: number): string {
  return `Filter: ${COMPLIANCE_FILTER_LABELS[filter]} (${count} ${count === 1 ? 'Schlag' : 'Schläge'})`;
}

/** The amber line about live parcels that belong to no field; null when every parcel has its field. */
export function ohneSchlagLine(flaechen: readonly Pick<FlaecheListItem, 'schlagId' | 'deletedAt'>[]): string | null {
  const count = flaechen.filter((f) => !f.schlagId && !f.deletedAt).length;
  if (count === 0) return null;
  return count === 1
    ? `${count} Flurstück ist keinem Schlag zugewiesen.`
    : `${count} Flurstücke sind keinem Schlag zugewiesen.`;
}

export interface BulkButtons {
  /** "Düngebedarf ermitteln (n)": from two selected fields */
  duengebedarf: boolean;
  /** "Maßnahme buchen (n)": from one selected field */
  massnahme: boolean;
}

/** No bulk booking goes into a closed year. */
export function bulkButtons(selectedCount: number, jahrGeschlossen: boolean): BulkButtons {
  return {
    duengebedarf: !jahrGeschlossen && selectedCount >= 2,
    massnahme: !jahrGeschlossen && selectedCount >= 1,
  };
}

/** The selected fields in list order; a selected id no longer in the list drops out. */
export function selectedInListOrder(
  schlaege: readonly SchlagListItem[],
  selection: ReadonlySet<string>,
): SchlagListItem[] {
  return schlaege.filter((s) => selection.has(s.id));
}
