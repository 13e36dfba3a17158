import { describe, expect, test } from 'vitest';
import type { DownloadEvent } from '../../api/shell';
import { runInstallSteps, type InstallableUpdate } from './installSteps';
import { progressText, type DownloadProgress } from './progress';

describe('progress text', () => {
  test.each<[DownloadProgress | null, string | null]>([
    [null, null],
    [{ downloaded: 1_500_000, total: null }, '1,5 MB geladen …'],
    [{ downloaded: 0, total: null }, '0,0 MB geladen …'],
    [{ downloaded: 2_500_000, total: 10_000_000 }, '25% (2,5 / 10,0 MB)'],
    [{ downloaded: 1_234_567, total: 9_876_543 }, '12% (1,2 / 9,9 MB)'],
    [{ downloaded: 12_000_000, total: 10_000_000 }, '100% (12,0 / 10,0 MB)'],
  ])('%j → %s', (progress, expected) => {
    expect(progressText(progress)).toBe(expected);
  });
});

function fakeUpdate(events: DownloadEvent[], fail?: string): InstallableUpdate {
  return {
    version: '0.16.0',
    body: null,
    async downloadAndInstall(onEvent) {
      for (const event of events) onEvent?.(event);
      if (fail) throw fail;
    },
  };
}

describe('install steps', () => {
  const events: DownloadEvent[] = [
    { event: 'Started', data: { contentLength: 3000 } },
    { event: 'Progress', data: { chunkLength: 1000 } },
    { event: 'Progress', data: { chunkLength: 2000 } },
    { event: 'Finished' },
  ];

  test('counts bytes, stores the notes (missing body as empty text), then restarts', async () => {
    const calls: string[] = [];
    const reports: DownloadProgress[] = [];
    await runInstallSteps(
      fakeUpdate(events),
      {
        storeChangelog: async (c) => calls.push(`store ${c.version} ${JSON.stringify(c.body)}`),
        relaunch: async () => calls.push('relaunch'),
      },
      (p) => reports.push(p),
    );
    expect(reports).toEqual([
      { downloaded: 0, total: 3000 },
      { downloaded: 1000, total: 3000 },
      { downloaded: 3000, total: 3000 },
      { downloaded: 3000, total: 3000 },
    ]);
    expect(calls).toEqual(['store 0.16.0 ""', 'relaunch']);
  });

  test('a failure to store the notes does not stop the restart', async () => {
    const calls: string[] = [];
    await runInstallSteps(
      fakeUpdate(events),
      {
        storeChangelog: async () => {
          throw 'Command set_pending_update_changelog not found';
        },
        relaunch: async () => calls.push('relaunch'),
      },
      () => {},
    );
    expect(calls).toEqual(['relaunch']);
  });

  test('a failed download stores nothing and does not restart', async () => {
    const calls: string[] = [];
    await expect(
      runInstallSteps(
        fakeUpdate([{ event: 'Started', data: { contentLength: null } }], 'Signatur ungültig'),
        { storeChangelog: async () => calls.push('store'), relaunch: async () => calls.push('relaunch') },
        () => {},
      ),
    ).rejects.toBe('Signatur ungültig');
    expect(calls).toEqual([]);
  });
});
