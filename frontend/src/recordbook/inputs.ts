// The value lists of the record-book forms besides the measure's (which the
// phone shares, in shared/massnahmeVocabulary.ts) and how their text inputs
// are read before a record is sent.

import type { Option } from '../shared/formControls';

export const BODENPROBE_ARTEN: readonly Option[] = [
  { value: 'NMIN', label: 'Nmin' },
  { value: 'PHOSPHAT', label: 'Phosphat' },
];

export const BODENPROBE_METHODEN: readonly Option[] = [
  { value: 'PROBE', label: 'Bodenprobe' },
  { value: 'RICHTWERT', label: 'Richtwert' },
  { value: 'BERECHNUNG', label: 'Berechnung' },
];

export const P_METHODEN: readonly string[] = ['CAL', 'DL', 'EUF'];
export const P_KLASSEN: readonly string[] = ['A', 'B', 'C', 'D', 'E'];

/** The label of a code in a value list; a code outside the list shows as itself. */
export function optionLabel(options: readonly Option[], value: string | null | undefined): string {
  if (value == null) return '';
  return options.find((o) => o.value === value)?.label ?? value;
}

/** A text input as sent: as typed, an empty field as null. */
export function textOrNull(text: string): string | null {
  return text === '' ? null : text;
}

/** A text input trimmed, an empty result as null. */
export function trimmedOrNull(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

/** A stored value as an input holds it. */
export function inputText(value: string | number | null | undefined): string {
  return value == null ? '' : String(value);
}
