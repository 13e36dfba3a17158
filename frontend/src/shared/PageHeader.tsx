import type { ReactNode } from 'react';
import { ScreenHeading } from './screenFocus';
import { pageSubtitleClass, pageTitleClass } from './styles';

/** Title, optional subtitle and actions at the head of a screen. */
export function PageHeader({ title, subtitle, actions }: { title: string; subtitle?: string; actions?: ReactNode }) {
  return (
    <div className="flex flex-wrap items-end justify-between gap-3">
      <div>
        <ScreenHeading className={pageTitleClass}>{title}</ScreenHeading>
        {subtitle ? <p className={pageSubtitleClass}>{subtitle}</p> : null}
      </div>
      {actions ? <div className="flex flex-wrap items-center gap-2">{actions}</div> : null}
    </div>
  );
}
