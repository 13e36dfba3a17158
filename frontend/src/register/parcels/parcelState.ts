// The parcel screens' own state (filters, selections, trash, CSV preview,
// PDF-columns dialog, busy flags) and its reducer. The shell holds it above
// the screens because the editor replaces the list and another year redraws
// the screens from scratch, and the user's place must survive that; what it
// holds and what leaving the screens drops is written here.

import type { FlaecheListItem, FlaechenCsvPreview } from '../../api/types';
import type { BannerKind } from '../../shared/Banner';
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

/** The view that shows the parcel screens. */
export const PARCEL_VIEW = 'flaechen';

export type ParcelAction =
  /** the sidebar's navigation to `view` (this one included): drop the work in hand */
  | { type: 'navigate'; view: string }
  /** the dashboard's link to the parcels without a field */
  | { type: 'openOhneSchlag' }
  /** a change the screens make to their own state */
  | { type: 'update'; change: (s: ParcelState) => ParcelState };

/** Changes the parcel screens' state; the shell drops a change that comes after the screens were left. */
export type ParcelUpdate = (change: (s: ParcelState) => ParcelState) => void;

/** What the parcel screens use of the shell: the lists' prefs and the shared banner. */
export interface ParcelShell {
  /** per-list search, sort and page, keyed by list */
  listPrefs: Readonly<Record<string, ListPrefs>>;
  setListPrefs: (key: string, change: Partial<ListPrefs>) => void;
  /** shows an action's outcome; one that arrives after the user left the view is dropped */
  showBanner: (kind: BannerKind, text: string) => void;
  clearBanner: () => void;
}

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
function droppedParcelWork(): Omit<ParcelState, 'ohneSchlag' | 'bewirtschaftungFilter' | 'vertragspartnerFilter'> {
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

export function parcelReducer(state: ParcelState, action: ParcelAction): ParcelState {
  switch (action.type) {
    case 'navigate':
      return {
        ...state,
        ...droppedParcelWork(),
        ohneSchlag: action.view === PARCEL_VIEW ? state.ohneSchlag : false,
      };
    case 'openOhneSchlag':
      return { ...state, ohneSchlag: true, flaecheSelection: EMPTY, showTrash: false };
    case 'update':
      return action.change(state);
  }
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
