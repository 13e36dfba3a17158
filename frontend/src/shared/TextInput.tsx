import { inputClass } from './styles';

interface TextInputProps {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  type?: string;
  maxLength?: number;
  disabled?: boolean;
  step?: string;
  required?: boolean;
  placeholder?: string;
  title?: string;
  testId?: string;
}

/** A label above a controlled input (text, number, date, e-mail, …) in the look of FormField. */
export function TextInput({
  id,
  label,
  value,
  onChange,
  type = 'text',
  maxLength,
  disabled,
  step,
  required,
  placeholder,
  title,
  testId,
}: TextInputProps) {
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-xs font-medium text-gray-600">
        {label}
      </label>
      <input
        id={id}
        type={type}
        className={inputClass}
        value={value}
        maxLength={maxLength}
        disabled={disabled}
        step={step}
        required={required}
        placeholder={placeholder}
        title={title}
        onChange={(e) => onChange(e.target.value)}
        data-testid={testId}
      />
    </div>
  );
}
