// Display rules of the farm's organic-nitrogen balance: the status styles,
// the limit and the bar against it.

import type { BilanzStatus, Naehrstoffbilanz } from '../../api/types';
import { formatHa } from '../../shared/format';

export interface BilanzStatusStyle {
  label: string;
  /** badge: border, background and text */
  badgeClass: string;
  /** fill of the bar */
  barClass: string;
}

export const BILANZ_STATUS_STYLES: Readonly<Record<BilanzStatus, BilanzStatusStyle>> = {
  ok: {
    label: 'Unter Grenzwert',
    badgeClass: 'border-green-200 bg-green-50 text-green-800',
    barClass: 'bg-green-600',
  },
  warnung: {
    label: 'Nahe Grenzwert (>90 %)',
    badgeClass: 'border-amber-200 bg-amber-50 text-amber-800',
    barClass: 'bg-amber-500',
  },
  ueberschritten: {
    label: 'Grenzwert überschritten',
    badgeClass: 'border-red-200 bg-red-50 text-red-800',
    barClass: 'bg-red-600',
  },
};

/** The style of a status; a value the front end does not know shows as itself, in grey. */
export function bilanzStatusStyle(status: string): BilanzStatusStyle {
  if (Object.hasOwn(BILANZ_STATUS_STYLES, status)) return BILANZ_STATUS_STYLES[status as BilanzStatus];
  return { label: status, badgeClass: 'border-gray-200 bg-gray-50 text-gray-700', barClass: 'bg-gray-400' };
}

/** The limit as the plain number ("170"). */
export function formatGrenzwert(value: number | null | undefined): string {
  return typeof value === 'number' && Number.isFinite(value) ? String(value) : '—';
}

/**
 * Width of the organic-nitrogen bar in percent of its track: the farm's
 * figure against the limit, at most 120 (the track cuts it at its end),
 * 0 without a positive limit.
 */
export function organicBarWidth(bilanz: Pick<Naehrstoffbilanz, 'organischerNKgProHa' | 'grenzwertKgHa'>): number {
  const limit = bilanz.grenzwertKgHa;
  const perHa = bilanz.organischerNKgProHa;
  if (!(typeof limit === 'number' && limit > 0)) return 0;
  if (!(typeof perHa === 'number' && Number.isFinite(perHa))) return 0;
  return Math.min((perHa / limit) * 100, 120);
}

/** Which area the farm's per-hectare figures are divided by. */
export function bezugsflaecheText(bilanz: Pick<Naehrstoffbilanz, 'landwirtschaftlicheFlaecheHa'>): string {
  return `bezogen auf ${formatHa(bilanz.landwirtschaftlicheFlaecheHa)} ha landwirtschaftlich genutzte Fläche`;
}
