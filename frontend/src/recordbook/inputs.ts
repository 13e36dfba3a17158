// The value lists of the record-book forms and how their inputs are read
// before a record is sent.

export interface Option {
  value: string;
  label: string;
}

export const MASSNAHME_ARTEN: readonly Option[] = [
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

export const MENGE_EINHEITEN: readonly string[] = ['kg/ha', 'dt/ha', 'm³/ha', 'l/ha'];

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
