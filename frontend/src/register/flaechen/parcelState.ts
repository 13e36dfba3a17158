// The parcel screens' own state (filters, selections, whether the trash is
// shown, CSV preview, PDF-columns dialog) and its reducer. The shell holds it
// above the screens because the editor replaces the list and another year
// redraws the screens from scratch, and the user's place must survive that;
// what it holds and what leaving the screens drops is written here. The
// parcels and the trash themselves are reads (api/queries.ts), the running
// actions the state of their writes.

import type { FlaechenCsvPreview } from '../../api/types';
import type { BannerKind } from '../../shared/Banner';
import type { ListPrefs } from '../../shared/useListView';

export interface ParcelState {
  /** the list shows only parcels without a field */
  ohneSchlag: boolean;
  flaecheSelection: ReadonlySet<string>;
  /** the read CSV file shown in the import dialog; null while it is closed */
  csvPreview: FlaechenCsvPreview | null;
  /** the parcels the open PDF-columns dialog exports, in list order; null while it is closed */
  pdfColumnsIds: readonly string[] | null;
  showTrash: boolean;
  /** the selected parcels of the trash; only those still in it count */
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
    csvPreview: null,
    pdfColumnsIds: null,
    showTrash: false,
    trashSelection: EMPTY,
    bewirtschaftungFilter: null,
    vertragspartnerFilter: null,
  };
}

/** The work in hand that leaving the parcel screens drops; the filters stay. */
function droppedParcelWork(): Omit<ParcelState, 'ohneSchlag' | 'bewirtschaftungFilter' | 'vertragspartnerFilter'> {
  return {
    flaecheSelection: EMPTY,
    csvPreview: null,
    pdfColumnsIds: null,
    showTrash: false,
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

export const LIST_PREFS_KEY = 'flaechen';
export const TRASH_PREFS_KEY = 'flaechen-papierkorb';
