import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useConfirmDiscard, useUnsavedInput } from './unsaved';
import { createPortal } from 'react-dom';
import { useScreenFocus } from './screenFocus';

/** Draws its content at the end of the page body, outside the layout, so dialogs cover everything. */
export function PortalOverlay({ children }: { children: ReactNode }) {
  if (typeof document === 'undefined') return null;
  return createPortal(children, document.body);
}

interface ModalFrameProps {
  /** id of the heading that labels the dialog box */
  labelledBy: string;
  /** a mouse press on the dark layer itself (not on the box) */
  onBackdropPress?: () => void;
  /** the Escape key; dialogs without it ignore the key */
  onEscape?: () => void;
  /**
   * the dialog holds typed input: closing it by Escape or by the dark layer
   * asks first whether to discard it
   */
  hasInput?: boolean;
  /** extra classes of the box (width, height) */
  boxClassName?: string;
  testId?: string;
  children: ReactNode;
}

const FIELDS = 'input:not([type="hidden"]), select, textarea';
const FOCUSABLE = 'button, [href], input:not([type="hidden"]), select, textarea, [tabindex]:not([tabindex="-1"])';

/** The elements of a box that take the focus, in document order: enabled and drawn. */
function focusables(box: HTMLElement, selector = FOCUSABLE): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(selector)].filter(
    (el) => !el.matches(':disabled') && el.tabIndex >= 0 && el.getClientRects().length > 0,
  );
}

// The open frames, the newest last: only the one on top answers the keyboard.
const openFrames: object[] = [];

/**
 * The common dialog frame: a dark layer over the window that centres a modal
 * box. The box takes the focus on opening (its first field, else its first
 * button), keeps Tab and Shift+Tab inside while it is open, and hands the
 * focus back to what had it before when it closes (else to the screen's
 * heading).
 */
export function ModalFrame({
  labelledBy,
  onBackdropPress,
  onEscape,
  hasInput = false,
  boxClassName = 'max-w-lg',
  testId,
  children,
}: ModalFrameProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const [me] = useState(() => ({}));
  const confirmDiscard = useConfirmDiscard();
  // The dialog's typed input counts as the page's: closing the window asks about it too.
  useUnsavedInput(hasInput);
  const screenFocus = useScreenFocus();
  const latest = useRef({ onEscape, onBackdropPress, hasInput });
  latest.current = { onEscape, onBackdropPress, hasInput };

  useEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    openFrames.push(me);
    const box = boxRef.current;
    if (box) (focusables(box, FIELDS)[0] ?? focusables(box)[0])?.focus();
    return () => {
      openFrames.splice(openFrames.indexOf(me), 1);
      // Nothing left to hand it back to (the opener went, or was disabled while the dialog was prepared): the screen's heading.
      if (opener?.isConnected && opener !== document.body) opener.focus();
      else screenFocus.toHeading();
    };
  }, [me, screenFocus]);

  // Closing by Escape or the dark layer drops what was typed: with input, ask first.
  const closeImplicitly = useCallback(
    (close: (() => void) | undefined) => {
      if (!close) return;
      if (!latest.current.hasInput) {
        close();
        return;
      }
      void confirmDiscard().then((discard) => {
        if (discard) close();
      });
    },
    [confirmDiscard],
  );

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (openFrames[openFrames.length - 1] !== me) return;
      const box = boxRef.current;
      if (event.key === 'Escape') {
        if (latest.current.onEscape) {
          event.preventDefault();
          closeImplicitly(latest.current.onEscape);
        }
        return;
      }
      if (event.key !== 'Tab' || !box) return;
      const order = focusables(box);
      if (order.length === 0) {
        event.preventDefault();
        return;
      }
      const first = order[0];
      const last = order[order.length - 1];
      const active = document.activeElement;
      const inside = active instanceof Node && box.contains(active);
      if (event.shiftKey && (!inside || active === first)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (!inside || active === last)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [me, closeImplicitly]);

  return (
    <PortalOverlay>
      <div
        className="fixed inset-0 z-50 flex items-center justify-center bg-black/40 p-4"
        onMouseDown={(event) => {
          if (event.target === event.currentTarget) closeImplicitly(onBackdropPress);
        }}
        data-testid={testId ? `${testId}-backdrop` : undefined}
      >
        <div
          ref={boxRef}
          role="dialog"
          aria-modal="true"
          aria-labelledby={labelledBy}
          className={`flex w-full flex-col overflow-hidden rounded-xl bg-white text-[#1f2417] shadow-2xl ${boxClassName}`}
          data-testid={testId}
        >
          {children}
        </div>
      </div>
    </PortalOverlay>
  );
}

/**
 * The head of a modal box: its heading (which labels the dialog), an optional
 * line below it, and the close button "✕", held while the dialog's work runs
 * where closing would lose its outcome.
 */
export function ModalHeader({
  titleId,
  title,
  subtitle,
  subtitleTestId,
  onClose,
  closeDisabled = false,
}: {
  titleId: string;
  title: string;
  subtitle?: ReactNode;
  subtitleTestId?: string;
  onClose: () => void;
  closeDisabled?: boolean;
}) {
  return (
    <div className="flex items-start justify-between gap-4 border-b border-gray-100 px-5 py-4">
      <div>
        <h2 id={titleId} className="text-lg font-bold">
          {title}
        </h2>
        {subtitle ? (
          <p className="text-sm text-gray-600" data-testid={subtitleTestId}>
            {subtitle}
          </p>
        ) : null}
      </div>
      <button
        type="button"
        aria-label="Schließen"
        className="rounded-md px-2 py-1 text-lg leading-none text-gray-600 hover:bg-gray-100 hover:text-gray-700 disabled:opacity-40"
        onClick={onClose}
        disabled={closeDisabled}
      >
        ✕
      </button>
    </div>
  );
}
