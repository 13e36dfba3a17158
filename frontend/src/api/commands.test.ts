// The command module over both transports: what reaches the back end for a
// wrapper call, and how answers and failures come back.
import { afterEach, describe, expect, test, vi } from 'vitest';
import { askEarly } from './bridge';
import * as api from './commands';
import { checkForUpdate, getAppVersion, listen, type DownloadEvent } from './shell';

afterEach(() => {
  vi.unstubAllGlobals();
});

/** A fake same-origin server: records each request, answers with the given status and text. */
function stubFetch(status = 200, text = 'null') {
  const calls: { url: string; init: RequestInit }[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      calls.push({ url, init });
      return new Response(text, { status });
    }),
  );
  return calls;
}

/** The window's message handler: records each message, answers with `answer`. */
function stubWindow(answer: (message: { kind: string; cmd?: string; service?: string }) => Promise<unknown>) {
  const messages: unknown[] = [];
  const win = Object.assign(new EventTarget(), {
    webkit: {
      messageHandlers: {
        tessavon: {
          postMessage: (text: string) => {
            const message = JSON.parse(text);
            messages.push(message);
            return answer(message);
          },
        },
      },
    },
  });
  vi.stubGlobal('window', win);
  return { messages, win };
}

describe('argument objects', () => {
  test.each<[string, () => Promise<unknown>, string, unknown]>([
    [
      'get_schlag_kartei without a year sends no jahr key',
      () => api.getSchlagKartei('schlag-1'),
      'get_schlag_kartei',
      { schlagId: 'schlag-1' },
    ],
    [
      'get_schlag_kartei with a year',
      () => api.getSchlagKartei('schlag-1', 2023),
      'get_schlag_kartei',
      { schlagId: 'schlag-1', jahr: 2023 },
    ],
    [
      'export_flaechen_pdf defaults to all seven columns in order',
      () => api.exportFlaechenPdf(['f1', 'f2']),
      'export_flaechen_pdf',
      {
        flaecheIds: ['f1', 'f2'],
        columns: ['bezeichnung', 'lage', 'schlag', 'nutzung', 'bewirtschaftung', 'groesse', 'bio'],
      },
    ],
    [
      'export_flaechen_pdf keeps an empty column list',
      () => api.exportFlaechenPdf(['f1'], []),
      'export_flaechen_pdf',
      { flaecheIds: ['f1'], columns: [] },
    ],
    [
      'log_frontend_error without detail sends null',
      () => api.logFrontendError('boom'),
      'log_frontend_error',
      { message: 'boom', detail: null },
    ],
    [
      'log_frontend_error with detail',
      () => api.logFrontendError('boom', 'stack'),
      'log_frontend_error',
      { message: 'boom', detail: 'stack' },
    ],
    ['a command without parameters sends an empty object', () => api.listBetriebe(), 'list_betriebe', {}],
    ['list_schlaege without a year', () => api.listSchlaege(), 'list_schlaege', {}],
    [
      'set_erntejahr_geschlossen',
      () => api.setErntejahrGeschlossen(2024, false),
      'set_erntejahr_geschlossen',
      { jahr: 2024, geschlossen: false },
    ],
    [
      'delete_massnahme keeps the key order',
      () => api.deleteMassnahme('m1', 's1', 2024),
      'delete_massnahme',
      { massnahmeId: 'm1', schlagId: 's1', jahr: 2024 },
    ],
    [
      'a null argument is sent as null',
      () => api.assignFlaecheToTauschvereinbarung('f1', null),
      'assign_flaeche_to_tauschvereinbarung',
      { flaecheId: 'f1', tauschvereinbarungId: null },
    ],
    [
      'record arguments go under input',
      () => api.saveBetrieb({ name: 'Hof' }),
      'save_betrieb',
      { input: { name: 'Hof' } },
    ],
    [
      'the changelog goes under changelog',
      () => api.setPendingUpdateChangelog({ version: '1.0.0', body: '' }),
      'set_pending_update_changelog',
      { changelog: { version: '1.0.0', body: '' } },
    ],
    [
      'prepare_bug_report with a blank description',
      () => api.prepareBugReport(null),
      'prepare_bug_report',
      { description: null },
    ],
  ])('%s', async (_name, call, cmd, args) => {
    const calls = stubFetch();
    await call();
    expect(calls).toHaveLength(1);
    expect(calls[0].url).toBe(`/invoke/${cmd}`);
    expect(calls[0].init.method).toBe('POST');
    expect(new Headers(calls[0].init.headers).get('Content-Type')).toBe('application/json');
    expect(calls[0].init.body).toBe(JSON.stringify(args));
  });

  test('the default column list is a fresh copy each time', async () => {
    stubFetch();
    const first = vi.spyOn(JSON, 'stringify');
    await api.exportFlaechenPdf(['a']);
    await api.exportFlaechenPdf(['b']);
    const sent = first.mock.calls.map((c) => (c[0] as { columns?: string[] }).columns).filter(Boolean);
    first.mockRestore();
    expect(sent).toHaveLength(2);
    expect(sent[0]).not.toBe(sent[1]);
    expect(sent[0]).not.toBe(api.FLAECHEN_PDF_COLUMNS);
  });
});

