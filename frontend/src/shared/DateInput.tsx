import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { dateFieldText, dateFieldValue, nextDatePart, readDate } from './dates';
import { inputClass } from './styles';

interface DateInputProps {
  id: string;
  /** the visible label above the field; without it `ariaLabel` names the field */
  label?: string;
  ariaLabel?: string;
  /** "JJJJ-MM-TT", '' for none, or the text typed when it is no date */
  value: string;
  onChange: (value: string) => void;
  required?: boolean;
  disabled?: boolean;
  title?: string;
  testId?: string;
  className?: string;
  inputClassName?: string;
  labelClassName?: string;
  /** keys the field does not take itself (Enter on a readable date, …) */
  onKeyDown?: (event: KeyboardEvent<HTMLInputElement>) => void;
  /** the year a date typed without one ("15.3.") lies in: the harvest year of the form */
  defaultYear?: number;
  /**
   * A refusal of the saved date (by the back end): said under the field, which
   * takes the focus; each refusal is a new object, so the same text again
   * brings the focus back. The form drops it once the date is changed.
   */
  refusal?: { text: string } | null;
}

// No hint "TT.MM.JJJJ" in a disabled field (a closed year's card), where it
// would read like a value.
const withHint = (classes: string) => `${classes} disabled:placeholder:text-transparent`;

/**
 * The date field of every form: one text field that reads a date as typed
 * in Germany ("15.03.2027", "15.3.27", "15032027", the parts with Tab or →
 * between them) and shows it as "TT.MM.JJJJ". The form holds "JJJJ-MM-TT";
 * what cannot be read stays as typed, is said under the field once it is
 * left, and keeps the form from being sent (the field counts as invalid).
 * A form for a harvest year reads day and month alone ("1.1.") in that year,
 * and says a refusal of the saved date under the field as well.
 */
export function DateInput({
  id,
  label,
  ariaLabel,
  value,
  onChange,
  required,
  disabled,
  title,
  testId,
  className = 'flex flex-col gap-1',
  inputClassName = inputClass,
  labelClassName = 'text-xs font-medium text-gray-600',
  onKeyDown,
  defaultYear,
  refusal,
}: DateInputProps) {
  const input = useRef<HTMLInputElement>(null);
  // The text shown for the value last handed out or given: typing keeps its own text.
  const [shown, setShown] = useState(() => ({ value, text: dateFieldText(value) }));
  const [left, setLeft] = useState(false);
  if (shown.value !== value) setShown({ value, text: dateFieldText(value) });
  const reading = readDate(shown.text, undefined, defaultYear);
  const error = reading.kind === 'error' ? reading.message : null;
  const errorId = useId();

  useEffect(() => {
    input.current?.setCustomValidity(error ?? '');
  }, [error]);

  useEffect(() => {
    if (refusal) input.current?.focus();
  }, [refusal]);

  const change = (text: string) => {
    const next = dateFieldValue(text, undefined, defaultYear);
    setShown({ value: next, text });
    setLeft(false);
    if (next !== value) onChange(next);
  };

  const keyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const el = event.currentTarget;
    const plain = !event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey;
    const atEnd = el.selectionStart === el.value.length && el.selectionEnd === el.value.length;
    if (plain && (event.key === 'Tab' || (event.key === 'ArrowRight' && atEnd))) {
      const next = nextDatePart(shown.text);
      if (next !== null) {
        event.preventDefault();
        change(next);
        return;
      }
    }
    if (event.key === 'Enter' && error) {
      // Nothing is saved from a field that cannot be read; say why.
      event.preventDefault();
      setLeft(true);
      return;
    }
    onKeyDown?.(event);
  };

  // What cannot be read comes first; a refusal is about a date that could.
  const said = left && error !== null ? error : (refusal?.text ?? null);
  const showError = said !== null;
  return (
    <div className={className}>
      {label ? (
        <label htmlFor={id} className={labelClassName}>
          {label}
        </label>
      ) : null}
      <input
        ref={input}
        id={id}
        type="text"
        autoComplete="off"
        spellCheck={false}
        className={withHint(inputClassName)}
        value={shown.text}
        placeholder={disabled ? undefined : 'TT.MM.JJJJ'}
        aria-label={label ? undefined : ariaLabel}
        aria-invalid={showError || undefined}
        aria-describedby={showError ? errorId : undefined}
        required={required}
        disabled={disabled}
        title={title}
        data-testid={testId}
        onChange={(e) => change(e.target.value)}
        onKeyDown={keyDown}
        onInvalid={() => setLeft(true)}
        onBlur={() => {
          setLeft(true);
          if (reading.kind === 'date') setShown({ value: reading.iso, text: dateFieldText(reading.iso) });
        }}
      />
      {showError ? (
        <p id={errorId} className="text-xs text-red-700" role="alert" data-testid={`${id}-fehler`}>
          {said}
        </p>
      ) : null}
    </div>
  );
}
