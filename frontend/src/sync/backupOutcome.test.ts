import { describe, expect, test } from 'vitest';
import { failureStatus, restoredStatus } from './backupOutcome';

describe('backup panel status', () => {
  test('only the exact cancel texts are silent; every other failure is shown as an error', () => {
    expect(failureStatus('Backup abgebrochen.')).toBeNull();
    expect(failureStatus('Wiederherstellung abgebrochen.')).toBeNull();
    for (const text of [
      'Die ausgewählte Datei ist keine SQLite-Datenbank.',
      'Export abgebrochen.',
      'Wiederherstellung fehlgeschlagen: Vorgang abgebrochen. Die bisherigen Daten wurden nicht verändert.',
      'Backup abgebrochen',
    ]) {
      expect(failureStatus(text)).toEqual({ kind: 'error', text });
    }
  });

  test('a restore announces the reload after the answer', () => {
    expect(restoredStatus('Backup wiederhergestellt.')).toEqual({
      kind: 'success',
      text: 'Backup wiederhergestellt. Die Anwendung wird neu geladen …',
    });
  });
});
