// How the export buttons report what their command answered: the success
// text ("Export gespeichert.") as a green message, every failure (a
// cancelled save dialog's "Export abgebrochen." included) with the back
// end's text as a red one. Shared by every screen that offers an export.

import { errorText } from './errors';
import type { BannerMessage } from './Banner';

/** Runs one export command and turns its answer into the screen's message. */
export async function runExport(start: () => Promise<string>): Promise<BannerMessage> {
  try {
    return { kind: 'ok', text: await start() };
  } catch (reason) {
    return { kind: 'err', text: errorText(reason) };
  }
}

/**
 * For screens that show only failures (the land-swap list and editor): the
 * error text, or null after a successful export.
 */
export async function runExportShowingFailures(start: () => Promise<string>): Promise<string | null> {
  const outcome = await runExport(start);
  return outcome.kind === 'err' ? outcome.text : null;
}
