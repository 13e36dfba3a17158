// Thin calls into the window shell's own services: the running version, the
// updater, the process restart and the subscription to back-end events.
// Like the command wrappers they keep no state; every call is one request.

import { bridgeShell, errorText, listenBackendEvent } from './bridge';

export { listenBackendEvent as listen } from './bridge';

/** The running application version, for example "0.15.1". */
export async function getAppVersion(): Promise<string> {
  const version = await bridgeShell('app_version');
  return typeof version === 'string' ? version : String(version ?? '');
}

/** A progress report of a download, as the updater sends it. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: undefined };

/** An update on offer: what the updater found, and what can be done with it. */
export interface Update {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  /** Downloads and installs; progress arrives through `onEvent`; resolves once installed. */
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>;
  /** Releases the updater's hold on the offer. */
  close(): Promise<void>;
}

interface RawUpdate {
  version?: unknown;
  currentVersion?: unknown;
  date?: unknown;
  body?: unknown;
}

const PROGRESS_EVENT = 'updater-progress';

function toDownloadEvent(payload: unknown): DownloadEvent | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as { event?: unknown; contentLength?: unknown; chunkLength?: unknown };
  switch (p.event) {
    case 'Started':
      return {
        event: 'Started',
        data: { contentLength: typeof p.contentLength === 'number' ? p.contentLength : null },
      };
    case 'Progress':
      return { event: 'Progress', data: { chunkLength: typeof p.chunkLength === 'number' ? p.chunkLength : 0 } };
    case 'Finished':
      return { event: 'Finished' };
    default:
      return null;
  }
}

function optionalText(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

/** Asks the updater for a newer release; null when the program is up to date. */
export async function checkForUpdate(): Promise<Update | null> {
  const raw = (await bridgeShell('updater_check')) as RawUpdate | null;
  if (!raw || typeof raw !== 'object' || typeof raw.version !== 'string') return null;
  return {
    version: raw.version,
    currentVersion: optionalText(raw.currentVersion) ?? '',
    date: optionalText(raw.date),
    body: optionalText(raw.body),
    async downloadAndInstall(onEvent) {
      const stop = listenBackendEvent(PROGRESS_EVENT, (payload) => {
        const event = toDownloadEvent(payload);
        if (event && onEvent) onEvent(event);
      });
      try {
        await bridgeShell('updater_download_and_install');
      } finally {
        stop();
      }
    },
    async close() {
      await bridgeShell('updater_close');
    },
  };
}

/** The window's close or quit that waits for the page: the event, and the page's answers to it. */
export const WINDOW_CLOSE_EVENT = 'window-close-requested';
export type WindowCloseAnswer = 'close' | 'asking' | 'stay';

/** Answers the window's close: let it close, the question is open, or keep the window. */
export async function answerWindowClose(answer: WindowCloseAnswer): Promise<void> {
  await bridgeShell('window_close_reply', { answer });
}

/** Ends the program and starts it again (after an installed update). */
export async function relaunch(): Promise<void> {
  await bridgeShell('process_relaunch');
}

export { errorText };
