// The phone's start screen without its drawing: the year choices and the
// load of the farm and its fields with its watchdog.

export const LOAD_WATCHDOG_MS = 90_000;

export const LOAD_TOO_LONG =
  'Laden hat zu lange gedauert. App schließen und erneut öffnen — beim ersten Start kann die Einrichtung der ' +
  'lokalen Datenbank bis zu einer Minute dauern.';

/** Next year, this year and the two before it, in this order. */
export function yearChoices(currentYear: number): number[] {
  return [currentYear + 1, currentYear, currentYear - 1, currentYear - 2];
}

export interface LoadHooks<T> {
  setLoading(loading: boolean): void;
  setError(error: string | null): void;
  setData(data: T): void;
}

/**
 * Runs one load: error cleared and loading set first; success stores the
 * data, failure its text; loading ends either way. If the load has not ended
 * after the watchdog's time, loading ends with the watchdog's message; a
 * load that still succeeds afterwards fills the data and leaves that message
 * standing until it is closed (a late failure shows its own text). The returned function stops the watchdog
 * (the screen calls it when it goes away or a newer load starts) and makes
 * the load's late answer count for nothing.
 */
export function startLoad<T>(
  load: () => Promise<T>,
  hooks: LoadHooks<T>,
  watchdogMs: number = LOAD_WATCHDOG_MS,
): () => void {
  let cancelled = false;
  hooks.setError(null);
  hooks.setLoading(true);
  const timer = setTimeout(() => {
    hooks.setLoading(false);
    hooks.setError(LOAD_TOO_LONG);
  }, watchdogMs);
  load().then(
    (data) => {
      clearTimeout(timer);
      if (cancelled) return;
      hooks.setData(data);
      hooks.setLoading(false);
    },
    (reason) => {
      clearTimeout(timer);
      if (cancelled) return;
      hooks.setError(typeof reason === 'string' ? reason : String(reason));
      hooks.setLoading(false);
    },
  );
  return () => {
    cancelled = true;
    clearTimeout(timer);
  };
}
