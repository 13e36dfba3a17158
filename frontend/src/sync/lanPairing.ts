// The LAN pairing as the window follows it: the status of the pairing this
// window started lives under one query key, so the Synchronisation screen
// and the shell see the same one. The shell polls it while it runs, whatever
// screen is shown, and a sync that brought records in refreshes every read
// of the farm's records: the phone may have changed any of them.

import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect } from 'react';
import { startLanPairing, stopLanPairing } from '../api/commands';
import { isRecordRead, queries, queryKeys } from '../api/queries';
import type { LanPairingStatus } from '../api/types';
import { POLL_INTERVAL_MS } from './syncView';

const runs = (status: LanPairingStatus | null | undefined) => status?.active === true;

/** After a sync (by LAN or by file): every read of the farm's records loads afresh. */
export function useRefreshAfterSync() {
  const client = useQueryClient();
  return useCallback(() => client.invalidateQueries({ predicate: (query) => isRecordRead(query.queryKey) }), [client]);
}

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

/** The pairing for the Synchronisation screen: its status, start and stop (each may fail with the command's text). */
export function useLanPairing() {
  const client = useQueryClient();
  // Reads what the shell follows; it never asks on its own.
  const read = useQuery({ ...queries.lanPairing(), enabled: false });
  const start = useCallback(async () => {
    client.setQueryData(queryKeys.lanPairing, await startLanPairing());
  }, [client]);
  const stop = useCallback(async () => {
    await stopLanPairing();
    client.setQueryData(queryKeys.lanPairing, null);
  }, [client]);
  return { status: read.data ?? null, start, stop };
}
