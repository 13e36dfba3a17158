import type { SchlagKartei } from '../../api/types';

/**
 * How a form of the card writes: it starts the write's hook (which puts the
 * fresh card in place and reads the year afresh), the card screen puts a
 * failure into the card's one form-error box, unless `atField` takes it (a
 * refusal of one field, which the form says at that field); true when the
 * write succeeded.
 */
export type RunWrite = (write: () => Promise<SchlagKartei | null>, atField?: (text: string) => boolean) => Promise<boolean>;

/** A refusal said at a field; a new object for each, so the field takes the focus again. */
export type FieldRefusal = { text: string } | null;

// The refusals the back end gives for a date it cannot take: the date of a
// measure, of a need assessment, of a soil sample or of the year's crop data.
const DATE_REFUSALS = [
  /^Datum ungültig$/,
  /^Datum liegt außerhalb des Erntejahres \d+\.$/,
  /^Ermittlungsdatum ungültig$/,
  /^Probenahmedatum ungültig$/,
  /^Ungültiges Datum$/,
];

/** Whether a refusal is about the form's date rather than the record as a whole. */
export function isDateRefusal(text: string): boolean {
  return DATE_REFUSALS.some((r) => r.test(text));
}

/** The `atField` of a form with one date: a date refusal goes to `show`. */
export function dateRefusalTo(show: (refusal: FieldRefusal) => void): (text: string) => boolean {
  return (text) => {
    if (!isDateRefusal(text)) return false;
    show({ text });
    return true;
  };
}
