// Controlled inputs of the record-book forms, in the look of the shared form
// field (small grey label above the control), and the red and amber boxes of
// the record-book screens.

import type { ReactNode } from 'react';
import { inputClass, linkButtonClass, primaryButtonClass, secondaryButtonClass } from '../shared/styles';

export { FieldNote, SelectField, TextAreaField } from '../register/parcels/formControls';

const labelClass = 'text-xs font-medium text-gray-600';

export function InputField({
  id,
  label,
  value,
  onChange,
  type = 'text',
  step,
  required,
  placeholder,
  title,
  testId,
}: {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  type?: 'text' | 'number' | 'date';
  step?: string;
  required?: boolean;
  placeholder?: string;
  title?: string;
  testId?: string;
}) {
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className={labelClass}>
        {label}
      </label>
      <input
        id={id}
        type={type}
        step={step}
        required={required}
        placeholder={placeholder}
        title={title}
        className={inputClass}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        data-testid={testId}
      />
    </div>
  );
}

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

/** A failed command's text in red, for boxes that go away with their cause (dismissable ones use the shared banner). */
export function ErrorBox({ text, testId }: { text: string; testId?: string }) {
  return (
    <div
      role="alert"
      className="whitespace-pre-line rounded-lg border border-red-300 bg-red-50 px-4 py-2.5 text-sm text-red-800"
      data-testid={testId}
    >
      {text}
    </div>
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

/** The head of a record-book dialog: title, a line below it and the close button "✕". */
export function DialogHeader({
  titleId,
  title,
  subtitle,
  onClose,
}: {
  titleId: string;
  title: string;
  subtitle: string;
  onClose: () => void;
}) {
  return (
    <div className="flex items-start justify-between gap-4 border-b border-gray-200 px-6 py-4">
      <div>
        <h2 id={titleId} className="text-lg font-bold">
          {title}
        </h2>
        <p className="text-sm text-gray-500">{subtitle}</p>
      </div>
      <button type="button" className="text-lg leading-none text-gray-500 hover:text-gray-800" onClick={onClose}>
        <span aria-hidden="true">✕</span>
        <span className="sr-only">Schließen</span>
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
