// The parcel screens' own slice of the shell's state, and how they read and
// change it. The shell keeps the slice (filters, selections, trash, CSV
// preview, PDF-columns dialog, busy flags) because the editor replaces the
// list and another year redraws the screens from scratch, and the user's
// place must survive that;
// what the slice holds and what leaving the screens drops is written here.

import type { FlaecheListItem, FlaechenCsvPreview } from '../../api/types';
import type { BannerKind, BannerMessage } from '../../shared/Banner';
import type { ListPrefs } from '../../shared/useListView';

export interface ParcelState {
  /** the list shows only parcels without a field */
  ohneSchlag: boolean;
  flaecheSelection: ReadonlySet<string>;
  /** running actions of the parcel list (delete, import, export) */
  flaechenBusy: ReadonlySet<string>;
  /** the read CSV file shown in the import dialog; null while it is closed */
  csvPreview: FlaechenCsvPreview | null;
  /** the parcels the open PDF-columns dialog exports, in list order; null while it is closed */
  pdfColumnsIds: readonly string[] | null;
  showTrash: boolean;
  trashList: FlaecheListItem[];
  trashSelection: ReadonlySet<string>;
  bewirtschaftungFilter: string | null;
  vertragspartnerFilter: string | null;
}

/** The slice with what the parcel screens read of the shell beside it: the view, its banner and the lists' prefs. */
export interface ParcelScreenState extends ParcelState {
  view: string;
  banner: BannerMessage | null;
  /** per-list search, sort and page, keyed by list */
  listPrefs: Readonly<Record<string, ListPrefs>>;
}

/** Changes the shell's state through a function of the parcel screens' part of it. */
export type ParcelUpdate = (change: <S extends ParcelScreenState>(s: S) => S) => void;

const EMPTY: ReadonlySet<string> = new Set();

export function initialParcelState(): ParcelState {
  return {
    ohneSchlag: false,
    flaecheSelection: EMPTY,
    flaechenBusy: EMPTY,
    csvPreview: null,
    pdfColumnsIds: null,
    showTrash: false,
    trashList: [],
    trashSelection: EMPTY,
    bewirtschaftungFilter: null,
    vertragspartnerFilter: null,
  };
}

/** The work in hand that leaving the parcel screens drops; the filters stay. */
export function droppedParcelWork(): Omit<ParcelState, 'ohneSchlag' | 'bewirtschaftungFilter' | 'vertragspartnerFilter'> {
  return {
    flaecheSelection: EMPTY,
    flaechenBusy: EMPTY,
    csvPreview: null,
    pdfColumnsIds: null,
    showTrash: false,
    trashList: [],
    trashSelection: EMPTY,
  };
}

/** Actions of the parcel list and the trash that mark themselves busy while they run. */
export type FlaechenBusyFlag = 'pdf' | 'delete' | 'csv' | 'restore' | 'purge';

export const LIST_PREFS_KEY = 'flaechen';
export const TRASH_PREFS_KEY = 'flaechen-papierkorb';

export function setBusy(update: ParcelUpdate, flag: FlaechenBusyFlag, on: boolean) {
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
export function showBanner(update: ParcelUpdate, kind: BannerKind, text: string) {
  update((s) => (s.view === 'flaechen' ? { ...s, banner: { kind, text } } : s));
}

export function clearBanner(update: ParcelUpdate) {
  update((s) => (s.banner ? { ...s, banner: null } : s));
}
