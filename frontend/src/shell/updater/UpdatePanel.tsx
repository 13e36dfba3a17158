import { useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { queries } from '../../api/queries';
import { cardClass, linkButtonClass, primaryButtonClass, secondaryButtonClass } from '../../shared/styles';
import { ChangelogDialog } from './ChangelogDialog';
import { progressText } from './progress';
import { useUpdater } from './useUpdater';

/** The "Updates" card of the settings view: installed version and a manual check. */
export function UpdatePanel() {
  const updater = useUpdater();
  const { update, phase, error } = updater;
  // A failed read shows as "—".
  const version = useQuery(queries.appVersion()).data || null;
  const [showChanges, setShowChanges] = useState(false);

  // The notes open by themselves as soon as an offer arrives.
  useEffect(() => {
    if (update) setShowChanges(true);
  }, [update]);

  const busy = phase === 'downloading' || phase === 'installing';
  const progress = progressText(updater.progress);

  return (
    <section className={cardClass} data-testid="update-panel" aria-labelledby="update-panel-title">
      <h2 id="update-panel-title" className="text-base font-semibold text-[#1f2417]">
        Updates
      </h2>
      <p className="mt-1 text-sm text-gray-600">
        Installierte Version: <span className="font-medium text-[#1f2417]">{version ?? '—'}</span>
      </p>
      <div className="mt-3 flex flex-wrap items-center gap-2">
        <button
          type="button"
          className={secondaryButtonClass}
          disabled={phase === 'checking' || busy}
          onClick={() => void updater.check()}
        >
          {phase === 'checking' ? 'Suche …' : 'Nach Updates suchen'}
        </button>
        {update ? (
          <>
            <button type="button" className={primaryButtonClass} disabled={busy} onClick={() => void updater.install()}>
              Auf Version {update.version} aktualisieren
            </button>
            <button type="button" className={linkButtonClass} disabled={busy} onClick={() => setShowChanges(true)}>
              Änderungen anzeigen
            </button>
          </>
        ) : null}
      </div>
      <div className="mt-2 space-y-1 text-sm" role="status">
        {update ? <p className="text-farm-700">Neue Version {update.version} verfügbar.</p> : null}
        {phase === 'up-to-date' ? <p className="text-farm-700">Die App ist auf dem neuesten Stand.</p> : null}
        {phase === 'downloading' ? <p>{progress ? `Wird geladen … ${progress}` : 'Wird geladen …'}</p> : null}
        {phase === 'installing' ? <p>Wird installiert, die App startet gleich neu …</p> : null}
        {phase === 'error' ? <p className="text-red-700">Update konnte nicht geprüft werden: {error}</p> : null}
      </div>
      {showChanges && update ? (
        <ChangelogDialog
          version={update.version}
          body={update.body}
          onDismiss={() => setShowChanges(false)}
          onInstall={() => void updater.install()}
        />
      ) : null}
    </section>
  );
}
