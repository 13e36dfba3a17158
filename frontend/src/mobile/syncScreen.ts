// The phone's sync screen without its drawing: reading the desktop's pairing
// QR code, when the connect button may be pressed, what the screen shows of
// its actions (each a write's hook, whose state is the screen's), and the
// rows of the result card.

import type { MergeReport, PeerInfo } from '../api/types';
import { SYNC_FILE_DIALOGS, errorText, isCancelled } from '../shared/errors';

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

/** The state of one action's write hook, as far as the screen shows it. */
export interface ActionState<TData, TVars = unknown> {
  isPending: boolean;
  isError: boolean;
  error: unknown;
  data: TData | undefined;
  variables: TVars | undefined;
}

/** The screen's four actions: find the desktop, synchronise with it, read a sync file, write one. */
export interface SyncActions {
  probe: ActionState<PeerInfo, { address: string; token: string }>;
  connect: ActionState<MergeReport>;
  importFile: ActionState<MergeReport>;
  exportFile: ActionState<string>;
}

export interface SyncScreenState {
  busy: boolean;
  message: SyncMessage | null;
  result: MergeReport | null;
  /** the desktop found, with the address and code it was found with, to be confirmed */
  candidate: { address: string; code: string; peer: PeerInfo } | null;
}

/**
 * What the screen shows of its actions. An action starts by clearing the
 * others (the previous message, result and confirmation go with them), so
 * at most one has an outcome: busy while it runs, a failure by its own text
 * unless the user cancelled a file dialog, else what its success says.
 */
export function syncScreenState({ probe, connect, importFile, exportFile }: SyncActions): SyncScreenState {
  const actions = [probe, connect, importFile, exportFile];
  const failed = actions.find((a) => a.isError);
  const failure = failed ? errorText(failed.error) : null;
  let message: SyncMessage | null = null;
  if (failure !== null) message = isCancelled(failure, SYNC_FILE_DIALOGS) ? null : { kind: 'error', text: failure };
  else if (connect.data) message = { kind: 'success', text: SYNC_DONE };
  else if (importFile.data) message = { kind: 'success', text: IMPORT_DONE };
  else if (exportFile.data !== undefined) message = { kind: 'success', text: exportFile.data };
  const found = probe.data && probe.variables ? probe.variables : null;
  return {
    busy: actions.some((a) => a.isPending),
    message,
    result: connect.data ?? importFile.data ?? null,
    candidate: found && probe.data ? { address: found.address, code: found.token, peer: probe.data } : null,
  };
}

/** The three rows of the result card. */
export function resultRows(report: MergeReport): { label: string; value: number }[] {
  return [
    { label: 'Neue Einträge übernommen', value: report.importedOps },
    { label: 'Angewendete Änderungen', value: report.appliedUpserts + report.appliedDeletes },
    { label: 'Stammdaten übernommen', value: report.stammdatenUpserts + report.baselineRows },
  ];
}
