// Typed input that an action would drop. Every form that holds unsaved input
// reports it here (`useUnsavedInput`); an action that would replace the
// screen under it (a year chip, the sidebar, a back link) goes through
// `useDiscardGuard`, which asks first while anything typed is unsaved. A
// dialog asks the same question itself when it would close over its own
// typed input (`useConfirmDiscard`). The shell's provider draws the question.

import { createContext, useCallback, useContext, useEffect, useMemo, useState } from 'react';
import { confirmStep } from './confirm';

export const DISCARD_QUESTION = 'Ungespeicherte Eingaben verwerfen?';

/**
 * Whether two form values are the same input: texts, numbers and booleans
 * equal, arrays and plain objects equal member by member.
 */
export function sameInput(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keysA = Object.keys(a);
  const keysB = Object.keys(b);
  if (keysA.length !== keysB.length) return false;
  const recA = a as Record<string, unknown>;
  const recB = b as Record<string, unknown>;
  return keysA.every((key) => Object.prototype.hasOwnProperty.call(recB, key) && sameInput(recA[key], recB[key]));
}

/** The forms that hold unsaved input, each by a token of its own. */
export interface UnsavedRegistry {
  set(token: object, unsaved: boolean): void;
  any(): boolean;
}

export function createUnsavedRegistry(): UnsavedRegistry {
  const unsaved = new Set<object>();
  return {
    set(token, value) {
      if (value) unsaved.add(token);
      else unsaved.delete(token);
    },
    any: () => unsaved.size > 0,
  };
}

export interface UnsavedInputContextValue {
  registry: UnsavedRegistry;
  /** asks the question; true when the user chose to discard */
  ask: () => Promise<boolean>;
}

// Without the shell's provider (a screen drawn alone) the page's own confirm asks.
export const UnsavedInputContext = createContext<UnsavedInputContextValue>({
  registry: createUnsavedRegistry(),
  ask: () => confirmStep(DISCARD_QUESTION),
});

/** Reports a form's unsaved input while it is mounted. */
export function useUnsavedInput(unsaved: boolean): void {
  const { registry } = useContext(UnsavedInputContext);
  const [token] = useState(() => ({}));
  useEffect(() => {
    registry.set(token, unsaved);
  }, [registry, token, unsaved]);
  useEffect(() => () => registry.set(token, false), [registry, token]);
}

/**
 * Runs an action that would drop the screen's forms: at once while nothing
 * typed is unsaved, otherwise only after the user chose to discard it.
 */
export function useDiscardGuard(): (proceed: () => void) => void {
  const { registry, ask } = useContext(UnsavedInputContext);
  return useCallback((proceed: () => void) => guarded(registry, ask, proceed), [registry, ask]);
}

function guarded(registry: UnsavedRegistry, ask: () => Promise<boolean>, proceed: () => void): void {
  if (!registry.any()) {
    proceed();
    return;
  }
  void ask().then((discard) => {
    if (discard) proceed();
  });
}

/** A part of a screen whose own actions replace its form, with the guard for those actions. */
export interface UnsavedScope {
  /** the context for the part's forms */
  context: UnsavedInputContextValue;
  /** asks only while the part's own forms hold typed input */
  guard: (proceed: () => void) => void;
}

/**
 * For a list whose "Bearbeiten" puts another line into the form under it:
 * the form still counts as the screen's typed input, but the list's own
 * actions ask only about that form, not about the screen's other forms.
 */
export function useUnsavedScope(): UnsavedScope {
  const parent = useContext(UnsavedInputContext);
  const [own] = useState(createUnsavedRegistry);
  return useMemo(() => {
    const registry: UnsavedRegistry = {
      set(token, value) {
        own.set(token, value);
        parent.registry.set(token, value);
      },
      any: own.any,
    };
    return {
      context: { registry, ask: parent.ask },
      guard: (proceed) => guarded(own, parent.ask, proceed),
    };
  }, [own, parent]);
}

/**
 * While anything typed is unsaved, a reload or leaving the page asks the
 * browser's own leave question (the page cannot draw its own there).
 */
export function useLeaveWarning(): void {
  const { registry } = useContext(UnsavedInputContext);
  useEffect(() => {
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (registry.any()) event.preventDefault();
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, [registry]);
}

/** The question itself, for a dialog that knows its own typed input. */
export function useConfirmDiscard(): () => Promise<boolean> {
  return useContext(UnsavedInputContext).ask;
}
