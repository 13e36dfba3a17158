import { describe, expect, it } from 'vitest';
import { runExport, runExportShowingFailures } from './exportOutcome';

describe('runExport', () => {
  it('shows the returned text in green and every failure in red, a cancelled dialog included', async () => {
    expect(await runExport(() => Promise.resolve('Export gespeichert.'))).toEqual({
      kind: 'ok',
      text: 'Export gespeichert.',
    });
    expect(await runExport(() => Promise.reject('Export abgebrochen.'))).toEqual({
      kind: 'err',
      text: 'Export abgebrochen.',
    });
    expect(await runExport(() => Promise.reject(new Error('Schlag nicht gefunden.')))).toEqual({
      kind: 'err',
      text: 'Schlag nicht gefunden.',
    });
  });

  it('land-swap screens see only failures', async () => {
    expect(await runExportShowingFailures(() => Promise.resolve('Export gespeichert.'))).toBeNull();
    expect(await runExportShowingFailures(() => Promise.reject('Export abgebrochen.'))).toBe('Export abgebrochen.');
  });
});
