import type { ReactNode } from 'react';
import { cardClass } from './styles';

/** The frame of a screen whose content has not been built yet. */
export function ViewPlaceholder({ testId, children }: { testId: string; children?: ReactNode }) {
  return (
    <div
      className={`${cardClass} flex flex-col items-center justify-center gap-2 py-12 text-center text-sm text-gray-600`}
      data-testid={testId}
    >
      <svg
        width="28"
        height="28"
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.5"
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        className="text-farm-500/70"
      >
        <path d="M12 21v-9" />
        <path d="M12 12c0-4 2.5-6.5 7-7 0 4.5-2.5 7-7 7Z" />
        <path d="M12 14c0-3.5-2-5.5-6-6 0 3.8 2 6 6 6Z" />
      </svg>
      {children ?? <span>Dieser Bereich wird gerade aufgebaut.</span>}
    </div>
  );
}
