import { useEffect, useRef, useState } from 'react';
import { createBackup, restoreBackup } from '../api/commands';
import { confirmStep } from '../shared/confirm';
import { errorText } from '../shared/errors';
import { cardClass, primaryButtonClass, secondaryButtonClass } from '../shared/styles';
import { BACKUP_INTRO, type BackupStatus, RELOAD_DELAY_MS, RESTORE_QUESTION, failureStatus, restoredStatus } from './backupPanel';

/** The backup card of the settings view: save the database to a file or bring one back. */
export function BackupPanel() {
  const [status, setStatus] = useState<BackupStatus>(null);
  const [busy, setBusy] = useState(false);
  const reloadTimer = useRef<number | null>(null);

  useEffect(
    () => () => {
      if (reloadTimer.current !== null) window.clearTimeout(reloadTimer.current);
    },
    [],
  );

  const backup = async () => {
    setBusy(true);
    setStatus(null);
    try {
      setStatus({ kind: 'success', text: await createBackup() });
    } catch (e) {
      setStatus(failureStatus(errorText(e)));
    } finally {
      setBusy(false);
    }
  };

  const restore = async () => {
    if (!(await confirmStep(RESTORE_QUESTION))) return;
    setBusy(true);
    setStatus(null);
    try {
      setStatus(restoredStatus(await restoreBackup()));
      // Everything on screen came from the replaced database: start over
      // from the restored one. Busy stays set until then.
      reloadTimer.current = window.setTimeout(() => window.location.reload(), RELOAD_DELAY_MS);
    } catch (e) {
      setStatus(failureStatus(errorText(e)));
      setBusy(false);
    }
  };

  return (
    <section className={cardClass} data-testid="backup-panel" aria-labelledby="backup-panel-title">
      <h2 id="backup-panel-title" className="text-base font-semibold text-[#1f2417]">
        Datensicherung
      </h2>
      <p className="mt-1 text-sm text-gray-600">{BACKUP_INTRO}</p>
      <div className="mt-3 flex flex-wrap items-center gap-2">
        <button type="button" className={primaryButtonClass} disabled={busy} onClick={() => void backup()}>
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
