// How the parcel screens read and change their part of the shell's state.
// The shell keeps it (filters, selections, trash, CSV preview, busy flags,
// banner, per-list search, sort and page) because every shared reload
// redraws the screens from scratch, and the user's place must survive that.

import type { BannerKind } from '../../shared/Banner';
import type { ShellState } from '../../shell/state';

export type ShellUpdate = (change: (s: ShellState) => ShellState) => void;

/** Actions of the parcel list and the trash that mark themselves busy while they run. */
export type FlaechenBusyFlag = 'pdf' | 'delete' | 'csv' | 'restore' | 'purge';

export const LIST_PREFS_KEY = 'flaechen';
export const TRASH_PREFS_KEY = 'flaechen-papierkorb';

export function setBusy(update: ShellUpdate, flag: FlaechenBusyFlag, on: boolean) {
  update((s) => {
    if (s.flaechenBusy.has(flag) === on) return s;
    const next = new Set(s.flaechenBusy);
    if (on) next.add(flag);
    else next.delete(flag);
    return { ...s, flaechenBusy: next };
  });
}

/**
 * Shows an action's outcome. An answer that arrives after the user left the
 * view is dropped: the banner belongs to whichever list is shown now.
 */
export function showBanner(update: ShellUpdate, kind: BannerKind, text: string) {
  update((s) => (s.view === 'flaechen' ? { ...s, banner: { kind, text } } : s));
}

export function clearBanner(update: ShellUpdate) {
  update((s) => (s.banner ? { ...s, banner: null } : s));
}
