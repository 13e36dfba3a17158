import { useQuery } from '@tanstack/react-query';
import { useEffect, useId, useState } from 'react';
import { useOpenBugReportMailto } from '../../api/mutations';
import { queries } from '../../api/queries';
import { ModalFrame } from '../../shared/PortalOverlay';
import { inputClass, primaryButtonClass, secondaryButtonClass } from '../../shared/styles';

export const PREVIEW_DELAY_MS = 400;

/** The text the back end receives: null for a blank description. */
export function descriptionArg(description: string): string | null {
  return description.trim() ? description : null;
}

/** The error line after a failed send: an error object's message, else the fixed sentence. */
export function sendFailureText(reason: unknown): string {
  if (reason instanceof Error && reason.message) return reason.message;
  return 'Kein E-Mail-Programm verfügbar.';
}

/** Describe a problem, see the mail as it will be sent, and hand it to the mail program. */
export function BugReportDialog({ onClose }: { onClose: () => void }) {
  const titleId = useId();
  const fieldId = useId();
  const [description, setDescription] = useState('');
  // The description the preview was asked for: the typed one once typing has
  // paused. The preview is the read of exactly that description, so an
  // answer for an older one (or after the dialog closed) is never shown.
  const [asked, setAsked] = useState<string | null | undefined>(undefined);
  const preview = useQuery({ ...queries.problembericht(asked ?? null), enabled: asked !== undefined });
  const sendWrite = useOpenBugReportMailto();
  const sending = sendWrite.isPending;
  const typing = asked === undefined || asked !== descriptionArg(description);
  const loading = typing || preview.isFetching;

  useEffect(() => {
    const timer = window.setTimeout(() => setAsked(descriptionArg(description)), PREVIEW_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [description]);

  const error = sendWrite.isError
    ? sendFailureText(sendWrite.error)
    : preview.isError && !loading
      ? 'Die Vorschau konnte nicht geladen werden.'
      : null;
  const shownPreview = preview.isError ? null : (preview.data ?? null);

  const send = () => sendWrite.mutate(descriptionArg(description), { onSuccess: onClose });

  return (
    <ModalFrame
      labelledBy={titleId}
      onBackdropPress={() => {
        if (!sending) onClose();
      }}
      hasInput={description !== ''}
      boxClassName="max-w-2xl max-h-[90vh]"
      testId="bug-report-dialog"
    >
      <div className="border-b border-gray-200 px-6 py-4">
        <h2 id={titleId} className="text-lg font-bold text-[#1f2417]">
          Problem melden
        </h2>
        <p className="mt-0.5 text-sm text-gray-600">
          Beschreiben Sie das Problem optional. Beim Senden öffnet sich Ihr E-Mail-Programm mit einer vorausgefüllten
          Nachricht.
        </p>
      </div>
      <div className="min-h-0 flex-1 space-y-4 overflow-y-auto px-6 py-4">
        <div className="flex flex-col gap-1">
          <label htmlFor={fieldId} className="text-xs font-medium text-gray-600">
            Beschreibung (optional)
          </label>
          <textarea
            id={fieldId}
            rows={4}
            value={description}
            onChange={(event) => setDescription(event.target.value)}
            placeholder="Was ist passiert? Welche Schritte führen zum Fehler?"
            className={inputClass}
            data-testid="bug-report-description"
          />
        </div>
        <div className="flex flex-col gap-1">
          <span className="text-xs font-medium text-gray-600">Vorschau der E-Mail</span>
          <pre
            className="max-h-56 overflow-y-auto rounded-md border border-gray-200 bg-gray-50 p-3 font-mono text-[12px] leading-5 whitespace-pre-wrap text-gray-700"
            data-testid="bug-report-preview"
          >
            {loading ? 'Vorschau wird geladen…' : (shownPreview ?? 'Keine Vorschau verfügbar.')}
          </pre>
        </div>
        <p className="text-xs text-gray-600">
          Es werden nur App-Version, Systeminformationen, Ihre Beschreibung und ein Auszug aus dem internen
          Fehlerprotokoll übermittelt. Es erfolgt kein automatischer Upload — Sie entscheiden, ob Sie die E-Mail
          absenden. Betriebsdaten und Dokumente (z.{'\u202f'}B. Pachtverträge) werden nicht mitgesendet.
        </p>
        {error ? (
          <p role="alert" className="text-sm text-red-700" data-testid="bug-report-error">
            {error}
          </p>
        ) : null}
      </div>
      <div className="flex justify-end gap-2 border-t border-gray-200 px-6 py-3">
        <button type="button" className={secondaryButtonClass} disabled={sending} onClick={onClose}>
          Abbrechen
        </button>
        <button type="button" className={primaryButtonClass} disabled={sending || loading} onClick={send}>
          {sending ? 'Öffne E-Mail…' : 'Per E-Mail senden'}
        </button>
      </div>
    </ModalFrame>
  );
}
