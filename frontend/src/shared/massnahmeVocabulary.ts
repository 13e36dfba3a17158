// The words of a measure that the record book and the phone both write: its
// kinds, the kinds of fertiliser, the units of an amount per hectare, and how
// a typed number is read before it is sent. One list each, so the two forms
// cannot drift apart.

import type { MassnahmeArt } from '../api/types';
import type { Option } from './formControls';

/** The kinds of a measure with their labels, in the order the forms offer them. */
export const MASSNAHME_ARTEN: readonly (Option & { value: MassnahmeArt })[] = [
  { value: 'AUSSAAT', label: 'Aussaat' },
  { value: 'DUENGUNG', label: 'Düngung' },
  { value: 'PFLANZENSCHUTZ', label: 'Pflanzenschutz' },
  { value: 'BODENBEARBEITUNG', label: 'Bodenbearbeitung' },
  { value: 'ERNTE', label: 'Ernte' },
  { value: 'SONSTIGES', label: 'Sonstiges' },
];

export const DUENGER_ARTEN: readonly Option[] = [
  { value: 'ORGANISCH', label: 'Organisch' },
  { value: 'MINERALISCH', label: 'Mineralisch' },
  { value: 'ORGANISCH_MINERALISCH', label: 'Organisch-mineralisch' },
];

/** The units of "Menge / ha" and "Aufwandmenge / ha". */
export const MENGE_EINHEITEN: readonly string[] = ['kg/ha', 'dt/ha', 'm³/ha', 'l/ha'];

/** A number input: trimmed; empty or not a finite number gives null. */
export function parseNumber(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}

/** A whole-number input: read as a number, then cut toward zero. */
export function parseInteger(text: string): number | null {
  const value = parseNumber(text);
  return value === null ? null : Math.trunc(value);
}
