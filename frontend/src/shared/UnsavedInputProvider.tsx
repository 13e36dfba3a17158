import { useCallback, useId, useMemo, useRef, useState, type ReactNode } from 'react';
import { ModalFrame } from './PortalOverlay';
import { dangerButtonClass, secondaryButtonClass } from './styles';
import { DISCARD_QUESTION, UnsavedInputContext, createUnsavedRegistry, type UnsavedInputContextValue } from './unsaved';

/**
 * Keeps the registry of unsaved input for everything inside it and draws the
 * question "Ungespeicherte Eingaben verwerfen?" when an action asks it.
 * "Zurück" (also Escape and the dark layer) keeps everything as typed.
 */
export function UnsavedInputProvider({ children }: { children: ReactNode }) {
  const [registry] = useState(createUnsavedRegistry);
  const [open, setOpen] = useState(false);
  // One question at a time: a second ask while it is open waits for the same answer.
  const pending = useRef<{ answer: Promise<boolean>; resolve: (discard: boolean) => void } | null>(null);
  const titleId = useId();

  const ask = useCallback(() => {
    if (!pending.current) {
      let resolve: (discard: boolean) => void = () => {};
      const answer = new Promise<boolean>((r) => {
        resolve = r;
      });
      pending.current = { answer, resolve };
      setOpen(true);
    }
    return pending.current.answer;
  }, []);

  const answer = (discard: boolean) => {
    const current = pending.current;
    pending.current = null;
    setOpen(false);
    current?.resolve(discard);
  };

  const value: UnsavedInputContextValue = useMemo(() => ({ registry, ask }), [registry, ask]);

  return (
    <UnsavedInputContext.Provider value={value}>
      {children}
      {open ? (
        <ModalFrame
          labelledBy={titleId}
          onEscape={() => answer(false)}
          onBackdropPress={() => answer(false)}
          boxClassName="max-w-sm"
          testId="discard-question"
        >
          <div className="flex flex-col gap-4 px-5 py-4">
            <h2 id={titleId} className="text-base font-semibold">
              {DISCARD_QUESTION}
            </h2>
            <div className="flex justify-end gap-2">
              <button
                type="button"
                className={secondaryButtonClass}
                onClick={() => answer(false)}
                data-testid="discard-back"
              >
                Zurück
              </button>
              <button
                type="button"
                className={dangerButtonClass}
                onClick={() => answer(true)}
                data-testid="discard-confirm"
              >
                Verwerfen
              </button>
            </div>
          </div>
        </ModalFrame>
      ) : null}
    </UnsavedInputContext.Provider>
  );
}
