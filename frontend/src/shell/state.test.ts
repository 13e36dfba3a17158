import { describe, expect, test } from 'vitest';
import {
  initialParcelState,
  parcelReducer,
  type ParcelAction,
  type ParcelState,
} from '../register/flaechen/parcelState';
import {
  initialShellState,
  navigate,
  openComplianceFilter,
  openFlaechenOhneSchlag,
  openSchlagKartei,
  screenKey,
  showSchlagKartei,
  withoutVanishedSchlag,
  type ShellState,
} from './state';
import type { ViewId } from './views';

/** The shell's state with the parcel screens' beside it, as the window holds the two. */
type Whole = ShellState & ParcelState;

/** Applies a shell transition and the parcel screens' action that goes with it. */
function both(state: Whole, shell: (s: ShellState) => ShellState, action: ParcelAction): Whole {
  const parcels = Object.fromEntries(
    Object.keys(initialParcelState()).map((key) => [key, state[key as keyof ParcelState]]),
  );
  return { ...shell(state), ...parcelReducer(parcels as unknown as ParcelState, action) };
}
const navigateBoth = (state: Whole, view: ViewId) => both(state, (s) => navigate(s, view), { type: 'navigate', view });

/** A state in the middle of work: every clearable value is set. */
function busy(view: ViewId): Whole {
  return {
    ...initialShellState(2024),
    ...initialParcelState(),
    view,
    selectedSchlagId: 'schlag-1',
    complianceFilter: 'ohne-dbe',
    ohneSchlag: true,
    flaecheEditorTarget: 'flaeche-1',
    schlagEditorTarget: 'new',
    editedBetriebId: 'betrieb-1',
    schlagSelection: new Set(['schlag-1', 'schlag-2']),
    flaecheSelection: new Set(['flaeche-1']),
    bulkDuengebedarfOpen: true,
    bulkMassnahmeOpen: true,
    csvPreview: { pfad: '/tmp/a.csv', rows: [] },
    pdfColumnsIds: ['flaeche-1'],
    showTrash: true,
    trashSelection: new Set(['flaeche-9']),
    banner: { kind: 'ok', text: '2 Flächen gelöscht.' },
    listPrefs: { flaechen: { search: 'pelkow', sort: { key: 'name', direction: 'desc' }, page: 3 } },
    bewirtschaftungFilter: 'GEPACHTET',
    vertragspartnerFilter: 'vp-1',
  };
}

describe('navigate', () => {
  test('clears editors, selections, dialogs, trash and banner but keeps searches, sorts, pages and filters', () => {
    const next = navigateBoth(busy('flaechen'), 'vertragspartner');
    expect(next).toMatchObject({
      view: 'vertragspartner',
      jahr: 2024,
      flaecheEditorTarget: null,
      schlagEditorTarget: null,
      bulkDuengebedarfOpen: false,
      bulkMassnahmeOpen: false,
      csvPreview: null,
      pdfColumnsIds: null,
      showTrash: false,
      banner: null,
      editedBetriebId: null,
      selectedSchlagId: null,
      complianceFilter: null,
      ohneSchlag: false,
      listPrefs: { flaechen: { search: 'pelkow', sort: { key: 'name', direction: 'desc' }, page: 3 } },
      bewirtschaftungFilter: 'GEPACHTET',
      vertragspartnerFilter: 'vp-1',
    });
    for (const set of [next.schlagSelection, next.flaecheSelection, next.trashSelection]) {
      expect(set.size).toBe(0);
    }
  });

  test.each<[ViewId, Partial<Whole>]>([
    ['einstellungen', { editedBetriebId: 'betrieb-1', selectedSchlagId: null, ohneSchlag: false }],
    ['schlagkartei', { selectedSchlagId: 'schlag-1', complianceFilter: 'ohne-dbe', editedBetriebId: null }],
    ['flaechen', { ohneSchlag: true, selectedSchlagId: null, complianceFilter: null }],
  ])('moving to %s keeps what belongs to it', (view, kept) => {
    expect(navigateBoth(busy('dashboard'), view)).toMatchObject({ view, ...kept });
  });

  test('from the trash to another view and back shows the list with the search kept', () => {
    const back = navigateBoth(navigateBoth(busy('flaechen'), 'schlaege'), 'flaechen');
    expect(back.showTrash).toBe(false);
    expect(back.flaecheSelection.size).toBe(0);
    expect(back.listPrefs.flaechen?.search).toBe('pelkow');
  });
});

