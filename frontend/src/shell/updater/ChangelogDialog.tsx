import { useId } from 'react';
import { ModalFrame } from '../../shared/PortalOverlay';
import { primaryButtonClass, secondaryButtonClass } from '../../shared/styles';
import { RELEASE_NOTES } from './RELEASE_NOTES';
import { cleanChangelog, selectReleaseNotes } from './releaseNotes';

interface ChangelogDialogProps {
  version: string;
  body: string | null;
  onDismiss: () => void;
  onInstall?: () => void;
}

const FALLBACK = 'Dieses Update enthält Verbesserungen und Fehlerbehebungen.';

/** "Was ist neu?": the notes of one version, with an install button when offered before the update. */
export function ChangelogDialog({ version, body, onDismiss, onInstall }: ChangelogDialogProps) {
  const titleId = useId();
  const text = cleanChangelog(selectReleaseNotes(version, body, RELEASE_NOTES));
  return (
    <ModalFrame
      labelledBy={titleId}
      onBackdropPress={onDismiss}
      onEscape={onDismiss}
      boxClassName="max-w-xl max-h-[85vh]"
      testId="changelog-dialog"
    >
      <div className="border-b border-farm-100 px-6 py-4">
        <h2 id={titleId} className="text-lg font-semibold text-farm-700">
          Tessavon {version} — Was ist neu?
        </h2>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-6 py-4 text-sm whitespace-pre-line text-gray-700">
        {text || FALLBACK}
      </div>
      <div className="flex justify-end gap-2 border-t border-farm-100 bg-farm-50/50 px-6 py-3">
        <button type="button" className={secondaryButtonClass} onClick={onDismiss}>
          {onInstall ? 'Schließen' : 'Verstanden'}
        </button>
        {onInstall ? (
          <button
            type="button"
            className={primaryButtonClass}
            onClick={() => {
              onDismiss();
              onInstall();
            }}
          >
            Jetzt aktualisieren
          </button>
        ) : null}
      </div>
    </ModalFrame>
  );
}
