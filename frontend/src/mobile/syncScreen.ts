// The phone's sync screen without its drawing: reading the desktop's pairing
// QR code, when the connect button may be pressed, the one wrapper every
// action runs through, and the rows of the result card.

import type { MergeReport } from '../api/types';
import { SYNC_FILE_DIALOGS, isCancelled } from '../shared/errors';

export const NOT_A_PAIRING_CODE = 'Der gescannte Code ist kein Tessavon-Kopplungscode.';
export const CAMERA_DENIED = 'Kamerazugriff nicht erlaubt — Adresse und Code bitte manuell eingeben.';
export const SYNC_DONE = 'Abgleich mit dem Desktop abgeschlossen.';
export const IMPORT_DONE = 'Import abgeschlossen.';

export interface LanSyncTarget {
  address: string;
  token: string;
}

/**
 * The desktop's pairing QR code: a JSON object of kind
 * "velko-tools-lan-sync", version 1, with an address that holds a colon and a
 * token that is not blank; both come back trimmed. Anything else is no
 * pairing code (null).
 */
export function parseLanSyncQr(text: string): LanSyncTarget | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  if (record.kind !== 'velko-tools-lan-sync' || record.v !== 1) return null;
  const { address, token } = record;
  if (typeof address !== 'string' || !address.includes(':')) return null;
  if (typeof token !== 'string' || token.trim() === '') return null;
  return { address: address.trim(), token: token.trim() };
}

/** "Jetzt abgleichen" needs both fields and no running action. */
export function canConnect(address: string, code: string, busy: boolean): boolean {
  return !busy && address.trim() !== '' && code.trim() !== '';
}

export type SyncMessage = { kind: 'error' | 'success'; text: string };

/** What the wrapper changes on the screen; each maps onto one piece of state. */
export interface ActionHooks {
  setBusy(busy: boolean): void;
  setMessage(message: SyncMessage | null): void;
  clearResultAndCandidate(): void;
}

/**
 * Runs one action of the screen: busy while it runs, the previous message,
 * result and confirmation cleared first, a failure shown with its own text
 * unless the user cancelled a file dialog.
 */
export async function runSyncAction(hooks: ActionHooks, action: () => Promise<void>): Promise<void> {
  hooks.setBusy(true);
  hooks.setMessage(null);
  hooks.clearResultAndCandidate();
  try {
    await action();
  } catch (reason) {
    const text = typeof reason === 'string' ? reason : reason instanceof Error ? reason.message : String(reason);
    if (!isCancelled(text, SYNC_FILE_DIALOGS)) hooks.setMessage({ kind: 'error', text });
  } finally {
    hooks.setBusy(false);
  }
}

/** The three rows of the result card. */
export function resultRows(report: MergeReport): { label: string; value: number }[] {
  return [
    { label: 'Neue Einträge übernommen', value: report.importedOps },
    { label: 'Angewendete Änderungen', value: report.appliedUpserts + report.appliedDeletes },
    { label: 'Stammdaten übernommen', value: report.stammdatenUpserts + report.baselineRows },
  ];
}
