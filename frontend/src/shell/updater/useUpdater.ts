import { useCallback, useRef, useState } from 'react';
import { useSetPendingUpdateChangelog } from '../../api/mutations';
import { checkForUpdate, relaunch, type Update } from '../../api/shell';
import { errorText } from '../../shared/errors';
import type { DownloadProgress } from './progress';
import { runInstallSteps } from './installSteps';

export type UpdatePhase = 'idle' | 'checking' | 'available' | 'up-to-date' | 'downloading' | 'installing' | 'error';

export interface UpdaterState {
  phase: UpdatePhase;
  update: Update | null;
  progress: DownloadProgress | null;
  error: string | null;
}

/** The update flow of the banner and the settings card: check, then download, install and restart. */
export function useUpdater() {
  const [state, setState] = useState<UpdaterState>({ phase: 'idle', update: null, progress: null, error: null });
  const updateRef = useRef<Update | null>(null);
  const { mutateAsync: storeChangelog } = useSetPendingUpdateChangelog();

  const check = useCallback(async () => {
    setState((s) => ({ ...s, phase: 'checking', error: null }));
    try {
      const update = await checkForUpdate();
      updateRef.current = update;
      setState((s) => ({ ...s, update, phase: update ? 'available' : 'up-to-date' }));
    } catch (reason) {
      setState((s) => ({ ...s, phase: 'error', error: errorText(reason) }));
    }
  }, []);

  const install = useCallback(async () => {
    const update = updateRef.current;
    if (!update) return;
    setState((s) => ({ ...s, phase: 'downloading', progress: null, error: null }));
    try {
      await runInstallSteps(update, { storeChangelog, relaunch }, (progress) =>
        setState((s) => ({
          ...s,
          progress,
          phase: progress.total !== null && progress.downloaded >= progress.total ? 'installing' : s.phase,
        })),
      );
    } catch (reason) {
      setState((s) => ({ ...s, phase: 'error', error: errorText(reason) }));
    }
  }, [storeChangelog]);

  return { ...state, check, install };
}
