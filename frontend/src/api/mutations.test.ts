// What a write makes stale and what it puts in place, through the program's
// own write options with the command answered by the test.
import {
  MutationObserver,
  QueryClient,
  QueryObserver,
  type QueryKey,
  type UseMutationOptions,
} from '@tanstack/react-query';
import { describe, expect, test } from 'vitest';
import { writes } from './mutations';
import { keys } from './queries';

/**
 * A client that forgets nothing and never reads again on its own: whatever
 * a read shows after a write, the write's own invalidation made it so.
 */
function lastingClient() {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: false, gcTime: Number.POSITIVE_INFINITY, staleTime: Number.POSITIVE_INFINITY },
    },
  });
}

/** Runs `write` with its command answering `answer`; resolves once the write has settled. */
function run<TData, TVars>(
  client: QueryClient,
  write: (client: QueryClient) => UseMutationOptions<TData, unknown, TVars>,
  vars: TVars,
  answer: TData,
) {
  const observer = new MutationObserver(client, { ...write(client), mutationFn: async () => answer } as never);
  return observer.mutate(vars as never);
}

/** The screens that open one card: each load answers `card 1`, `card 2`, … */
function cardScreens(client: QueryClient, queryKey: QueryKey) {
  let loads = 0;
  const queryFn = async () => `card ${++loads}`;
  return {
    /** opens the card and waits for what it shows; returns that and how to leave */
    async open() {
      const observer = new QueryObserver<string>(client, { queryKey, queryFn });
      const leave = observer.subscribe(() => {});
      await settled();
      return { shown: observer.getCurrentResult().data, leave, observer };
    },
  };
}

const settled = () => new Promise((r) => setTimeout(r, 0));

describe('the record card under its year', () => {
  test('with a long gcTime, a write of the year shows the fresh card when it is opened again', async () => {
    const client = lastingClient();
    const card = cardScreens(client, keys.jahre.kartei(2024, 's1'));
    const first = await card.open();
    expect(first.shown).toBe('card 1');
    first.leave();
    // Kept and not read again by itself:
    const kept = await card.open();
    expect(kept.shown).toBe('card 1');
    kept.leave();

    await run(client, writes.saveBulkMassnahmen, { jahr: 2024 } as never, {} as never);

    expect((await card.open()).shown).toBe('card 2');
  });

  test('a card on screen is read again before the write of its year settles', async () => {
    const client = lastingClient();
    const { observer } = await cardScreens(client, keys.jahre.kartei(2024, 's1')).open();
    await run(client, writes.saveBulkDuengebedarf, { jahr: 2024 } as never, {} as never);
    expect(observer.getCurrentResult().data).toBe('card 2');
  });
});

describe('what a write makes stale', () => {
  // Reads held in the cache before the write, by name.
  const held: Record<string, QueryKey> = {
    parcels: keys.flaechen.liste(),
    trash: keys.flaechen.papierkorb(),
    fields2024: keys.jahre.schlaege(2024),
    card2024: keys.jahre.kartei(2024, 's1'),
    card2023: keys.jahre.kartei(2023, 's1'),
    closedYears: keys.jahre.geschlossen(),
    swaps: keys.tausch.liste(),
    swap: keys.tausch.eine('t1'),
    partners: keys.vertragspartner.liste(),
    farm: keys.betriebe.aktiv(),
    version: keys.programm.version(),
  };

  test.each<[string, (client: QueryClient) => Promise<unknown>, string[]]>([
    [
      'a bulk entry of 2024: that year, its card included',
      (c) => run(c, writes.saveBulkMassnahmen, { jahr: 2024 } as never, {} as never),
      ['fields2024', 'card2024'],
    ],
    [
      'a card write of 2024: the year, not the card it answered with',
      (c) => run(c, writes.saveMassnahme, { schlagId: 's1', jahr: 2024 } as never, { id: 's1', jahr: 2024 } as never),
      ['fields2024'],
    ],
    ['a purge from the trash: the trash alone', (c) => run(c, writes.permanentlyDeleteFlaechen, ['f1'], 1), ['trash']],
    [
      'a deleted land swap: the list and the parcels, not the deleted agreement',
      (c) => run(c, writes.deleteTauschvereinbarung, 't1', undefined as never),
      ['parcels', 'trash', 'swaps'],
    ],
    [
      'closing a year: the closed years',
      (c) => run(c, writes.setErntejahrGeschlossen, { jahr: 2024, geschlossen: true }, undefined as never),
      ['closedYears'],
    ],
    [
      'a sync file read in: every read of the farm, none of the program',
      (c) => run(c, writes.importSyncOplog, undefined as never, {} as never),
      ['parcels', 'trash', 'fields2024', 'card2024', 'card2023', 'closedYears', 'swaps', 'swap', 'partners', 'farm'],
    ],
  ])('%s', async (_, write, stale) => {
    const client = lastingClient();
    for (const key of Object.values(held)) client.setQueryData(key, 'before');
    await write(client);
    const invalidated = Object.entries(held)
      .filter(([, key]) => client.getQueryState(key)?.isInvalidated)
      .map(([name]) => name);
    expect(invalidated.sort()).toEqual([...stale].sort());
  });

  test('a card write puts the card it answered with in place', async () => {
    const client = lastingClient();
    const fresh = { id: 's1', jahr: 2024, name: 'Am Bach' };
    await run(client, writes.saveBodenprobe, { schlagId: 's1', jahr: 2024 } as never, fresh as never);
    expect(client.getQueryData(keys.jahre.kartei(2024, 's1'))).toEqual(fresh);
  });
});
