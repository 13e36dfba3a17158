import { useEffect, useRef, useState } from 'react';
import { useCreateBackup, useRestoreBackup } from '../api/mutations';
import { confirmStep } from '../shared/confirm';
import { errorText } from '../shared/errors';
import { cardClass, primaryButtonClass, secondaryButtonClass } from '../shared/styles';
import {
  BACKUP_INTRO,
  type BackupStatus,
  RELOAD_DELAY_MS,
  RESTORE_QUESTION,
  failureStatus,
  restoredStatus,
} from './backupOutcome';

/** The backup card of the settings view: save the database to a file or bring one back. */
export function BackupPanel() {
  const [status, setStatus] = useState<BackupStatus>(null);
  const backupWrite = useCreateBackup();
  const restoreWrite = useRestoreBackup();
  // A restore stays busy until the page reloads.
  const [reloading, setReloading] = useState(false);
  const busy = backupWrite.isPending || restoreWrite.isPending || reloading;
  const failed = { onError: (e: unknown) => setStatus(failureStatus(errorText(e))) };
  const reloadTimer = useRef<number | null>(null);

  useEffect(
    () => () => {
      if (reloadTimer.current !== null) window.clearTimeout(reloadTimer.current);
    },
    [],
  );

  const backup = () => {
    setStatus(null);
    backupWrite.mutate(undefined, { ...failed, onSuccess: (text) => setStatus({ kind: 'success', text }) });
  };

  const restore = async () => {
    if (!(await confirmStep(RESTORE_QUESTION))) return;
    setStatus(null);
    restoreWrite.mutate(undefined, {
      ...failed,
      onSuccess: (answer) => {
        setStatus(restoredStatus(answer));
        // Everything on screen came from the replaced database: start over
        // from the restored one. Busy stays set until then.
        setReloading(true);
        reloadTimer.current = window.setTimeout(() => window.location.reload(), RELOAD_DELAY_MS);
      },
    });
  };

  return (
    <section className={cardClass} data-testid="backup-panel" aria-labelledby="backup-panel-title">
      <h2 id="backup-panel-title" className="text-base font-semibold text-[#1f2417]">
        Datensicherung
      </h2>
      <p className="mt-1 text-sm text-gray-600">{BACKUP_INTRO}</p>
      <div className="mt-3 flex flex-wrap items-center gap-2">
        <button type="button" className={primaryButtonClass} disabled={busy} onClick={backup}>
          Backup erstellen …
        </button>
        <button type="button" className={secondaryButtonClass} disabled={busy} onClick={() => void restore()}>
          Backup wiederherstellen …
        </button>
      </div>
      <div role="status" data-testid="backup-status">
        {status ? (
          <p className={`mt-2 text-sm ${status.kind === 'error' ? 'text-red-700' : 'text-farm-700'}`}>{status.text}</p>
        ) : null}
      </div>
    </section>
  );
}
