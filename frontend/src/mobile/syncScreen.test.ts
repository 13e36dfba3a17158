import { describe, expect, it } from 'vitest';
import type { MergeReport } from '../api/types';
import { NO_SCANNER, platformScanner, scanOnce, type BarcodeScanner, type CameraPermission } from './scanner';
import {
  CAMERA_DENIED,
  IMPORT_DONE,
  SYNC_DONE,
  canConnect,
  parseLanSyncQr,
  resultRows,
  syncScreenState,
  type ActionState,
  type SyncActions,
  type SyncMessage,
} from './syncScreen';

describe('the pairing QR code', () => {
  const qr = (fields: Record<string, unknown>) =>
    JSON.stringify({
      address: '192.168.1.20:49152',
      kind: 'velko-tools-lan-sync',
      token: 'ABCDEFGHJK',
      v: 1,
      ...fields,
    });

  it('accepts the desktop payload, trimming address and token', () => {
    expect(parseLanSyncQr(qr({}))).toEqual({ address: '192.168.1.20:49152', token: 'ABCDEFGHJK' });
    expect(parseLanSyncQr(qr({ address: ' 10.0.0.2:5000 ', token: '  abcde-fghjk ' }))).toEqual({
      address: '10.0.0.2:5000',
      token: 'abcde-fghjk',
    });
  });

  it('refuses anything else', () => {
    const refused = [
      'not json',
      '',
      '[]',
      'null',
      '"velko-tools-lan-sync"',
      qr({ v: 2 }),
      qr({ v: '1' }),
      qr({ kind: 'velko-tools-oplog' }),
      qr({ address: '192.168.1.20' }),
      qr({ address: 4915 }),
      qr({ token: '   ' }),
      qr({ token: null }),
    ];
    for (const text of refused) expect(parseLanSyncQr(text), text).toBeNull();
  });
});

describe('the connect button', () => {
  it('needs both fields with more than blanks and no running action', () => {
    expect(canConnect('192.168.1.20:49152', 'ABCDE-FGHJK', false)).toBe(true);
    expect(canConnect('   ', 'ABCDE-FGHJK', false)).toBe(false);
    expect(canConnect('192.168.1.20:49152', '  ', false)).toBe(false);
    expect(canConnect('192.168.1.20:49152', 'ABCDE-FGHJK', true)).toBe(false);
  });
});

describe('what the screen shows of its actions', () => {
  const idle: ActionState<never, never> = {
    isPending: false,
    isError: false,
    error: null,
    data: undefined,
    variables: undefined,
  };
  const running = { ...idle, isPending: true };
  const failedWith = (error: unknown) => ({ ...idle, isError: true, error });
  const done = <T, V = never>(data: T, variables?: V) => ({ ...idle, data, variables });
  const none: SyncActions = { probe: idle, connect: idle, importFile: idle, exportFile: idle };
  const report = { importedOps: 1 } as MergeReport;
  const peer = { deviceId: 'd1', betriebName: 'Hof', schlagCount: 3 };

  it('is busy while an action runs, and shows nothing of the actions before it (each starts by clearing them)', () => {
    expect(syncScreenState(none)).toEqual({ busy: false, message: null, result: null, candidate: null });
    for (const which of ['probe', 'connect', 'importFile', 'exportFile'] as const) {
      expect(syncScreenState({ ...none, [which]: running }), which).toEqual({
        busy: true,
        message: null,
        result: null,
        candidate: null,
      });
    }
  });

  it('shows a failure by its own text, but nothing for a cancelled file dialog', () => {
    const cases: [unknown, SyncMessage | null][] = [
      ['Kopplungs-Code falsch oder abgelaufen.', { kind: 'error', text: 'Kopplungs-Code falsch oder abgelaufen.' }],
      [new Error('kaputt'), { kind: 'error', text: 'kaputt' }],
      ['Import abgebrochen.', null],
      ['Export abgebrochen.', null],
    ];
    for (const [reason, expected] of cases) {
      for (const which of ['probe', 'connect', 'importFile', 'exportFile'] as const) {
        const shown = syncScreenState({ ...none, [which]: failedWith(reason) });
        expect(shown.message, `${which}: ${String(reason)}`).toEqual(expected);
        expect(shown.busy).toBe(false);
      }
    }
  });

  it('says what a success did: the desktop found, the sync and the file read in with their result, the file written', () => {
    const cases: [string, Partial<SyncActions>, Omit<ReturnType<typeof syncScreenState>, 'busy'>][] = [
      [
        'the desktop found, with the address and code it was found with',
        { probe: done(peer, { address: '10.0.0.2:5000', token: 'ABCDE' }) },
        { message: null, result: null, candidate: { address: '10.0.0.2:5000', code: 'ABCDE', peer } },
      ],
      [
        'a sync',
        { connect: done(report) },
        { message: { kind: 'success', text: SYNC_DONE }, result: report, candidate: null },
      ],
      [
        'a sync file read in',
        { importFile: done(report) },
        { message: { kind: 'success', text: IMPORT_DONE }, result: report, candidate: null },
      ],
      [
        'a sync file written',
        { exportFile: done('Gespeichert unter /tmp/a.json') },
        { message: { kind: 'success', text: 'Gespeichert unter /tmp/a.json' }, result: null, candidate: null },
      ],
    ];
    for (const [what, actions, expected] of cases) {
      expect(syncScreenState({ ...none, ...actions }), what).toEqual({ busy: false, ...expected });
    }
  });
});

describe('the result card', () => {
  it('adds deletions to upserts and the snapshot rows to the master-data upserts', () => {
    const report: MergeReport = {
      importedOps: 5,
      knownOps: 2,
      appliedUpserts: 3,
      appliedDeletes: 1,
      remappedIds: 0,
      stammdatenUpserts: 7,
      stammdatenDeletes: 0,
      baselineRows: 4,
      warnings: [],
    };
    expect(resultRows(report)).toEqual([
      { label: 'Neue Einträge übernommen', value: 5 },
      { label: 'Angewendete Änderungen', value: 4 },
      { label: 'Stammdaten übernommen', value: 11 },
    ]);
  });
});

describe('the scanner', () => {
  function fakeScanner(check: CameraPermission, request: CameraPermission) {
    const calls: string[] = [];
    const scanner: BarcodeScanner = {
      checkPermission: async () => (calls.push('check'), check),
      requestPermission: async () => (calls.push('request'), request),
      scan: async (options) => (calls.push(`scan ${options.formats.join()}`), '{"kind":"x"}'),
      cancel: async () => {
        calls.push('cancel');
      },
    };
    return { scanner, calls };
  }

  it('asks for the camera only when it is not granted, and refuses when still not', async () => {
    const granted = fakeScanner('granted', 'denied');
    await expect(scanOnce(granted.scanner, CAMERA_DENIED)).resolves.toBe('{"kind":"x"}');
    expect(granted.calls).toEqual(['check', 'scan QR_CODE']);

    const asked = fakeScanner('prompt', 'granted');
    await scanOnce(asked.scanner, CAMERA_DENIED);
    expect(asked.calls).toEqual(['check', 'request', 'scan QR_CODE']);

    const denied = fakeScanner('prompt', 'denied');
    await expect(scanOnce(denied.scanner, CAMERA_DENIED)).rejects.toBe(CAMERA_DENIED);
    expect(denied.calls).toEqual(['check', 'request']);
  });

  it('fails with a text where the platform registers none', async () => {
    const scanner = platformScanner({});
    await expect(scanOnce(scanner, CAMERA_DENIED)).rejects.toBe(NO_SCANNER);
    await expect(scanner.cancel()).resolves.toBeUndefined();
  });
});
