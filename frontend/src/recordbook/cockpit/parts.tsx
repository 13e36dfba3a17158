// Small drawing pieces of the dashboard and the balance cards.

import type { ReactNode } from 'react';
import { bilanzStatusStyle } from './bilanz';

export const cardTitleClass = 'text-base font-semibold text-[#1f2417]';

/** The status badge of the organic-nitrogen balance. */
export function BilanzStatusBadge({ status, testId }: { status: string; testId?: string }) {
  const style = bilanzStatusStyle(status);
  return (
    <span
      className={`inline-flex shrink-0 items-center rounded-full border px-2.5 py-0.5 text-xs font-semibold ${style.badgeClass}`}
      data-testid={testId ?? 'bilanz-status'}
      data-status={status}
    >
      {style.label}
    </span>
  );
}

/** A labelled figure: small grey label above the value. */
export function Figure({
  label,
  value,
  emphasis = 'normal',
  valueClassName = '',
  testId,
}: {
  label: string;
  value: ReactNode;
  emphasis?: 'small' | 'normal' | 'large';
  valueClassName?: string;
  testId?: string;
}) {
  const size = emphasis === 'large' ? 'text-2xl' : emphasis === 'small' ? 'text-sm' : 'text-base';
  return (
    <div className="flex min-w-0 flex-col gap-0.5" data-testid={testId}>
      <span className="text-[11px] font-medium uppercase tracking-wide text-gray-600">{label}</span>
      <span className={`font-semibold tabular-nums text-[#1f2417] ${size} ${valueClassName}`}>{value}</span>
    </div>
  );
}
