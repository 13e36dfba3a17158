import type { ReactNode } from 'react';
import { ModalFrame } from '../../shared/PortalOverlay';
import { secondaryButtonClass } from '../../shared/styles';

interface HelpDialogFrameProps {
  titleId: string;
  title: string;
  subtitle: string;
  onClose: () => void;
  testId: string;
  children: ReactNode;
}

/** The frame of the static help dialogs: head, a body that scrolls on its own (reached by Tab), and "Schließen". */
export function HelpDialogFrame({ titleId, title, subtitle, onClose, testId, children }: HelpDialogFrameProps) {
  return (
    <ModalFrame
      labelledBy={titleId}
      onBackdropPress={onClose}
      boxClassName="max-w-[672px] max-h-[90vh]"
      testId={testId}
    >
      <div className="border-b border-gray-200 px-6 py-4">
        <h2 id={titleId} className="text-lg font-bold text-[#1f2417]">
          {title}
        </h2>
        <p className="mt-0.5 text-sm text-gray-600">{subtitle}</p>
      </div>
      {/* The text scrolls on its own: it takes the focus, so the arrow and page keys move it. */}
      <div
        role="region"
        aria-labelledby={titleId}
        tabIndex={0}
        className="min-h-0 flex-1 space-y-5 overflow-y-auto px-6 py-5 text-sm text-gray-600 focus:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-farm-500/40"
        data-testid={`${testId}-text`}
      >
        {children}
      </div>
      <div className="flex justify-end border-t border-gray-200 px-6 py-3">
        <button type="button" className={secondaryButtonClass} onClick={onClose}>
          Schließen
        </button>
      </div>
    </ModalFrame>
  );
}

export function HelpSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="space-y-1.5">
      <h3 className="font-semibold text-[#1f2417]">{title}</h3>
      {children}
    </section>
  );
}
