// The five compliance filters of the field-record list and their rules over a field.
import type { SchlagListItem } from '../api/types';

export const COMPLIANCE_FILTER_IDS = [
  'ohne-flurstuecke',
  'ohne-dbe',
  'ohne-nmin',
  'p-probe-faellig',
  'bedarf-ueberschritten',
] as const;

export type ComplianceFilterId = (typeof COMPLIANCE_FILTER_IDS)[number];

export const COMPLIANCE_FILTER_LABELS: Record<ComplianceFilterId, string> = {
  'ohne-flurstuecke': 'ohne Flurstücke',
  'ohne-dbe': 'ohne DBE',
  'ohne-nmin': 'ohne Nmin',
  'p-probe-faellig': 'P-Probe fällig',
  'bedarf-ueberschritten': 'Bedarf überschritten',
};

type ExceededFlag = { ueberschritten?: boolean } | null | undefined;

/** What the filters read of a field; the balance only as far as its two exceeded flags. */
type ComplianceFields = Pick<
  SchlagListItem,
  'flaecheCount' | 'dbeErmitteltAm' | 'nminFehltWarnung' | 'pProbeFaelligWarnung'
> & {
  duengeSaldo: { stickstoff?: ExceededFlag; phosphor?: ExceededFlag } | null;
};

export function matchesComplianceFilter(field: ComplianceFields, filter: ComplianceFilterId): boolean {
  switch (filter) {
    case 'ohne-flurstuecke':
      return field.flaecheCount === 0;
    case 'ohne-dbe':
      return field.dbeErmitteltAm == null;
    case 'ohne-nmin':
      return field.nminFehltWarnung === true;
    case 'p-probe-faellig':
      return field.pProbeFaelligWarnung === true;
    case 'bedarf-ueberschritten':
      return (
        field.duengeSaldo?.stickstoff?.ueberschritten === true || field.duengeSaldo?.phosphor?.ueberschritten === true
      );
  }
}

export function isComplianceFilterId(value: unknown): value is ComplianceFilterId {
  return typeof value === 'string' && (COMPLIANCE_FILTER_IDS as readonly string[]).includes(value);
}
