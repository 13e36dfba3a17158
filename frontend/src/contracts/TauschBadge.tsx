import { tauschBadge } from './tausch';

/** The rating of an agreement, or "Entwurf" while it is a draft. */
export function TauschBadge({ istEntwurf, bilanz }: { istEntwurf: boolean; bilanz: string | null | undefined }) {
  const { text, className } = tauschBadge(istEntwurf, bilanz);
  return (
    <span
      className={`inline-flex items-center whitespace-nowrap rounded-full px-2 py-0.5 text-[11px] font-medium ${className}`}
    >
      {text}
    </span>
  );
}
