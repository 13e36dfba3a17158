// The phone's start screen without its drawing: the year choices and the
// watchdog of the load of the farm and its fields (the read itself is
// `queries.mobileHome`).

export const LOAD_WATCHDOG_MS = 90_000;

export const LOAD_TOO_LONG =
  'Laden hat zu lange gedauert. App schließen und erneut öffnen — beim ersten Start kann die Einrichtung der ' +
  'lokalen Datenbank bis zu einer Minute dauern.';

/** Next year, this year and the two before it, in this order. */
export function yearChoices(currentYear: number): number[] {
  return [currentYear + 1, currentYear, currentYear - 1, currentYear - 2];
}

/**
 * Starts the watchdog of the start screen's load: `tooLong` runs once the
 * load has gone on for `watchdogMs`; the function returned stops it (the
 * load ended, another year is shown, the screen went away).
 */
export function startWatchdog(tooLong: () => void, watchdogMs: number = LOAD_WATCHDOG_MS): () => void {
  const timer = setTimeout(tooLong, watchdogMs);
  return () => clearTimeout(timer);
}