describe('answers over HTTP', () => {
  test('200 resolves with the parsed JSON; an empty body is null', async () => {
    stubFetch(200, '[{"id":"betrieb-default","name":"Hof"}]');
    await expect(api.listBetriebe()).resolves.toEqual([{ id: 'betrieb-default', name: 'Hof' }]);
    stubFetch(200, '');
    await expect(api.deleteBetrieb('b1')).resolves.toBeNull();
  });

  test('400 rejects with the body text unchanged', async () => {
    stubFetch(400, 'Schlag nicht gefunden.');
    await expect(api.getSchlag('s1')).rejects.toBe('Schlag nicht gefunden.');
  });

  test('an unreachable server rejects with the message text', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => {
        throw new TypeError('Failed to fetch');
      }),
    );
    await expect(api.listFlaechen()).rejects.toBe('Failed to fetch');
  });

  test('shell services use their own route', async () => {
    const calls = stubFetch(200, '"0.15.1"');
    await expect(getAppVersion()).resolves.toBe('0.15.1');
    expect(calls[0].url).toBe('/shell/app_version');
  });
});

describe('answers inside the window', () => {
  test('commands are one JSON message; the string answer is parsed', async () => {
    const { messages } = stubWindow(async () => '{"jahr":2024,"geschlossen":true}');
    await expect(api.setErntejahrGeschlossen(2024, true)).resolves.toEqual({ jahr: 2024, geschlossen: true });
    expect(messages).toEqual([
      { kind: 'invoke', cmd: 'set_erntejahr_geschlossen', args: { jahr: 2024, geschlossen: true } },
    ]);
  });

  test.each([
    ['an error object', new Error('Betrieb nicht gefunden.')],
    ['a plain text', 'Betrieb nicht gefunden.'],
  ])('a rejection with %s reaches the screen as its text', async (_name, reason) => {
    stubWindow(async () => {
      throw reason;
    });
    await expect(api.getBetrieb()).rejects.toBe('Betrieb nicht gefunden.');
  });

  test('an unanswered reply counts as null', async () => {
    stubWindow(async () => undefined);
    await expect(api.stopLanPairing()).resolves.toBeNull();
  });
});

