// How the export buttons report what their command answered: the success
// text ("Export gespeichert.") as a green message, every failure (a
// cancelled save dialog's "Export abgebrochen." included) with the back
// end's text as a red one. Shared by every screen that offers an export.

import { errorText } from './errors';
import type { BannerMessage } from './Banner';

/** The callbacks of an export's `mutate` that hand its outcome to `show` as the screen's message. */
export function showExportOutcome(show: (message: BannerMessage) => void) {
  return {
    onSuccess: (text: string) => show({ kind: 'ok', text: String(text) }),
    onError: (reason: unknown) => show({ kind: 'err', text: errorText(reason) }),
  };
}

/**
 * For screens that show only failures (the land-swap list and editor): hands
 * `show` the error text, or null after a successful export.
 */
export function showExportFailure(show: (failure: string | null) => void) {
  return {
    onSuccess: () => show(null),
    onError: (reason: unknown) => show(errorText(reason)),
  };
}
