import { useLayoutEffect, useRef, type MouseEvent, type ReactNode } from 'react';
import type { Betrieb } from '../../api/types';
import { useScreenFocus } from '../../shared/screenFocus';
import type { ViewId } from '../views';
import { Sidebar } from './Sidebar';

interface AppLayoutProps {
  view: ViewId;
  onNavigate: (view: ViewId) => void;
  betrieb: Betrieb | null;
  /** a change of it is another screen: shown from its top, its heading taking the focus */
  scrollKey: string;
  children: ReactNode;
}

const CONTENT_ID = 'inhalt';

/** Sidebar at the left, the scrolling content at the right; the page itself never scrolls. */
export function AppLayout({ view, onNavigate, betrieb, scrollKey, children }: AppLayoutProps) {
  const contentRef = useRef<HTMLElement>(null);
  const screenFocus = useScreenFocus();
  const firstScreen = useRef(true);
  // The content pane is one scrolling box for every screen: a new screen starts at its top.
  useLayoutEffect(() => {
    contentRef.current?.scrollTo(0, 0);
    // The window's first screen leaves the focus where the page starts it.
    if (firstScreen.current) firstScreen.current = false;
    else screenFocus.toHeading();
  }, [scrollKey, screenFocus]);

  // "Zum Inhalt" passes the sidebar: the screen's heading, else the content pane, takes the focus.
  const skipToContent = (event: MouseEvent) => {
    event.preventDefault();
    (screenFocus.heading() ?? contentRef.current)?.focus();
  };

  return (
    <div className="flex h-screen overflow-hidden bg-[#f0f1ec]">
      <a
        href={`#${CONTENT_ID}`}
        onClick={skipToContent}
        className="sr-only rounded-md bg-white px-3 py-2 text-sm font-semibold text-farm-700 shadow focus:not-sr-only focus:fixed focus:top-2 focus:left-2 focus:z-50"
        data-testid="skip-to-content"
      >
        Zum Inhalt
      </a>
      <Sidebar view={view} onNavigate={onNavigate} betrieb={betrieb} />
      <main
        id={CONTENT_ID}
        ref={contentRef}
        tabIndex={-1}
        className="flex min-w-0 flex-1 flex-col gap-4 overflow-y-auto p-6 focus:outline-none"
        data-testid="content"
      >
        {children}
      </main>
    </div>
  );
}
