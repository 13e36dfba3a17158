// The data sets that every screen shares (the active farm, the year's fields
// and balance, the parcels, the closed years), read as queries. App owns the
// hook and hands the data to the screens through ContentViews; a write
// refreshes a set by invalidating its key (shared/query.ts), and the screens
// keep showing the old set until the new one has come.

import { useQueries } from '@tanstack/react-query';
import { useMemo } from 'react';
import { queries } from '../api/queries';
import type { Betrieb, FarmOperationsCockpit, FlaecheListItem, Naehrstoffbilanz, SchlagListItem } from '../api/types';
import { useClosableError } from '../shared/query';

/** The data sets that every screen shares, with their last successful load. */
export interface SharedData {
  betrieb: Betrieb | null;
  schlaege: SchlagListItem[];
  flaechen: FlaecheListItem[];
  bilanz: Naehrstoffbilanz | null;
  cockpit: FarmOperationsCockpit | null;
  closedYears: number[];
}

/**
 * The shared data of harvest year `jahr`. `loading` holds while a set of the
 * farm has not come yet (the start, another farm), `yearLoading` while a set
 * of the year has not (also another year: the screen keeps its head and
 * year chips and shows the wait in place); a refresh after a write keeps the
 * sets shown. `loadError` is the first failure until it is closed.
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
  const [betrieb, schlaege, flaechen, bilanz, cockpit, closedYears] = results;
  const data: SharedData = useMemo(
    () => ({
      betrieb: betrieb.data ?? null,
      schlaege: schlaege.data ?? [],
      flaechen: flaechen.data ?? [],
      bilanz: bilanz.data ?? null,
      cockpit: cockpit.data ?? null,
      closedYears: closedYears.data ?? [],
    }),
    [betrieb.data, schlaege.data, flaechen.data, bilanz.data, cockpit.data, closedYears.data],
  );
  const waiting = (r: (typeof results)[number]) => r.isPending && r.fetchStatus === 'fetching';
  const loading = [betrieb, flaechen, closedYears].some(waiting);
  const yearLoading = [schlaege, bilanz, cockpit].some(waiting);
  const [loadError, clearLoadError] = useClosableError(results);
  return { data, loadedSchlaege: schlaege.data, loading, yearLoading, loadError, clearLoadError };
}
