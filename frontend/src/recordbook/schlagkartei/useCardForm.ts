import { useCallback, useState } from 'react';
import type { SchlagKartei } from '../../api/types';
import { sameInput, useUnsavedInput } from '../../shared/unsaved';
import { rebaseForm } from './forms';

/**
 * The state of a card form that starts from the card. A fresh card (a save in
 * another section) keeps what was typed and not yet saved (`rebaseForm`);
 * `takeStored` starts the form from the card the form's own save answered.
 * Input that differs from what the card starts the form with is unsaved.
 */
export function useCardForm<T extends object>(kartei: SchlagKartei, formFrom: (k: SchlagKartei) => T) {
  const [state, setState] = useState(() => ({ kartei, form: formFrom(kartei) }));
  let current = state;
  if (state.kartei !== kartei) {
    current = { kartei, form: rebaseForm(state.form, formFrom(state.kartei), formFrom(kartei)) };
    setState(current);
  }
  const update = useCallback((change: Partial<T>) => setState((s) => ({ ...s, form: { ...s.form, ...change } })), []);
  // Applied before the render that may bring the fresh card; either way the
  // form ends as the fresh card starts it.
  const takeStored = useCallback(() => setState((s) => ({ kartei: s.kartei, form: formFrom(s.kartei) })), [formFrom]);
  useUnsavedInput(!sameInput(current.form, formFrom(current.kartei)));
  return { form: current.form, update, takeStored };
}
