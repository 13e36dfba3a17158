import { useEffect, useState } from 'react';
import { linkButtonClass, primaryButtonClass, secondaryButtonClass } from '../../shared/styles';
import { ChangelogDialog } from './ChangelogDialog';
import { progressText } from './progress';
import { useUpdater } from './useUpdater';

/** Offers a newer release at the top of the content; checks once when mounted. */
export function UpdateBanner() {
  const updater = useUpdater();
  const { check } = updater;
  const [later, setLater] = useState(false);
  const [showChanges, setShowChanges] = useState(false);

  useEffect(() => {
    void check();
  }, [check]);

  const { update, phase, error } = updater;
  if (!update || later) return null;

  const busy = phase === 'downloading' || phase === 'installing';
  const progress = progressText(updater.progress);
  let detail;
  if (phase === 'installing') {
    detail = <span>Wird installiert, die App startet gleich neu …</span>;
  } else if (phase === 'downloading' && progress) {
    detail = <span>Wird geladen … {progress}</span>;
  } else if (error) {
    detail = <span className="text-red-700">{error}</span>;
  } else {
    detail = (
      <button type="button" className={linkButtonClass} onClick={() => setShowChanges(true)}>
        Änderungen anzeigen
      </button>
    );
  }

  return (
    <div
      className="flex flex-wrap items-center justify-between gap-3 rounded-lg border border-green-300 bg-green-50 px-4 py-3 text-sm text-green-900"
      role="status"
      data-testid="update-banner"
    >
      <div className="flex flex-col gap-0.5">
        <span className="font-semibold">Update verfügbar — Version {update.version}</span>
        <div className="text-xs">{detail}</div>
      </div>
      <div className="flex items-center gap-2">
        <button type="button" className={primaryButtonClass} disabled={busy} onClick={() => void updater.install()}>
          {busy ? 'Installiere …' : 'Jetzt aktualisieren'}
        </button>
        <button type="button" className={secondaryButtonClass} disabled={busy} onClick={() => setLater(true)}>
          Später
        </button>
      </div>
      {showChanges ? (
        <ChangelogDialog
          version={update.version}
          body={update.body}
          onDismiss={() => setShowChanges(false)}
          onInstall={() => void updater.install()}
        />
      ) : null}
    </div>
  );
}
