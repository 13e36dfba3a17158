import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LOAD_TOO_LONG, watchedLoad, yearChoices } from './home';

describe('year choices', () => {
  it('are next year, this year and the two before, in this order', () => {
    expect(yearChoices(2025)).toEqual([2026, 2025, 2024, 2023]);
  });
});

describe('the load with its watchdog', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function deferred<T>() {
    let resolve!: (value: T) => void;
    let reject!: (reason: unknown) => void;
    const promise = new Promise<T>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    return { promise, resolve, reject };
  }

  /** What the phone's start shows of one load under its watchdog: loading, its failure, its data. */
  function screen() {
    const state = { loading: false, error: null as string | null, data: null as string | null };
    let current = 0;
    const hooks = {
      setError: (error: string | null) => {
        state.error = error;
      },
      /** starts a load; the returned function makes its answer count for nothing (the screen went away) */
      start(load: () => Promise<string>, watchdogMs: number) {
        const mine = ++current;
        const counts = () => mine === current;
        state.error = null;
        state.loading = true;
        watchedLoad(
          load,
          (late) => {
            if (counts()) state.data = late;
          },
          watchdogMs,
        ).then(
          (data) => {
            if (!counts()) return;
            state.data = data;
            state.loading = false;
          },
          (reason: string) => {
            if (!counts()) return;
            state.error = reason;
            state.loading = false;
          },
        );
        return () => {
          current += 1;
        };
      },
    };
    return { state, hooks };
  }

  it('ends loading with the watchdog message, and a late answer still fills the list', async () => {
    const { state, hooks } = screen();
    hooks.setError('alter Fehler');
    const answer = deferred<string>();
    hooks.start(() => answer.promise, 90_000);
    expect(state).toEqual({ loading: true, error: null, data: null });

    await vi.advanceTimersByTimeAsync(89_999);
    expect(state.loading).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(state).toEqual({ loading: false, error: LOAD_TOO_LONG, data: null });

    answer.resolve('Schläge');
    await vi.runAllTimersAsync();
    expect(state).toEqual({ loading: false, error: LOAD_TOO_LONG, data: 'Schläge' });
  });

  it('stops the watchdog when the load ends in time, and shows a failure by its text', async () => {
    const { state, hooks } = screen();
    const answer = deferred<string>();
    hooks.start(() => answer.promise, 90_000);
    answer.reject('Betrieb nicht gefunden.');
    await vi.advanceTimersByTimeAsync(200_000);
    expect(state).toEqual({ loading: false, error: 'Betrieb nicht gefunden.', data: null });
  });

  it('lets a stopped load answer for nothing', async () => {
    const { state, hooks } = screen();
    const older = deferred<string>();
    const stop = hooks.start(() => older.promise, 90_000);
    stop();
    older.resolve('Jahr davor');
    await vi.advanceTimersByTimeAsync(200_000);
    expect(state.data).toBeNull();
    expect(state.error).toBeNull();
  });
});
