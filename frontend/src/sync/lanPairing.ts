// The LAN pairing as the window follows it: the status of the pairing this
// window started lives under one query key, so the Synchronisation screen
// and the shell see the same one. The shell polls it while it runs, whatever
// screen is shown, and a sync that brought records in refreshes every read
// of the farm's records: the phone may have changed any of them.

import { useQuery } from '@tanstack/react-query';
import { useEffect } from 'react';
import { useRefreshAfterSync, useStartLanPairing, useStopLanPairing } from '../api/mutations';
import { queries } from '../api/queries';
import type { LanPairingStatus } from '../api/types';
import { POLL_INTERVAL_MS } from './syncTexts';

const runs = (status: LanPairingStatus | null | undefined) => status?.active === true;

/**
 * Follows the pairing from the shell, for as long as the window is open:
 * every 2 s while it runs (a poll that fails leaves the last status), and
 * each status that carries an outcome refreshes the reads.
 */
export function useFollowLanPairing(): void {
  const read = useQuery({
    ...queries.lanPairing(),
    // Only the pairing's start puts a status here; the polls follow it.
    enabled: (query) => runs(query.state.data),
    staleTime: Number.POSITIVE_INFINITY,
    refetchInterval: (query) => (runs(query.state.data) ? POLL_INTERVAL_MS : false),
    refetchIntervalInBackground: true,
  });
  const refresh = useRefreshAfterSync();
  const outcome = read.data?.outcome;
  const answeredAt = read.dataUpdatedAt;
  useEffect(() => {
    if (outcome) void refresh();
  }, [outcome, answeredAt, refresh]);
}

/** The pairing for the Synchronisation screen: its status, start and stop (each may fail with the command's text, handed to `onError`). */
export function useLanPairing() {
  // Reads what the shell follows; it never asks on its own. The start puts its status there, the stop clears it.
  const read = useQuery({ ...queries.lanPairing(), enabled: false });
  const { mutate: start } = useStartLanPairing();
  const { mutate: stop } = useStopLanPairing();
  type Outcome = { onError: (reason: unknown) => void };
  return {
    status: read.data ?? null,
    start: (outcome: Outcome) => start(undefined, outcome),
    stop: (outcome: Outcome) => stop(undefined, outcome),
  };
}
