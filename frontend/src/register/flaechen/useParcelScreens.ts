// The parcel screens' state, held by the shell above the screens, and what
// the shell lends them of its own (the lists' prefs, the banner).

import { useCallback, useMemo, useReducer, type Dispatch, type SetStateAction } from 'react';
import { initialParcelState, parcelReducer, type ParcelShell, type ParcelUpdate } from './parcelState';
import type { BannerKind, BannerMessage } from '../../shared/Banner';
import { withListPrefs, type ListPrefs } from '../../shared/useListView';

/** What the parcel screens need of the shell's state: the lists' prefs and the banner. */
export interface ParcelHost {
  listPrefs: Readonly<Record<string, ListPrefs>>;
  banner: BannerMessage | null;
}

/**
 * The parcel screens' state with its reducer. An action's answer that
 * arrives after the user left the view changes nothing and shows no banner:
 * the screens tell it in the callbacks of their own `mutate` call, which the
 * library drops once the screen that made the call is gone.
 */
export function useParcelScreens<S extends ParcelHost>(shell: S, setShell: Dispatch<SetStateAction<S>>) {
  const [state, dispatch] = useReducer(parcelReducer, undefined, initialParcelState);
  const update: ParcelUpdate = useCallback((change) => dispatch({ type: 'update', change }), []);
  const setListPrefs = useCallback(
    (key: string, change: Parameters<ParcelShell['setListPrefs']>[1]) => setShell((s) => withListPrefs(s, key, change)),
    [setShell],
  );
  const showBanner = useCallback(
    (kind: BannerKind, text: string) => setShell((s) => ({ ...s, banner: { kind, text } })),
    [setShell],
  );
  const clearBanner = useCallback(() => setShell((s) => (s.banner ? { ...s, banner: null } : s)), [setShell]);
  const lent: ParcelShell = useMemo(
    () => ({ listPrefs: shell.listPrefs, setListPrefs, showBanner, clearBanner }),
    [shell.listPrefs, setListPrefs, showBanner, clearBanner],
  );
  return { state, dispatch, update, shell: lent };
}
