// The reads every screen of a harvest year shares: which years are closed,
// and the year's fields, balance and cockpit. Each screen reads them itself
// through these hooks; the queries are the same for all, so a screen opened
// after another finds them loaded.

import { useQueries, useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { queries } from '../api/queries';

const NO_YEARS: readonly number[] = [];

/** The closed harvest years (none while they load or when the read failed). */
export function useClosedYears(): ReadonlySet<number> {
  const years = useQuery(queries.closedYears()).data ?? NO_YEARS;
  return useMemo(() => new Set(years), [years]);
}

/** The read has not answered yet and is on its way (a failed one is not waited for). */
const waiting = (read: { isPending: boolean; fetchStatus: string }) =>
  read.isPending && read.fetchStatus === 'fetching';

/**
 * The year's fields, balance and cockpit. `loading` holds while one of them
 * has not come yet (another year chosen, or the first start): a year's screen
 * keeps its head and year chips and shows the wait in place. A refresh after
 * a write keeps the sets shown.
 */
export function useYearSets(jahr: number) {
  const [schlaege, bilanz, cockpit] = useQueries({
    queries: [queries.schlaege(jahr), queries.bilanz(jahr), queries.cockpit(jahr)],
  });
  return {
    /** undefined until the fields have come */
    schlaege: schlaege.data,
    bilanz: bilanz.data ?? null,
    cockpit: cockpit.data ?? null,
    loading: [schlaege, bilanz, cockpit].some(waiting),
  };
}
