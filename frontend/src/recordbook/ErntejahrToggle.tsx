import { useSetErntejahrGeschlossen } from '../api/mutations';
import { confirmStep } from '../shared/confirm';
import { errorText } from '../shared/errors';
import { secondaryButtonClass } from '../shared/styles';
import { useDiscardGuard } from '../shared/unsaved';

export const CLOSE_QUESTION = [
  'Erntejahr abschließen?',
  'Für dieses Erntejahr können danach keine neuen Einträge mehr angelegt und bestehende Daten in der Schlagkartei (Kultur, Düngebedarf, Maßnahmen, Bodenproben) nicht mehr geändert oder gelöscht werden.',
  'PDF-Export und die Anzeige bleiben möglich. Sie können das Erntejahr später wieder öffnen.',
].join('\n\n');

export const REOPEN_QUESTION = [
  'Erntejahr wieder öffnen?',
  'Änderungen an Schlagkartei-Daten für dieses Erntejahr werden wieder erlaubt.',
].join('\n\n');

interface ErntejahrToggleProps {
  jahr: number;
  geschlossen: boolean;
}

/** Closes or reopens the shown harvest year after a confirmation. */
export function ErntejahrToggle({ jahr, geschlossen }: ErntejahrToggleProps) {
  const change = useSetErntejahrGeschlossen();
  const error = change.isError ? errorText(change.error) : null;
  // A closed year takes no input: what is typed into its forms is asked about before the close.
  const guard = useDiscardGuard();

  const toggle = async () => {
    if (!(await confirmStep(geschlossen ? REOPEN_QUESTION : CLOSE_QUESTION))) return;
    change.mutate({ jahr, geschlossen: !geschlossen });
  };

  const press = () => (geschlossen ? void toggle() : guard(() => void toggle()));

  return (
    <div className="flex flex-wrap items-center gap-2" data-testid="erntejahr-toggle">
      {geschlossen ? (
        <span className="rounded-full bg-gray-100 px-2.5 py-1 text-xs font-medium text-gray-600">
          Erntejahr {jahr} abgeschlossen
        </span>
      ) : null}
      <button type="button" className={secondaryButtonClass} disabled={change.isPending} onClick={press}>
        {geschlossen ? 'Erntejahr wieder öffnen' : `Erntejahr ${jahr} abschließen`}
      </button>
      {error ? (
        <span className="text-sm text-red-700" role="alert">
          {error}
        </span>
      ) : null}
    </div>
  );
}
