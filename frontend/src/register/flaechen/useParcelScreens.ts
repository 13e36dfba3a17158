// The parcel screens' state, held by the shell above the screens, and what
// the shell lends them of its own (the lists' prefs, the banner).

import { useCallback, useLayoutEffect, useMemo, useReducer, useRef, type Dispatch, type SetStateAction } from 'react';
import {
  PARCEL_VIEW,
  initialParcelState,
  parcelReducer,
  type ParcelShell,
  type ParcelUpdate,
} from './parcelState';
import type { BannerKind, BannerMessage } from '../../shared/Banner';
import { withListPrefs, type ListPrefs } from '../../shared/useListView';

/** What the parcel screens need of the shell's state: the view shown, the lists' prefs and the banner. */
export interface ParcelHost {
  view: string;
  listPrefs: Readonly<Record<string, ListPrefs>>;
  banner: BannerMessage | null;
}

/**
 * The parcel screens' state with its reducer. A change the screens make, an
 * action's answer included, lands only while they are shown: an answer that
 * arrives after the user left the view is dropped, as is its banner.
 */
export function useParcelScreens<S extends ParcelHost>(shell: S, setShell: Dispatch<SetStateAction<S>>) {
  const [state, dispatch] = useReducer(parcelReducer, undefined, initialParcelState);
  const shown = useRef(false);
  useLayoutEffect(() => {
    shown.current = shell.view === PARCEL_VIEW;
  }, [shell.view]);

  const update: ParcelUpdate = useCallback((change) => {
    if (shown.current) dispatch({ type: 'update', change });
  }, []);
  const setListPrefs = useCallback(
    (key: string, change: Parameters<ParcelShell['setListPrefs']>[1]) => setShell((s) => withListPrefs(s, key, change)),
    [setShell],
  );
  const showBanner = useCallback(
    (kind: BannerKind, text: string) => {
      if (shown.current) setShell((s) => ({ ...s, banner: { kind, text } }));
    },
    [setShell],
  );
  const clearBanner = useCallback(() => setShell((s) => (s.banner ? { ...s, banner: null } : s)), [setShell]);
  const lent: ParcelShell = useMemo(
    () => ({ listPrefs: shell.listPrefs, setListPrefs, showBanner, clearBanner }),
    [shell.listPrefs, setListPrefs, showBanner, clearBanner],
  );
  return { state, dispatch, update, shell: lent };
}
