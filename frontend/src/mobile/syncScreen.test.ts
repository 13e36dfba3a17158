import { describe, expect, it } from 'vitest';
import type { MergeReport } from '../api/types';
import { NO_SCANNER, platformScanner, scanOnce, type BarcodeScanner, type CameraPermission } from './scanner';
import { CAMERA_DENIED, canConnect, parseLanSyncQr, resultRows, runSyncAction, type SyncMessage } from './syncScreen';

describe('the pairing QR code', () => {
  const qr = (fields: Record<string, unknown>) =>
    JSON.stringify({ address: '192.168.1.20:49152', kind: 'velko-tools-lan-sync', token: 'ABCDEFGHJK', v: 1, ...fields });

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

describe('the action wrapper', () => {
  function screen() {
    const log: string[] = [];
    let message: SyncMessage | null = { kind: 'success', text: 'vorher' };
    return {
      log,
      message: () => message,
      hooks: {
        setBusy: (busy: boolean) => log.push(`busy ${busy}`),
        setMessage: (m: SyncMessage | null) => {
          message = m;
          log.push(`message ${m ? m.text : 'none'}`);
        },
        clearResultAndCandidate: () => log.push('cleared'),
      },
    };
  }

  it('clears the previous state first and is busy until the action ends', async () => {
    const s = screen();
    await runSyncAction(s.hooks, async () => {
      s.log.push('action');
    });
    expect(s.log).toEqual(['busy true', 'message none', 'cleared', 'action', 'busy false']);
  });

  it('shows a failure by its own text, but nothing for a cancelled file dialog', async () => {
    const failing = (reason: unknown) => async () => {
      throw reason;
    };
    const cases: [unknown, SyncMessage | null][] = [
      ['Kopplungs-Code falsch oder abgelaufen.', { kind: 'error', text: 'Kopplungs-Code falsch oder abgelaufen.' }],
      [new Error('kaputt'), { kind: 'error', text: 'kaputt' }],
      ['Import abgebrochen.', null],
      ['Export abgebrochen.', null],
    ];
    for (const [reason, expected] of cases) {
      const s = screen();
      await runSyncAction(s.hooks, failing(reason));
      expect(s.message()).toEqual(expected);
      expect(s.log.at(-1)).toBe('busy false');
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
