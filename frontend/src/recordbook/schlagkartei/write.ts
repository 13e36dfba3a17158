/** A write's hook as a card form hands it on: the library's `mutate`. */
export interface CardWrite<TVars> {
  mutate: (vars: TVars, options: { onSuccess: () => void; onError: (reason: unknown) => void }) => void;
}

/** What the form does with its write's outcome: `onStored` once it succeeded; `atField` may take a refusal. */
export interface CardOutcome {
  onStored?: () => void;
  /** takes a refusal of one field, which the form says at that field; true when it did */
  atField?: (text: string) => boolean;
}

/**
 * How a form of the card writes: `run(write, vars, outcome)` starts the
 * write's hook (which puts the fresh card in place and reads the year
 * afresh) with the outcome as the callbacks of that one call, so the
 * outcome of a write whose form has gone (another field, another year, the
 * form drawn anew) runs nothing. A failure the form does not take at a field
 * goes into the card's one form-error box.
 */
export type RunWrite = <TVars>(write: CardWrite<TVars>, vars: TVars, outcome?: CardOutcome) => void;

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
