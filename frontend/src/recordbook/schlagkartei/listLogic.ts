// The rules of the field-record list: the filter line and the line about
// parcels without a field.

import type { FlaecheListItem } from '../../api/types';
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
