import { describe, expect, it } from 'vitest';
// The back end's platform interface, which lists its texts for a file dialog closed without a choice.
import appHandle from '../../../src/core/app_handle.h?raw';
import { CANCELLED, SYNC_FILE_DIALOGS, isCancelled } from './errors';

function backEndTexts(): string[] {
  return [...appHandle.matchAll(/constexpr std::string_view k\w+Abgebrochen = "([^"]+)";/g)].map((m) => m[1]);
}

describe('a cancelled file dialog', () => {
  it('is known by the same texts the back end answers', () => {
    const texts = backEndTexts();
    expect(texts.length).toBeGreaterThan(0);
    expect([...Object.values(CANCELLED)].sort()).toEqual([...texts].sort());
  });

  it.each<[string, readonly (keyof typeof CANCELLED)[] | undefined, boolean]>([
    ['Auswahl abgebrochen.', undefined, true],
    ['Wiederherstellung abgebrochen.', undefined, true],
    ['Export abgebrochen.', SYNC_FILE_DIALOGS, true],
    ['Import abgebrochen.', SYNC_FILE_DIALOGS, true],
    ['Backup abgebrochen.', SYNC_FILE_DIALOGS, false],
    ['Auswahl abgebrochen.', ['backup', 'wiederherstellung'], false],
    // A failure that merely mentions a cancel is a failure.
    ['Wiederherstellung fehlgeschlagen: Vorgang abgebrochen.', undefined, false],
    ['Export abgebrochen', undefined, false],
  ])('%s among %j: %s', (text, dialogs, cancelled) => {
    expect(isCancelled(text, dialogs)).toBe(cancelled);
  });
});
