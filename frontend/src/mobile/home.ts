// The phone's start screen without its drawing: the year choices and the
// load of the farm and its fields with its watchdog.

import { queryOptions } from '@tanstack/react-query';
import { getMobileHome } from '../api/commands';
import { keys } from '../api/queries';

export const LOAD_WATCHDOG_MS = 90_000;

export const LOAD_TOO_LONG =
  'Laden hat zu lange gedauert. App schließen und erneut öffnen — beim ersten Start kann die Einrichtung der ' +
  'lokalen Datenbank bis zu einer Minute dauern.';

/** Next year, this year and the two before it, in this order. */
export function yearChoices(currentYear: number): number[] {
  return [currentYear + 1, currentYear, currentYear - 1, currentYear - 2];
}

/**
 * One load under its watchdog: it answers as the load does, unless the load
 * has not ended after the watchdog's time; then it fails with the watchdog's
 * message, and a load that still succeeds afterwards hands its data to
 * `late` (a late failure is dropped: the watchdog's message stands). The
 * watchdog stops when the load ends.
 */
export function watchedLoad<T>(
  load: () => Promise<T>,
  late: (data: T) => void,
  watchdogMs: number = LOAD_WATCHDOG_MS,
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      reject(LOAD_TOO_LONG);
    }, watchdogMs);
    load().then(
      (data) => {
        clearTimeout(timer);
        if (timedOut) late(data);
        else resolve(data);
      },
      (reason) => {
        clearTimeout(timer);
        if (!timedOut) reject(typeof reason === 'string' ? reason : String(reason));
      },
    );
  });
}

/**
 * The phone's start screen of harvest year `jahr` (the farm and the year's
 * fields) as a read under the year, with the watchdog above. A late answer
 * fills the read if someone still shows it (the screen went away or moved to
 * another year: it counts for nothing), and leaves the watchdog's message
 * standing until it is closed.
 */
export function mobileHome(jahr: number) {
  const queryKey = keys.jahre.mobil(jahr);
  return queryOptions({
    queryKey,
    queryFn: ({ client }) =>
      watchedLoad(
        () => getMobileHome(jahr),
        (home) => {
          if (client.getQueryCache().find({ queryKey, exact: true })?.getObserversCount()) client.setQueryData(queryKey, home);
        },
      ),
  });
}
