// What the backup panel shows: its fixed texts and which answers become a
// status line. Kept apart from the component so the rules can be tested.

import { isCancelled } from '../shared/errors';

export const BACKUP_INTRO =
  'Sichere die komplette Datenbank (Betrieb, Flächen, Schlagkartei, Pacht) als Datei oder stelle einen früheren ' +
  'Stand wieder her. Hinweis: Nach dem Wiederherstellen eines älteren Backups sollte die Synchronisation mit ' +
  'anderen Geräten neu eingerichtet werden, da das Änderungsjournal auf den Stand des Backups zurückgesetzt wird.';

export const RESTORE_QUESTION =
  'Beim Wiederherstellen werden alle aktuellen Daten durch den Stand des Backups ersetzt. ' +
  'Vorher wird automatisch eine Sicherungskopie der aktuellen Datenbank angelegt.\n\n' +
  'Backup jetzt wiederherstellen?';

/** Time between the success line of a restore and the reload of the page. */
export const RELOAD_DELAY_MS = 1500;

export type BackupStatus = { kind: 'success' | 'error'; text: string } | null;

/** The status of a failed command: nothing for a cancelled dialog, else the error in red. */
export function failureStatus(text: string): BackupStatus {
  if (isCancelled(text, ['backup', 'wiederherstellung'])) return null;
  return { kind: 'error', text };
}

/** The success line of a restore, shown until the page reloads. */
export function restoredStatus(answer: string): BackupStatus {
  return { kind: 'success', text: `${answer} Die Anwendung wird neu geladen …` };
}
