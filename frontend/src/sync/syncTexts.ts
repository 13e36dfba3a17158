// What the synchronisation screen shows, apart from the component so that
// the rules can be tested: its fixed texts, the lines for a pairing's end,
// the count-down to its expiry and the messages of the sync-file buttons.

import type { LanPairingStatus, MergeReport } from '../api/types';
import { SYNC_FILE_DIALOGS, isCancelled } from '../shared/errors';
import { countText } from '../shared/format';

export const POLL_INTERVAL_MS = 2000;

export const SYNC_INTRO = 'Änderungsjournal per WLAN mit der Mobil-App abgleichen.';

export const PAIRING_HELP =
  'Starte die Kopplung und scanne den QR-Code mit der Mobil-App — oder gib dort Adresse und Code manuell ein. ' +
  'Die Kopplung endet nach dem ersten erfolgreichen Abgleich oder nach 10 Minuten automatisch.';

export const NO_DEVICE_CONNECTED = 'Kopplung beendet — kein Gerät verbunden.';

export const SYNC_FILE_HELP =
  'Ohne WLAN: das Änderungsjournal als Datei weitergeben oder die Sync-Datei eines anderen Geräts übernehmen.';

export type SyncMessage = { kind: 'error' | 'success'; text: string } | null;

/** The line under the start button once a pairing has ended; none while it runs or without one. */
export function pairingEndLine(status: LanPairingStatus | null): { kind: 'success' | 'ended'; text: string } | null {
  if (!status || status.active) return null;
  if (status.outcome) {
    return {
      kind: 'success',
      text: `Abgleich mit ${status.outcome.peerDeviceId} abgeschlossen (${countText(status.outcome.report.importedOps, 'Eintrag', 'Einträge')} übernommen).`,
    };
  }
  return { kind: 'ended', text: NO_DEVICE_CONNECTED };
}

/** The failed attempts line; none at 0 (no singular form). */
export function failuresLine(failures: number): string | null {
  return failures > 0 ? `${failures} fehlgeschlagene Verbindungsversuche.` : null;
}

/** Time left until `expiresAt` as m:ss, 0:00 once it has passed or cannot be read. */
export function countdown(expiresAt: string | null, nowMs: number): string {
  // Milliseconds are all Date.parse reads everywhere; the back end may write nine digits.
  const end = expiresAt ? Date.parse(expiresAt.replace(/(\.\d{3})\d+/, '$1')) : Number.NaN;
  const left = Number.isNaN(end) ? 0 : Math.max(0, Math.ceil((end - nowMs) / 1000));
  const minutes = Math.floor(left / 60);
  const seconds = left % 60;
  return `${minutes}:${String(seconds).padStart(2, '0')}`;
}

/** A file dialog the user closed: nothing to say. */
export function isCancelledFileDialog(text: string): boolean {
  return isCancelled(text, SYNC_FILE_DIALOGS);
}

/** The success line of a sync-file import. */
export function importedMessage(report: MergeReport): string {
  return `Import abgeschlossen (${countText(report.importedOps, 'Eintrag', 'Einträge')} übernommen).`;
}
