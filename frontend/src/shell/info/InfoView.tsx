import { useQuery } from '@tanstack/react-query';
import { queries } from '../../api/queries';
import { ScreenHeading } from '../../shared/screenFocus';
import { cardClass, pageTitleClass } from '../../shared/styles';

/** About Tessavon: product name, running version and what the program is for. */
export function InfoView({ onBack }: { onBack: () => void }) {
  // A failed read shows as "unbekannt".
  const version = useQuery(queries.appVersion()).data || null;

  return (
    <div className="flex max-w-lg flex-col gap-4" data-testid="view-info">
      <div className="flex items-center gap-4">
        <button
          type="button"
          onClick={onBack}
          className="text-sm font-medium text-farm-700 underline underline-offset-2 hover:text-farm-600"
        >
          ‹ Zurück
        </button>
        <ScreenHeading className={pageTitleClass}>Über Tessavon</ScreenHeading>
      </div>
      <div className={cardClass}>
        <div className="flex items-center gap-4">
          <span role="img" aria-label="leaf" className="text-5xl leading-none">
            🌱
          </span>
          <div>
            <div className="text-2xl font-semibold text-farm-700">Tessavon</div>
            <div className="text-sm text-gray-600" data-testid="info-version">
              Version {version ?? 'unbekannt'}
            </div>
          </div>
        </div>
        <p className="mt-4 text-sm text-gray-700">Lokale App für Flächenverwaltung und Schlagkartei-Dokumentation.</p>
      </div>
    </div>
  );
}
