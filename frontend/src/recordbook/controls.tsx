// The small drawing pieces of the record-book screens: the check box, the red
// and amber boxes, the line actions and the buttons of the card's forms.

import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode, type Ref } from 'react';
import { linkButtonClass, primaryButtonClass, secondaryButtonClass } from '../shared/styles';

export { ErrorBox } from '../shared/ErrorBox';
export { FieldNote, SelectField, TextAreaField } from '../shared/formControls';

export function CheckboxField({
  id,
  label,
  checked,
  onChange,
  inputRef,
  describedBy,
}: {
  id: string;
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  inputRef?: Ref<HTMLInputElement>;
  /** the id of a text that says more about the box */
  describedBy?: string;
}) {
  return (
    <label htmlFor={id} className="inline-flex items-center gap-2 text-sm text-gray-700">
      <input
        id={id}
        ref={inputRef}
        type="checkbox"
        className="h-3.5 w-3.5 accent-farm-600"
        checked={checked}
        aria-describedby={describedBy}
        onChange={(e) => onChange(e.target.checked)}
      />
      {label}
    </label>
  );
}

export const HINTS_READ_LABEL = 'Hinweise gelesen — trotzdem speichern';
export const HINTS_READ_PROMPT = 'Bitte zuerst „Hinweise gelesen — trotzdem speichern“ ankreuzen.';

// Inputs in which Enter sends the form (the browser's implicit submission).
const SENDS_ON_ENTER = new Set(['text', 'number', 'date', 'search', 'email', 'tel', 'url', 'password']);

/** Enter in a field that sends its form (a disabled save button makes the browser send nothing). */
export function sendsOnEnter(event: KeyboardEvent<HTMLFormElement>): boolean {
  const target = event.target;
  return event.key === 'Enter' && target instanceof HTMLInputElement && SENDS_ON_ENTER.has(target.type);
}

/**
 * A save that waits for the hints to be acknowledged: the save button stays
 * disabled, so Enter in a field would send nothing and say nothing. Instead
 * Enter says at the tick what the save waits for, and puts the focus there.
 */
export function useHintsReadTick(waiting: boolean) {
  const tickRef = useRef<HTMLInputElement>(null);
  const [prompted, setPrompted] = useState(false);
  // Once the save no longer waits, what was said is said; a later wait asks anew.
  useEffect(() => {
    if (!waiting) setPrompted(false);
  }, [waiting]);
  const prompt = () => {
    setPrompted(true);
    tickRef.current?.focus();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLFormElement>) => {
    if (!waiting || !sendsOnEnter(event)) return;
    event.preventDefault();
    prompt();
  };
  return { tickRef, prompted: prompted && waiting, onKeyDown, prompt };
}

/** The tick that lets a save with hints go ahead, and what Enter said while the save waited for it. */
export function HintsReadTick({
  id,
  checked,
  onChange,
  tick,
}: {
  id: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  tick: ReturnType<typeof useHintsReadTick>;
}) {
  const promptId = `${id}-prompt`;
  return (
    <div className="flex flex-col gap-1">
      <CheckboxField
        id={id}
        label={HINTS_READ_LABEL}
        checked={checked}
        onChange={onChange}
        inputRef={tick.tickRef}
        describedBy={tick.prompted ? promptId : undefined}
      />
      {tick.prompted ? (
        <p id={promptId} role="alert" className="text-sm font-medium text-red-700" data-testid={promptId}>
          {HINTS_READ_PROMPT}
        </p>
      ) : null}
    </div>
  );
}

export function AmberBox({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <div
      className="rounded-lg border border-amber-300 bg-amber-50 px-4 py-2.5 text-sm text-amber-900"
      data-testid={testId}
    >
      {children}
    </div>
  );
}

/** "Bearbeiten" and "Löschen" of a line in the card's lists. */
export function RowActions({
  onEdit,
  onDelete,
  deleting,
}: {
  onEdit: () => void;
  onDelete: () => void;
  deleting: boolean;
}) {
  return (
    <div className="flex gap-3">
      <button type="button" className={linkButtonClass} onClick={onEdit}>
        Bearbeiten
      </button>
      <button type="button" className={linkButtonClass} disabled={deleting} onClick={onDelete}>
        Löschen
      </button>
    </div>
  );
}

/** The buttons under a card form that adds a new line or edits one. */
export function AddOrSaveButtons({
  editing,
  saving,
  disabled,
  addLabel,
  onCancel,
  testId,
}: {
  editing: boolean;
  saving: boolean;
  disabled: boolean;
  /** the label for a new line, e.g. "Maßnahme hinzufügen" */
  addLabel: string;
  onCancel: () => void;
  testId: string;
}) {
  return (
    <div className="flex gap-2">
      <button type="submit" className={primaryButtonClass} disabled={disabled} data-testid={testId}>
        {saving ? 'Speichern …' : editing ? 'Speichern' : addLabel}
      </button>
      {editing ? (
        <button type="button" className={secondaryButtonClass} onClick={onCancel}>
          Abbrechen
        </button>
      ) : null}
    </div>
  );
}
