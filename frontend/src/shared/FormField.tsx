import type { ChangeEvent, Ref } from 'react';
import { inputClass } from './styles';

interface FormFieldProps {
  name: string;
  label: string;
  type?: string;
  initialValue?: string | number | null;
  required?: boolean;
  step?: string | number;
  min?: string | number;
  inputRef?: Ref<HTMLInputElement>;
  onChange?: (event: ChangeEvent<HTMLInputElement>) => void;
  id?: string;
}

/** A label above an uncontrolled input that starts with the initial value. */
export function FormField({
  name,
  label,
  type = 'text',
  initialValue,
  required,
  step,
  min,
  inputRef,
  onChange,
  id,
}: FormFieldProps) {
  const inputId = id ?? `field-${name}`;
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={inputId} className="text-xs font-medium text-gray-600">
        {label}
      </label>
      <input
        id={inputId}
        name={name}
        type={type}
        defaultValue={initialValue ?? undefined}
        required={required}
        step={step}
        min={min}
        ref={inputRef}
        onChange={onChange}
        className={inputClass}
      />
    </div>
  );
}
