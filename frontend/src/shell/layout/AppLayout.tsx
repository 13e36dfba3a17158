import type { ReactNode } from 'react';
import type { Betrieb } from '../../api/types';
import type { ViewId } from '../views';
import { Sidebar } from './Sidebar';

interface AppLayoutProps {
  view: ViewId;
  onNavigate: (view: ViewId) => void;
  betrieb: Betrieb | null;
  children: ReactNode;
}

/** Sidebar at the left, the scrolling content at the right; the page itself never scrolls. */
export function AppLayout({ view, onNavigate, betrieb, children }: AppLayoutProps) {
  return (
    <div className="flex h-screen overflow-hidden bg-[#f0f1ec]">
      <Sidebar view={view} onNavigate={onNavigate} betrieb={betrieb} />
      <main className="flex min-w-0 flex-1 flex-col gap-4 overflow-y-auto p-6" data-testid="content">
        {children}
      </main>
    </div>
  );
}
