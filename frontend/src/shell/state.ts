// The view state that App keeps for all screens, and the transitions that
// move between views. Pure functions: App holds the value, these compute the
// next one, so what a view change clears is written down in one place (for
// the parcel screens, beside their own state in register/parcels).

import type { BannerMessage } from '../shared/Banner';
import type { ComplianceFilterId } from '../shared/compliance';
import type { ListPrefs } from '../shared/useListView';
import type { ViewId } from './views';

/** none, "new" or the id of the record being edited */
export type EditorTarget = null | 'new' | string;

/** The shell's own fields: the view, the year, what is open, the shared selection and banner. */
export interface ShellState {
  view: ViewId;
  jahr: number;
  selectedSchlagId: string | null;
  complianceFilter: ComplianceFilterId | null;
  flaecheEditorTarget: EditorTarget;
  schlagEditorTarget: EditorTarget;
  editedBetriebId: string | null;
  /** fields selected in the field list or the field-record list (the two share it) */
  schlagSelection: ReadonlySet<string>;
  bulkDuengebedarfOpen: boolean;
  bulkMassnahmeOpen: boolean;
  banner: BannerMessage | null;
  /** per-list search, sort and page, keyed by list */
  listPrefs: Readonly<Record<string, ListPrefs>>;
}

const EMPTY: ReadonlySet<string> = new Set();

export function initialShellState(jahr: number): ShellState {
  return {
    view: 'dashboard',
    jahr,
    selectedSchlagId: null,
    complianceFilter: null,
    flaecheEditorTarget: null,
    schlagEditorTarget: null,
    editedBetriebId: null,
    schlagSelection: EMPTY,
    bulkDuengebedarfOpen: false,
    bulkMassnahmeOpen: false,
    banner: null,
    listPrefs: {},
  };
}

/**
 * Which screen the state shows: a change of it replaces the screen (and the
 * forms on it) and shows the new one from the top.
 */
export function screenKey(state: ShellState): string {
  return JSON.stringify([
    state.view,
    state.flaecheEditorTarget,
    state.schlagEditorTarget,
    state.selectedSchlagId,
    state.editedBetriebId,
  ]);
}

/** The sidebar's navigation: switch the view and drop everything that belonged to the old one. */
export function navigate(state: ShellState, view: ViewId): ShellState {
  return {
    ...state,
    view,
    schlagEditorTarget: null,
    flaecheEditorTarget: null,
    schlagSelection: EMPTY,
    bulkDuengebedarfOpen: false,
    bulkMassnahmeOpen: false,
    banner: null,
    editedBetriebId: view === 'einstellungen' ? state.editedBetriebId : null,
    selectedSchlagId: view === 'schlagkartei' ? state.selectedSchlagId : null,
    complianceFilter: view === 'schlagkartei' ? state.complianceFilter : null,
  };
}

function toSchlagkartei(state: ShellState): ShellState {
  return {
    ...state,
    view: 'schlagkartei',
    schlagEditorTarget: null,
    schlagSelection: EMPTY,
    bulkDuengebedarfOpen: false,
    bulkMassnahmeOpen: false,
  };
}

/** Open the field record of a field (from the dashboard's lists). */
export function openSchlagKartei(state: ShellState, schlagId: string): ShellState {
  return { ...toSchlagkartei(state), complianceFilter: null, selectedSchlagId: schlagId };
}

/** Open the field-record list narrowed by a compliance filter. */
export function openComplianceFilter(state: ShellState, filter: ComplianceFilterId): ShellState {
  return { ...toSchlagkartei(state), complianceFilter: filter, selectedSchlagId: null };
}

/** Open the parcel list (the parcel screens narrow it to the parcels without a field). */
export function openFlaechenOhneSchlag(state: ShellState): ShellState {
  return { ...state, view: 'flaechen', flaecheEditorTarget: null };
}

/** "Kartei" in the field list or a row of the balance table: select and switch, nothing else. */
export function showSchlagKartei(state: ShellState, schlagId: string): ShellState {
  return { ...state, selectedSchlagId: schlagId, view: 'schlagkartei' };
}

/** A plain view switch (dashboard shortcuts, the about link's way back). */
export function switchView(state: ShellState, view: ViewId): ShellState {
  return { ...state, view };
}

/** A reload that no longer holds the opened field closes it. */
export function withoutVanishedSchlag(state: ShellState, schlaege: readonly { id: string }[]): ShellState {
  if (!state.selectedSchlagId || schlaege.some((s) => s.id === state.selectedSchlagId)) return state;
  return { ...state, selectedSchlagId: null };
}

/** After either bulk dialog succeeds both close, the selection is cleared and its text is shown. */
export function afterBulkSave(state: ShellState, text: string): ShellState {
  return {
    ...state,
    bulkDuengebedarfOpen: false,
    bulkMassnahmeOpen: false,
    schlagSelection: EMPTY,
    banner: { kind: 'ok', text },
  };
}
