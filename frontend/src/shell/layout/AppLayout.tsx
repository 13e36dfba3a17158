import { useLayoutEffect, useRef, type ReactNode } from 'react';
import type { Betrieb } from '../../api/types';
import type { ViewId } from '../views';
import { Sidebar } from './Sidebar';

interface AppLayoutProps {
  view: ViewId;
  onNavigate: (view: ViewId) => void;
  betrieb: Betrieb | null;
  /** a change of it shows the content from its top */
  scrollKey: string;
  children: ReactNode;
}

/** Sidebar at the left, the scrolling content at the right; the page itself never scrolls. */
export function AppLayout({ view, onNavigate, betrieb, scrollKey, children }: AppLayoutProps) {
  const contentRef = useRef<HTMLElement>(null);
  // The content pane is one scrolling box for every screen: a new screen starts at its top.
  useLayoutEffect(() => {
    contentRef.current?.scrollTo(0, 0);
  }, [scrollKey]);
  return (
    <div className="flex h-screen overflow-hidden bg-[#f0f1ec]">
      <Sidebar view={view} onNavigate={onNavigate} betrieb={betrieb} />
      <main ref={contentRef} className="flex min-w-0 flex-1 flex-col gap-4 overflow-y-auto p-6" data-testid="content">
        {children}
      </main>
    </div>
  );
}
