import { describe, expect, test } from 'vitest';
import type { LanPairingStatus, MergeReport } from '../api/types';
import { countdown, failuresLine, importedMessage, isCancelledFileDialog, pairingEndLine } from './syncTexts';

const report: MergeReport = {
  importedOps: 7,
  knownOps: 2,
  appliedUpserts: 5,
  appliedDeletes: 0,
  remappedIds: 0,
  stammdatenUpserts: 0,
  stammdatenDeletes: 0,
  baselineRows: 0,
  warnings: [],
};

function status(over: Partial<LanPairingStatus>): LanPairingStatus {
  return {
    active: true,
    address: '192.168.1.20:49152',
    token: 'ABCDE-FGHJK',
    qrSvg: '<svg/>',
    expiresAt: '2026-03-01T10:10:00.500+00:00',
    failures: 0,
    outcome: null,
    ...over,
  };
}

describe('synchronisation screen', () => {
  test('the end of a pairing: its outcome, or that nobody connected; nothing while it runs', () => {
    expect(pairingEndLine(null)).toBeNull();
    expect(pairingEndLine(status({}))).toBeNull();
    expect(pairingEndLine(status({ outcome: { report, peerDeviceId: 'device-1', syncedAt: 'x' } }))).toBeNull();
    expect(pairingEndLine(status({ active: false }))).toEqual({
      kind: 'ended',
      text: 'Kopplung beendet — kein Gerät verbunden.',
    });
    expect(
      pairingEndLine(status({ active: false, outcome: { report, peerDeviceId: 'device-1', syncedAt: 'x' } })),
    ).toEqual({ kind: 'success', text: 'Abgleich mit device-1 abgeschlossen (7 Einträge übernommen).' });
  });

  test('failed attempts are counted from the first, without a singular form', () => {
    expect(failuresLine(0)).toBeNull();
    expect(failuresLine(1)).toBe('1 fehlgeschlagene Verbindungsversuche.');
    expect(failuresLine(4)).toBe('4 fehlgeschlagene Verbindungsversuche.');
  });

  test('the count-down rounds up to whole seconds and stops at zero', () => {
    const end = '2026-03-01T10:10:00.500+00:00';
    const at = (iso: string) => Date.parse(iso);
    expect(countdown(end, at('2026-03-01T10:00:00.500Z'))).toBe('10:00');
    expect(countdown(end, at('2026-03-01T10:00:01.000Z'))).toBe('10:00');
    expect(countdown(end, at('2026-03-01T10:00:01.600Z'))).toBe('9:59');
    expect(countdown(end, at('2026-03-01T10:09:59.600Z'))).toBe('0:01');
    expect(countdown(end, at('2026-03-01T10:10:00.500Z'))).toBe('0:00');
    expect(countdown(end, at('2026-03-01T11:00:00Z'))).toBe('0:00');
    expect(countdown('2026-03-01T10:10:00.123456789+00:00', at('2026-03-01T10:08:55Z'))).toBe('1:06');
    expect(countdown(null, 0)).toBe('0:00');
    expect(countdown('kein Datum', 0)).toBe('0:00');
  });

  test('only the two cancel texts of the file dialogs stay silent', () => {
    expect(isCancelledFileDialog('Export abgebrochen.')).toBe(true);
    expect(isCancelledFileDialog('Import abgebrochen.')).toBe(true);
    expect(isCancelledFileDialog('Datei ist keine gültige Tessavon-Sync-Datei.')).toBe(false);
    expect(isCancelledFileDialog('Backup abgebrochen.')).toBe(false);
    expect(importedMessage(report)).toBe('Import abgeschlossen (7 Einträge übernommen).');
    expect(importedMessage({ ...report, importedOps: 1 })).toBe('Import abgeschlossen (1 Eintrag übernommen).');
  });
});
