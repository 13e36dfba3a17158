// The small drawing pieces of the record-book screens: the check box, the red
// and amber boxes, the line actions and the buttons of the card's forms.

import type { ReactNode } from 'react';
import { linkButtonClass, primaryButtonClass, secondaryButtonClass } from '../shared/styles';

export { ErrorBox } from '../shared/ErrorBox';
export { FieldNote, SelectField, TextAreaField } from '../shared/formControls';

export function CheckboxField({
  id,
  label,
  checked,
  onChange,
}: {
  id: string;
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label htmlFor={id} className="inline-flex items-center gap-2 text-sm text-gray-700">
      <input
        id={id}
        type="checkbox"
        className="h-3.5 w-3.5 accent-farm-600"
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
      />
      {label}
    </label>
  );
}

export function AmberBox({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <div className="rounded-lg border border-amber-300 bg-amber-50 px-4 py-2.5 text-sm text-amber-900" data-testid={testId}>
      {children}
    </div>
  );
}

/** "Bearbeiten" and "Löschen" of a line in the card's lists. */
export function RowActions({ onEdit, onDelete, deleting }: { onEdit: () => void; onDelete: () => void; deleting: boolean }) {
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
