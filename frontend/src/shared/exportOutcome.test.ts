import { describe, expect, it } from 'vitest';
import type { BannerMessage } from './Banner';
import { showExportFailure, showExportOutcome } from './exportOutcome';

/** What the screen is shown after the export answered with `answer`. */
function outcome(answer: { ok: string } | { failed: unknown }): BannerMessage | null {
  let shown: BannerMessage | null = null;
  const callbacks = showExportOutcome((message) => (shown = message));
  if ('ok' in answer) callbacks.onSuccess(answer.ok);
  else callbacks.onError(answer.failed);
  return shown;
}

function failureOnly(answer: { ok: string } | { failed: unknown }): string | null | undefined {
  let shown: string | null | undefined;
  const callbacks = showExportFailure((failure) => (shown = failure));
  if ('ok' in answer) callbacks.onSuccess();
  else callbacks.onError(answer.failed);
  return shown;
}

describe('showExportOutcome', () => {
  it('shows the returned text in green and every failure in red, a cancelled dialog included', () => {
    expect(outcome({ ok: 'Export gespeichert.' })).toEqual({
      kind: 'ok',
      text: 'Export gespeichert.',
    });
    expect(outcome({ failed: 'Export abgebrochen.' })).toEqual({
      kind: 'err',
      text: 'Export abgebrochen.',
    });
    expect(outcome({ failed: new Error('Schlag nicht gefunden.') })).toEqual({
      kind: 'err',
      text: 'Schlag nicht gefunden.',
    });
  });

  it('land-swap screens see only failures', () => {
    expect(failureOnly({ ok: 'Export gespeichert.' })).toBeNull();
    expect(failureOnly({ failed: 'Export abgebrochen.' })).toBe('Export abgebrochen.');
  });
});