describe('cross-view actions', () => {
  test('opening a field record clears the filter and the field list work, and keeps the parcel work', () => {
    const next = openSchlagKartei(busy('dashboard'), 'schlag-7');
    expect(next).toMatchObject({
      view: 'schlagkartei',
      selectedSchlagId: 'schlag-7',
      complianceFilter: null,
      schlagEditorTarget: null,
      bulkDuengebedarfOpen: false,
      bulkMassnahmeOpen: false,
      flaecheEditorTarget: 'flaeche-1',
    });
    expect(next.schlagSelection.size).toBe(0);
  });

  test('a compliance filter opens the list without a selected field', () => {
    expect(openComplianceFilter(busy('dashboard'), 'p-probe-faellig')).toMatchObject({
      view: 'schlagkartei',
      complianceFilter: 'p-probe-faellig',
      selectedSchlagId: null,
    });
  });

  test('parcels without a field', () => {
    const next = both({ ...busy('dashboard'), ohneSchlag: false }, openFlaechenOhneSchlag, { type: 'openOhneSchlag' });
    expect(next).toMatchObject({ view: 'flaechen', ohneSchlag: true, flaecheEditorTarget: null, showTrash: false });
    expect(next.flaecheSelection.size).toBe(0);
  });

  test('"Kartei" from the field list only selects and switches', () => {
    const before = busy('schlaege');
    const next = showSchlagKartei(before, 'schlag-3');
    expect(next).toEqual({ ...before, view: 'schlagkartei', selectedSchlagId: 'schlag-3' });
  });

  test('a reload without the opened field closes it, and keeps everything else', () => {
    const before = busy('schlagkartei');
    expect(withoutVanishedSchlag(before, [{ id: 'schlag-1' }])).toBe(before);
    expect(withoutVanishedSchlag(before, [{ id: 'schlag-2' }])).toEqual({ ...before, selectedSchlagId: null });
  });
});

describe('the screen a state shows', () => {
  const list = (view: ViewId): ShellState => ({ ...initialShellState(2024), view });
  test.each<[string, ShellState, ShellState, boolean]>([
    [
      'the same view from the sidebar, nothing open',
      list('anbauplanung'),
      navigate(list('anbauplanung'), 'anbauplanung'),
      true,
    ],
    [
      'the record card, its entry pressed again',
      { ...list('schlagkartei'), selectedSchlagId: 's1' },
      navigate({ ...list('schlagkartei'), selectedSchlagId: 's1' }, 'schlagkartei'),
      true,
    ],
    ['another harvest year', list('schlagkartei'), { ...list('schlagkartei'), jahr: 2023 }, true],
    ['another view', list('anbauplanung'), navigate(list('anbauplanung'), 'dashboard'), false],
    [
      'the parcel editor left by its own entry',
      { ...list('flaechen'), flaecheEditorTarget: 'new' },
      navigate({ ...list('flaechen'), flaecheEditorTarget: 'new' }, 'flaechen'),
      false,
    ],
    ['the record card closed', { ...list('schlagkartei'), selectedSchlagId: 's1' }, list('schlagkartei'), false],
    ['the field editor opened', list('schlaege'), { ...list('schlaege'), schlagEditorTarget: 's1' }, false],
  ])('%s', (_, before, after, same) => {
    expect(screenKey(after) === screenKey(before)).toBe(same);
  });
});
