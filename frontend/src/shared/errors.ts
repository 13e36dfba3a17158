// How the screens treat a failed command.
export { errorText } from '../api/bridge';

/**
 * What a command answers when the user closes its file dialog without
 * choosing, by the dialog it opened. The back end lists the same texts
 * beside its platform interface (src/core/app_handle.h); a test keeps the
 * two lists equal.
 */
export const CANCELLED = {
  /** a file to read: parcel CSV, field shapes, a contract document */
  auswahl: 'Auswahl abgebrochen.',
  /** the file an export or the sync journal is written to */
  export: 'Export abgebrochen.',
  /** the sync file to read */
  import: 'Import abgebrochen.',
  /** the backup's target */
  backup: 'Backup abgebrochen.',
  /** the backup to restore */
  wiederherstellung: 'Wiederherstellung abgebrochen.',
} as const;

export type FileDialog = keyof typeof CANCELLED;

const ALL_DIALOGS = Object.keys(CANCELLED) as FileDialog[];

/** The dialogs of the sync file, on the desktop and the phone: where it is written, which one is read. */
export const SYNC_FILE_DIALOGS: readonly FileDialog[] = ['export', 'import'];

/**
 * Whether a failure's text says the user closed one of `dialogs` (any file
 * dialog by default) without choosing: such a failure is shown nowhere.
 */
export function isCancelled(text: string, dialogs: readonly FileDialog[] = ALL_DIALOGS): boolean {
  return dialogs.some((dialog) => CANCELLED[dialog] === text);
}
