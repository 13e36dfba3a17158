// The start-up gate: the first screen waits until the active farm, the area
// figures of its parcels and the closed years have come, and the first
// failure of the reads every screen shares is told once in the shell's banner
// until it is closed. The parcel list itself (thousands of rows, a large
// answer to parse) is read once the first screen has been drawn, so that it
// holds up neither the other reads nor that frame.
// The screens read their data themselves (the same queries, so a screen
// finds what the gate waited for already loaded); a write refreshes a set by
// invalidating its key (api/mutations.ts).

import { useQueries } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { askEarly } from '../api/bridge';
import {
  getBetrieb,
  getFarmOperationsCockpit,
  getFlaechenKennzahlen,
  getNaehrstoffbilanz,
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
  const [listWanted, setListWanted] = useState(false);
  const results = useQueries({
    queries: [
      queries.betrieb(),
      queries.schlaege(jahr),
      queries.flaechenKennzahlen(),
      queries.bilanz(jahr),
      queries.cockpit(jahr),
      queries.closedYears(),
      { ...queries.flaechen(), enabled: listWanted },
    ],
  });
  const [betrieb, , kennzahlen, , , closedYears] = results;
  const waiting = (r: (typeof results)[number]) => r.isPending && r.fetchStatus === 'fetching';
  const loading = [betrieb, kennzahlen, closedYears].some(waiting);
  // The parcel list follows the first screen's frame (a screen that shows
  // it sooner asks for it itself, through the same query).
  useEffect(() => {
    if (loading || listWanted) return;
    let timer = 0;
    const frame = window.requestAnimationFrame(() => {
      timer = window.setTimeout(() => setListWanted(true), LIST_AFTER_FIRST_FRAME_MS);
    });
    return () => {
      window.cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [loading, listWanted]);
  const [loadError, clearLoadError] = useClosableError(results);
  return { loading, loadError, clearLoadError };
}

// How long after the first screen's frame the parcel list is asked for: the
// window's compositor shows that frame only after the page has produced it,
// on the same processors that would parse the list.
const LIST_AFTER_FIRST_FRAME_MS = 300;

/**
 * Sends the gate's reads of harvest year `jahr` before the first render: the
 * gate's queries then take these calls' answers instead of asking once the
 * shell has been rendered and mounted (the same calls the queries make).
 */
export function askSharedReadsEarly(jahr: number): void {
  askEarly(() => {
    void getBetrieb();
    void listSchlaege(jahr);
    void getFlaechenKennzahlen();
    void getNaehrstoffbilanz(jahr);
    void getFarmOperationsCockpit(jahr);
    void listGeschlosseneErntejahre();
  });
}
