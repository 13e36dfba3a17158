// The one way the screens read from the back end. Every read is a query with
// a key, so an answer lands only in the query it was asked for: one that
// arrives after its screen went away, or after the key moved on (another
// year, another field), is dropped by the library, never shown. A write
// invalidates the keys it made stale; whoever shows those reads fetches them
// again and keeps the old data on screen meanwhile. The keys, loads and
// writes are the command module's (api/queries.ts, api/mutations.ts); here
// are the client and what the screens draw of a read.

import { QueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useState } from 'react';
import { errorText } from './errors';

/**
 * The client of the program. A failed command shows its error once (no
 * retries, not again because another screen that shows the same read opens,
 * no refetch when the window regains focus), and a read nobody shows is
 * forgotten at once, so a screen opened again loads afresh as it always did
 * rather than showing an older answer first.
 */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        retry: false,
        // The start-up gate holds the shared reads; the screens behind it
        // read the same ones and must not ask a failed one again, or the
        // gate would wait for it once more and take the screen away.
        retryOnMount: false,
        refetchOnWindowFocus: false,
        refetchOnReconnect: false,
        gcTime: 0,
      },
      mutations: { retry: false },
    },
  });
}

/** What of a read's state its failure shows by. */
export interface ReadFailure {
  error: unknown;
  errorUpdatedAt: number;
}

/**
 * The text of the first failed read for a banner the user can close; a
 * closed failure stays closed until a read fails anew.
 */
export function useClosableError(reads: readonly ReadFailure[]): [string | null, () => void] {
  const failed = reads.find((r) => r.error !== null && r.error !== undefined);
  const [closedAt, setClosedAt] = useState(0);
  const failedAt = failed?.errorUpdatedAt ?? 0;
  const close = useCallback(() => setClosedAt(failedAt), [failedAt]);
  return [failed && failedAt > closedAt ? errorText(failed.error) : null, close];
}

/**
 * Runs `start` once per `key` when the key's reads have all answered, and
 * tells whether it has run: a form takes its starting values from what was
 * loaded, and a later refresh of the same reads leaves typed input alone.
 */
export function useStartOnce(key: string, answered: boolean, start: () => void): boolean {
  const [startedFor, setStartedFor] = useState<string | null>(null);
  const due = answered && startedFor !== key;
  useEffect(() => {
    if (!due) return;
    setStartedFor(key);
    start();
  });
  return startedFor === key;
}

/** What a screen draws of one read: its data once it has come (kept through a refresh), else its failure, else "Lade …". */
export type Shown<T> = { kind: 'data'; data: T } | { kind: 'error'; text: string } | { kind: 'loading' };

export function shownRead<T>(read: { data: T | undefined; error: unknown }): Shown<T> {
  if (read.data !== undefined) return { kind: 'data', data: read.data };
  if (read.error !== null && read.error !== undefined) return { kind: 'error', text: errorText(read.error) };
  return { kind: 'loading' };
}
