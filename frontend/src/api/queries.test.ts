// The reads the start-up gate holds: a screen that shows one while the gate
// holds it finds it loaded (asking again would load and draw the first
// screen's data twice at every start), and a write that makes it stale still
// brings it in afresh.
import { QueryClient, QueryObserver, type QueryKey } from '@tanstack/react-query';
import { describe, expect, test } from 'vitest';
import { queries } from './queries';

const settled = () => new Promise((r) => setTimeout(r, 0));

describe('a read the start-up gate holds', () => {
  test.each([
    ['the active farm', queries.betrieb()],
    ['the parcels', queries.flaechen()],
    ['the area figures', queries.flaechenKennzahlen()],
    ['the closed years', queries.closedYears()],
    ["the year's fields", queries.schlaege(2024)],
    ["the year's balance", queries.bilanz(2024)],
    ["the year's cockpit", queries.cockpit(2024)],
  ])('%s: not asked again when a screen that shows it opens, asked again after a write', async (_, read) => {
    // The library's own defaults, under which a read is stale as soon as it has come.
    const client = new QueryClient({ defaultOptions: { queries: { retry: false, gcTime: 0 } } });
    let loads = 0;
    const options = {
      queryKey: read.queryKey as QueryKey,
      staleTime: read.staleTime as number | undefined,
      queryFn: async () => ++loads,
    };
    const gate = new QueryObserver<number>(client, options);
    const leaveGate = gate.subscribe(() => {});
    await settled();
    expect(loads).toBe(1);

    const screen = new QueryObserver<number>(client, options);
    const leaveScreen = screen.subscribe(() => {});
    await settled();
    expect(screen.getCurrentResult().data).toBe(1);
    expect(loads).toBe(1);

    await client.invalidateQueries({ queryKey: read.queryKey });
    expect(loads).toBe(2);
    expect(screen.getCurrentResult().data).toBe(2);
    leaveScreen();
    leaveGate();
  });
});
