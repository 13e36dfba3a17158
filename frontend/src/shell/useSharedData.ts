// The start-up gate: the first screen waits until the active farm, its
// parcels and the closed years have come, and the first failure of the reads
// every screen shares is told once in the shell's banner until it is closed.
// The screens read their data themselves (the same queries, so a screen
// finds what the gate waited for already loaded); a write refreshes a set by
// invalidating its key (api/mutations.ts).

import { useQueries } from '@tanstack/react-query';
import { askEarly } from '../api/bridge';
import {
  getBetrieb,
  getFarmOperationsCockpit,
  getNaehrstoffbilanz,
  listFlaechen,
  listGeschlosseneErntejahre,
  listSchlaege,
} from '../api/commands';
import { queries } from '../api/queries';
import { useClosableError } from '../shared/query';

/**
 * The gate of harvest year `jahr`. `loading` holds while a set of the farm
 * has not come yet (the start, another farm); `loadError` is the first
 * failure of the shared reads (the year's too) until it is closed.
 */
export function useSharedData(jahr: number) {
  const results = useQueries({
    queries: [
      queries.betrieb(),
      queries.schlaege(jahr),
      queries.flaechen(),
      queries.bilanz(jahr),
      queries.cockpit(jahr),
      queries.closedYears(),
    ],
  });
  const [betrieb, , flaechen, , , closedYears] = results;
  const waiting = (r: (typeof results)[number]) => r.isPending && r.fetchStatus === 'fetching';
  const loading = [betrieb, flaechen, closedYears].some(waiting);
  const [loadError, clearLoadError] = useClosableError(results);
  return { loading, loadError, clearLoadError };
}

/**
 * Sends the gate's reads of harvest year `jahr` before the first render: the
 * gate's queries then take these calls' answers instead of asking once the
 * shell has been rendered and mounted (the same calls the queries make).
 */
export function askSharedReadsEarly(jahr: number): void {
  askEarly(() => {
    void getBetrieb();
    void listSchlaege(jahr);
    void listFlaechen();
    void getNaehrstoffbilanz(jahr);
    void getFarmOperationsCockpit(jahr);
    void listGeschlosseneErntejahre();
  });
}
