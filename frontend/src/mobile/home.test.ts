import { keepPreviousData, QueryObserver, type QueryObserverResult } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { queries } from '../api/queries';
import { createQueryClient } from '../shared/query';
import { LOAD_TOO_LONG, startWatchdog, yearChoices } from './home';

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

  /**
   * What the phone's start shows of its read of a year through the
   * program's own client, the load answered by the test, with the watchdog
   * as the screen runs it: loading, its failure, its data.
   */
  function screen() {
    const client = createQueryClient();
    const state = { loading: false, error: null as string | null, data: null as string | null };
    let stopWatchdog: (() => void) | null = null;
    let tooLong = false;
    let observer: QueryObserver<unknown> | null = null;
    const show = (result: QueryObserverResult<unknown>) => {
      const running = (result.isPending || result.isPlaceholderData) && result.fetchStatus === 'fetching';
      if (running && !stopWatchdog && !tooLong) {
        stopWatchdog = startWatchdog(() => {
          tooLong = true;
          state.error = LOAD_TOO_LONG;
          state.loading = false;
        }, 90_000);
      }
      if (!running) {
        stopWatchdog?.();
        stopWatchdog = null;
      }
      state.loading = running && !tooLong;
      if (result.data !== undefined) state.data = result.data as string;
      if (result.error !== null && !tooLong) state.error = String(result.error);
    };
    const hooks = {
      setError: (error: string | null) => {
        state.error = error;
      },
      /** shows year `jahr`, whose load answers as `load` does; the returned function leaves the screen */
      start(jahr: number, load: () => Promise<string>) {
        const options = { ...queries.mobileHome(jahr), queryFn: load, placeholderData: keepPreviousData } as never;
        // Another year clears the failure shown.
        state.error = null;
        tooLong = false;
        if (observer) observer.setOptions(options);
        else {
          observer = new QueryObserver(client, options);
          observer.subscribe(show);
        }
        show(observer.getCurrentResult());
        return () => {
          observer?.destroy();
          stopWatchdog?.();
        };
      },
    };
    return { state, hooks };
  }

  it('ends loading with the watchdog message, and a late answer still fills the list', async () => {
    const { state, hooks } = screen();
    hooks.setError('alter Fehler');
    const answer = deferred<string>();
    hooks.start(2025, () => answer.promise);
    await vi.advanceTimersByTimeAsync(0);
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
    hooks.start(2025, () => answer.promise);
    answer.reject('Betrieb nicht gefunden.');
    await vi.advanceTimersByTimeAsync(200_000);
    expect(state).toEqual({ loading: false, error: 'Betrieb nicht gefunden.', data: null });
  });

  it('lets the load of a year no longer shown, or of a screen gone, answer for nothing', async () => {
    const { state, hooks } = screen();
    const older = deferred<string>();
    const current = deferred<string>();
    hooks.start(2024, () => older.promise);
    await vi.advanceTimersByTimeAsync(0);
    const leave = hooks.start(2025, () => current.promise);
    older.resolve('Jahr davor');
    await vi.advanceTimersByTimeAsync(10);
    expect(state.data).toBeNull();
    expect(state.loading).toBe(true);
    leave();
    current.resolve('Dieses Jahr');
    await vi.advanceTimersByTimeAsync(200_000);
    expect(state.data).toBeNull();
    expect(state.error).toBeNull();
  });
});
