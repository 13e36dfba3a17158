// The install of an offered update: download with progress, keep the change
// notes for the first start of the new version, then restart. Written over
// injected services so the order of the steps can be tested without a window.

import type { DownloadEvent } from '../../api/shell';
import type { PendingUpdateChangelog } from '../../api/types';
import type { DownloadProgress } from './progress';

export interface InstallableUpdate {
  version: string;
  body: string | null;
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>;
}

export interface InstallServices {
  storeChangelog(changelog: PendingUpdateChangelog): Promise<unknown>;
  relaunch(): Promise<unknown>;
}

export async function runInstallSteps(
  update: InstallableUpdate,
  services: InstallServices,
  onProgress: (progress: DownloadProgress) => void,
): Promise<void> {
  let downloaded = 0;
  let total: number | null = null;
  await update.downloadAndInstall((event) => {
    switch (event.event) {
      case 'Started':
        downloaded = 0;
        total = event.data.contentLength ?? null;
        break;
      case 'Progress':
        downloaded += event.data.chunkLength;
        break;
      case 'Finished':
        break;
    }
    onProgress({ downloaded, total });
  });
  try {
    await services.storeChangelog({ version: update.version, body: update.body ?? '' });
  } catch {
    // Without stored notes the new version simply shows no "Was ist neu?"; the update itself is in place.
  }
  await services.relaunch();
}