describe('calls asked early', () => {
  /** Answers each command with its name and arguments, counting the messages. */
  const echoWindow = () => stubWindow(async (m) => JSON.stringify(m));

  test('a later call with the same command and arguments takes the early answer once, without a second message', async () => {
    const { messages } = echoWindow();
    askEarly(() => {
      void api.getBetrieb();
      void api.listSchlaege(2026);
    });
    expect(messages).toHaveLength(2);
    await expect(api.listSchlaege(2026)).resolves.toMatchObject({ cmd: 'list_schlaege', args: { jahr: 2026 } });
    await expect(api.getBetrieb()).resolves.toMatchObject({ cmd: 'get_betrieb' });
    expect(messages).toHaveLength(2);
    // Each early answer is handed out once: the repeat asks again.
    await api.getBetrieb();
    expect(messages).toHaveLength(3);
  });

  test.each<[string, () => Promise<unknown>, string]>([
    ['another command, which may write', () => api.setErntejahrGeschlossen(2026, true), 'set_erntejahr_geschlossen'],
    ['the same command with other arguments', () => api.listSchlaege(2025), 'list_schlaege'],
  ])('%s ends the early answers not yet taken', async (_name, other, otherCmd) => {
    const { messages } = echoWindow();
    askEarly(() => {
      void api.listSchlaege(2026);
      void api.listFlaechen();
    });
    await other();
    await api.listFlaechen();
    await api.listSchlaege(2026);
    expect(messages.map((m) => (m as { cmd: string }).cmd)).toEqual([
      'list_schlaege',
      'list_flaechen',
      otherCmd,
      'list_flaechen',
      'list_schlaege',
    ]);
  });

  // Vitest fails the run on an unhandled rejection, which the early call
  // that the other command ended would be without its own handler.
  test('an early failure reaches its taker; one nobody takes is no unhandled rejection', async () => {
    stubWindow(async () => {
      throw 'Die Datenbank ist gesperrt.';
    });
    askEarly(() => {
      void api.getBetrieb();
      void api.listFlaechen();
    });
    await expect(api.getBetrieb()).rejects.toBe('Die Datenbank ist gesperrt.');
    await expect(api.stopLanPairing()).rejects.toBe('Die Datenbank ist gesperrt.');
    await new Promise((r) => setTimeout(r, 0));
  });
});

describe('shell services inside the window', () => {
  test('an update offer downloads with relayed progress and stops listening afterwards', async () => {
    const progress: DownloadEvent[] = [];
    let win: EventTarget;
    const emit = (payload: unknown) =>
      win.dispatchEvent(new CustomEvent('tessavon-event', { detail: { event: 'updater-progress', payload } }));
    ({ win } = stubWindow(async (message) => {
      if (message.service === 'updater_check') {
        return '{"version":"0.16.0","currentVersion":"0.15.1","date":"2025-05-01","body":"Neu"}';
      }
      if (message.service === 'updater_download_and_install') {
        emit({ event: 'Started', contentLength: 2000 });
        emit({ event: 'Progress', chunkLength: 2000 });
        emit({ event: 'Finished' });
        return 'null';
      }
      return 'null';
    }));
    const update = await checkForUpdate();
    expect(update).toMatchObject({ version: '0.16.0', currentVersion: '0.15.1', body: 'Neu' });
    await update!.downloadAndInstall((e) => progress.push(e));
    emit({ event: 'Progress', chunkLength: 5 });
    expect(progress).toEqual([
      { event: 'Started', data: { contentLength: 2000 } },
      { event: 'Progress', data: { chunkLength: 2000 } },
      { event: 'Finished' },
    ]);
  });

  test('no offer is null', async () => {
    stubWindow(async () => 'null');
    await expect(checkForUpdate()).resolves.toBeNull();
  });

  test('event subscription filters by name and ends with its function', () => {
    const { win } = stubWindow(async () => 'null');
    const seen: unknown[] = [];
    const stop = listen('open-bug-report', (payload) => seen.push(payload));
    const raise = (event: string) =>
      win.dispatchEvent(new CustomEvent('tessavon-event', { detail: { event, payload: event } }));
    raise('open-bug-report');
    raise('open-csv-flaechenimport-help');
    stop();
    raise('open-bug-report');
    expect(seen).toEqual(['open-bug-report']);
  });
});
