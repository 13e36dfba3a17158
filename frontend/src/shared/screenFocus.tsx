// Where the keyboard focus goes when a screen takes the place of the one it
// was on. The button that was pressed is gone with its screen, and the
// browser would leave the focus on the page itself, so that the next Tab
// starts again at the top of the window. Instead the new screen's heading
// takes it: the shell asks for that when its screen changes, a dialog when
// it closes with nothing left to hand the focus back to. A heading that is
// drawn only once the screen's data has come takes it then, unless the user
// has put the focus somewhere else meanwhile.

import { createContext, useCallback, useContext, useMemo, useRef, type ReactNode } from 'react';

interface ScreenFocus {
  /** the current screen's heading (or, without one yet, the next to be drawn) takes the focus */
  toHeading: () => void;
  /** the current screen's heading, once it is drawn */
  heading: () => HTMLElement | null;
  /** the ref of a screen's heading */
  headingRef: (el: HTMLElement | null) => void;
}

const ScreenFocusContext = createContext<ScreenFocus | null>(null);

// Drawn on the screen: a screen that waits for its code keeps the one before
// it in the page, hidden, until it can be drawn.
const drawn = (el: Element | null): el is HTMLElement =>
  el !== null && el.isConnected && el.getClientRects().length > 0;

/** The focus is nowhere the user put it: on the page itself, or on what went or is hidden. */
function focusIsLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !drawn(active);
}

export function ScreenFocusProvider({ children }: { children: ReactNode }) {
  const heading = useRef<HTMLElement | null>(null);
  const pending = useRef(false);

  const headingRef = useCallback((el: HTMLElement | null) => {
    if (el === null) return;
    heading.current = el;
    if (pending.current) {
      pending.current = false;
      if (focusIsLost()) el.focus();
    }
  }, []);

  const toHeading = useCallback(() => {
    const el = heading.current;
    if (drawn(el)) {
      pending.current = false;
      if (focusIsLost()) el.focus();
    } else {
      pending.current = true;
    }
  }, []);

  const current = useCallback(() => (drawn(heading.current) ? heading.current : null), []);
  const value = useMemo(() => ({ toHeading, heading: current, headingRef }), [toHeading, current, headingRef]);
  return <ScreenFocusContext.Provider value={value}>{children}</ScreenFocusContext.Provider>;
}

/** The screen focus of the window; outside the desktop shell (the phone's view) it does nothing. */
export function useScreenFocus(): ScreenFocus {
  return useContext(ScreenFocusContext) ?? NO_SCREEN_FOCUS;
}

const NO_SCREEN_FOCUS: ScreenFocus = { toHeading: () => {}, heading: () => null, headingRef: () => {} };

/** A screen's main heading: it takes the focus when its screen replaces another. */
export function ScreenHeading({
  className,
  testId,
  children,
}: {
  className: string;
  testId?: string;
  children: ReactNode;
}) {
  const { headingRef } = useScreenFocus();
  return (
    <h1 ref={headingRef} tabIndex={-1} className={`${className} focus:outline-none`} data-testid={testId}>
      {children}
    </h1>
  );
}
