import type { ReactNode } from 'react';

/** The dashed box a list shows in place of its table while it holds nothing yet. */
export function EmptyState({ testId, children }: { testId: string; children: ReactNode }) {
  return (
    <div
      className="rounded-lg border-2 border-dashed border-farm-200 bg-white/60 px-6 py-12 text-center text-sm text-gray-600"
      data-testid={testId}
    >
      {children}
    </div>
  );
}
