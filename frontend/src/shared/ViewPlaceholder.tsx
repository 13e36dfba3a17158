import type { ReactNode } from 'react';
import { cardClass } from './styles';

/** The frame of a screen whose content has not been built yet. */
export function ViewPlaceholder({ testId, children }: { testId: string; children?: ReactNode }) {
  return (
    <div
      className={`${cardClass} flex flex-col items-center justify-center gap-2 py-12 text-center text-sm text-gray-500`}
      data-testid={testId}
    >
      <span aria-hidden="true" className="text-2xl opacity-60">
        🌾
      </span>
      {children ?? <span>Dieser Bereich wird gerade aufgebaut.</span>}
    </div>
  );
}
