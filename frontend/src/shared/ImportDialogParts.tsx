// The parts the import dialogs draw alike around their preview table (their
// head is the modal's): the box with a failed import's text, and the footer
// that starts the import and holds both buttons while it runs.

import type { ReactNode } from 'react';
import { primaryButtonClass, secondaryButtonClass } from './styles';

/** A failed import's text; the dialog stays open for another try. */
export function ImportError({ error, testId }: { error: string | null; testId: string }) {
  if (!error) return null;
  return (
    <div
      role="alert"
      className="rounded-md border border-red-300 bg-red-50 px-3 py-2 text-sm text-red-800"
      data-testid={testId}
    >
      {error}
    </div>
  );
}

/**
 * "Abbrechen" and the button that starts the import, both held while it runs;
 * the start also while nothing can be imported. A note, when given, stands on the left.
 */
export function ImportDialogFooter({
  running,
  importable,
  startLabel,
  onStart,
  onCancel,
  startTestId,
  note,
}: {
  running: boolean;
  importable: number;
  startLabel: string;
  onStart: () => void;
  onCancel: () => void;
  startTestId: string;
  note?: ReactNode;
}) {
  const buttons = (
    <>
      <button type="button" className={secondaryButtonClass} onClick={onCancel} disabled={running}>
        Abbrechen
      </button>
      <button
        type="button"
        className={primaryButtonClass}
        onClick={onStart}
        disabled={running || importable === 0}
        data-testid={startTestId}
      >
        {startLabel}
      </button>
    </>
  );
  if (note === undefined) {
    return <div className="flex justify-end gap-2 border-t border-gray-100 bg-gray-50/60 px-5 py-3">{buttons}</div>;
  }
  return (
    <div className="flex flex-wrap items-center justify-between gap-3 border-t border-gray-100 bg-gray-50/60 px-5 py-3">
      <p className="max-w-xl text-xs text-gray-600">{note}</p>
      <div className="flex gap-2">{buttons}</div>
    </div>
  );
}
