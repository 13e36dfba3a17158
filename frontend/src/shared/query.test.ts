import { QueryObserver, type QueryClient } from '@tanstack/react-query';
import { afterEach, describe, expect, test } from 'vitest';
import { createQueryClient, shownRead, type Shown } from './query';

/** One command call the test answers by hand, in whatever order it likes. */
interface Call {
  jahr: number;
  answer(value: string): Promise<void>;
  fail(text: string): Promise<void>;
}

/**
 * A screen that reads the year's card through the program's client: `show`
 * switches the year as the year chips do, `reload` is a write's
 * invalidation, `shown` what the screen draws now.
 */
function screen() {
  const client: QueryClient = createQueryClient();
  const calls: Call[] = [];
  const options = (jahr: number) => ({
    queryKey: ['jahr', jahr, 'karte'],
    queryFn: () =>
      new Promise<string>((resolve, reject) => {
        const settled = () => new Promise<void>((r) => setTimeout(r, 0));
        calls.push({
          jahr,
          answer: (value) => (resolve(value), settled()),
          fail: (text) => (reject(text), settled()),
        });
      }),
  });
  let jahr = 2024;
  const observer = new QueryObserver<string>(client, options(jahr));
  const stop = observer.subscribe(() => {});
  return {
    client,
    calls,
    show(next: number) {
      jahr = next;
      observer.setOptions(options(next));
    },
    reload: () => void client.invalidateQueries({ queryKey: ['jahr', jahr] }),
    shown: (): Shown<string> => shownRead(observer.getCurrentResult()),
    leave: stop,
    again: () => new QueryObserver<string>(client, options(jahr)),
  };
}

let open: ReturnType<typeof screen>[] = [];
function start() {
  const s = screen();
  open.push(s);
  return s;
}
afterEach(() => {
  for (const s of open) s.client.clear();
  open = [];
});

describe('answer orders: what the screen shows', () => {
  test.each<[string, (s: ReturnType<typeof screen>) => Promise<void>, Shown<string>, number]>([
    [
      'in order: the answer of the shown year',
      async (s) => s.calls[0].answer('karte 2024'),
      { kind: 'data', data: 'karte 2024' },
      1,
    ],
    [
      'out of order: the year left before its answer came never shows',
      async (s) => {
        s.show(2023);
        await s.calls[1].answer('karte 2023');
        await s.calls[0].answer('karte 2024');
      },
      { kind: 'data', data: 'karte 2023' },
      2,
    ],
    [
      'out of order, back to the first year: its late first answer is not taken for the new load',
      async (s) => {
        s.show(2023);
        s.show(2024);
        await s.calls[0].answer('karte 2024 alt');
        await s.calls[1].answer('karte 2023');
      },
      { kind: 'data', data: 'karte 2024 alt' },
      2,
    ],
    [
      'a failure: its text, asked once (no retry)',
      async (s) => s.calls[0].fail('Die Datenbank ist gesperrt.'),
      { kind: 'error', text: 'Die Datenbank ist gesperrt.' },
      1,
    ],
    [
      'a failure of the year left does not show for the shown year',
      async (s) => {
        s.show(2023);
        await s.calls[0].fail('Die Datenbank ist gesperrt.');
      },
      { kind: 'loading' },
      2,
    ],
    [
      'a reload during a load: the newer answer wins, whatever the order',
      async (s) => {
        await s.calls[0].answer('karte 2024');
        s.reload();
        s.reload();
        await s.calls[2].answer('neu');
        await s.calls[1].answer('veraltet');
      },
      { kind: 'data', data: 'neu' },
      3,
    ],
    [
      'a reload keeps the old card shown while it runs',
      async (s) => {
        await s.calls[0].answer('karte 2024');
        s.reload();
      },
      { kind: 'data', data: 'karte 2024' },
      2,
    ],
    [
      'a failed reload keeps the old card shown',
      async (s) => {
        await s.calls[0].answer('karte 2024');
        s.reload();
        await s.calls[1].fail('Die Datenbank ist gesperrt.');
      },
      { kind: 'data', data: 'karte 2024' },
      2,
    ],
  ])('%s', async (_, steps, expected, callCount) => {
    const s = start();
    expect(s.shown()).toEqual({ kind: 'loading' });
    await steps(s);
    expect(s.shown()).toEqual(expected);
    expect(s.calls).toHaveLength(callCount);
  });

  test('an answer after the screen went away is dropped; the screen opened again loads afresh', async () => {
    const s = start();
    s.leave();
    await s.calls[0].answer('karte 2024');
    await new Promise((r) => setTimeout(r, 0));
    const reopened = s.again();
    reopened.subscribe(() => {});
    expect(shownRead(reopened.getCurrentResult())).toEqual({ kind: 'loading' });
    expect(s.calls).toHaveLength(2);
    await s.calls[1].answer('karte 2024 neu');
    expect(shownRead(reopened.getCurrentResult())).toEqual({ kind: 'data', data: 'karte 2024 neu' });
  });
});
