import { useEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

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
  /** focus the first focusable element of the box on opening */
  autoFocus?: boolean;
  /** extra classes of the box (width, height) */
  boxClassName?: string;
  testId?: string;
  children: ReactNode;
}

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

/** The common dialog frame: a dark layer over the window that centres a modal box. */
export function ModalFrame({
  labelledBy,
  onBackdropPress,
  onEscape,
  autoFocus = false,
  boxClassName = 'max-w-lg',
  testId,
  children,
}: ModalFrameProps) {
  const boxRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!autoFocus) return;
    const first = boxRef.current?.querySelector<HTMLElement>(FOCUSABLE);
    first?.focus();
  }, [autoFocus]);

  useEffect(() => {
    if (!onEscape) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onEscape();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onEscape]);

  return (
    <PortalOverlay>
      <div
        className="fixed inset-0 z-50 flex items-center justify-center bg-black/40 p-4"
        onMouseDown={(event) => {
          if (event.target === event.currentTarget) onBackdropPress?.();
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

/** The head of a modal box: its heading (which labels the dialog), an optional line below it, and the close button "✕". */
export function ModalHeader({
  titleId,
  title,
  subtitle,
  onClose,
}: {
  titleId: string;
  title: string;
  subtitle?: string;
  onClose: () => void;
}) {
  return (
    <div className="flex items-start justify-between gap-4 border-b border-gray-100 px-5 py-4">
      <div>
        <h2 id={titleId} className="text-lg font-bold">
          {title}
        </h2>
        {subtitle ? <p className="text-sm text-gray-500">{subtitle}</p> : null}
      </div>
      <button
        type="button"
        aria-label="Schließen"
        className="rounded-md px-2 py-1 text-lg leading-none text-gray-500 hover:bg-gray-100 hover:text-gray-700"
        onClick={onClose}
      >
        ✕
      </button>
    </div>
  );
}
