import { inputClass } from './styles';

/** The search field above a list ("Suchen …"). */
export function SearchInput({
  value,
  onChange,
  label,
  testId,
}: {
  value: string;
  onChange: (text: string) => void;
  /** the hidden label, e.g. "Schläge durchsuchen" */
  label: string;
  testId?: string;
}) {
  return (
    <input
      type="search"
      className={`${inputClass} max-w-sm`}
      placeholder="Suchen …"
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      data-testid={testId}
    />
  );
}
