// The view switch: the screen of the current view, and what of the shell's
// state it hands it (the year, the selections, the banner, the way to other
// screens). No data: every screen reads what it shows (a field's editor gets
// its map's read started with the click that opens it).

import { useQueryClient } from '@tanstack/react-query';
import { Suspense, type Dispatch, type ReactNode, type SetStateAction } from 'react';
import { queries } from '../api/queries';
import { DashboardPanel } from '../recordbook/cockpit/DashboardPanel';
import { Banner } from '../shared/Banner';
import { useDiscardGuard } from '../shared/unsaved';
import {
  AnbauplanungScreen,
  BetriebEditor,
  BetriebeList,
  BulkSchlagActions,
  FlaecheEditor,
  FlaechenList,
  InfoView,
  NaehrstoffbilanzView,
  SchlaegeList,
  SchlagEditor,
  SchlagkarteiDetailScreen,
  SchlagkarteiList,
  SyncView,
  TauschvereinbarungenList,
  VertragspartnerList,
  YearControls,
} from './screens/loaders';
import {
  afterBulkSave,
  openComplianceFilter,
  openFlaechenOhneSchlag,
  openSchlagKartei,
  showSchlagKartei,
  switchView,
  type ShellState,
} from './state';
import type { useParcelScreens } from '../register/flaechen/useParcelScreens';

interface ContentViewsProps {
  shell: ShellState;
  setShell: Dispatch<SetStateAction<ShellState>>;
  parcels: ReturnType<typeof useParcelScreens>;
}

export function ContentViews({ shell, setShell, parcels }: ContentViewsProps) {
  const { jahr } = shell;
  const update = (change: (s: ShellState) => ShellState) => setShell(change);
  // Another year, a back link or a closed editor replaces the screen with its forms: ask first when they hold typed input.
  const guardDiscard = useDiscardGuard();
  const client = useQueryClient();
  const leave = (change: (s: ShellState) => ShellState) => guardDiscard(() => update(change));
  const setYear = (next: number) => {
    if (next !== jahr) leave((s) => ({ ...s, jahr: next }));
  };
  const year = { jahr, onYearChange: setYear };
  const setSchlagSelection = (selection: ReadonlySet<string>) => update((s) => ({ ...s, schlagSelection: selection }));
  const openKartei = (id: string) => update((s) => showSchlagKartei(s, id));
  const setBanner = (kind: 'ok' | 'err', text: string) => update((s) => ({ ...s, banner: { kind, text } }));
  const clearBanner = () => update((s) => ({ ...s, banner: null }));

  const banner = shell.banner ? (
    <Banner kind={shell.banner.kind} text={shell.banner.text} onClose={clearBanner} />
  ) : null;

  // The bulk actions over the selected fields, in the heads of both field lists.
  const bulkActions = (
    <Suspense fallback={null}>
      <BulkSchlagActions
        selection={shell.schlagSelection}
        jahr={jahr}
        duengebedarfOpen={shell.bulkDuengebedarfOpen}
        massnahmeOpen={shell.bulkMassnahmeOpen}
        onOpen={(dialog) =>
          update((s) =>
            dialog === 'duengebedarf' ? { ...s, bulkDuengebedarfOpen: true } : { ...s, bulkMassnahmeOpen: true },
          )
        }
        onClose={(dialog) =>
          update((s) =>
            dialog === 'duengebedarf' ? { ...s, bulkDuengebedarfOpen: false } : { ...s, bulkMassnahmeOpen: false },
          )
        }
        onSaved={(text) => update((s) => afterBulkSave(s, text))}
      />
    </Suspense>
  );

  let screen: ReactNode = null;
  switch (shell.view) {
    case 'einstellungen':
      screen = shell.editedBetriebId ? (
        <BetriebEditor
          betriebId={shell.editedBetriebId}
          onBack={() => leave((s) => ({ ...s, editedBetriebId: null }))}
        />
      ) : (
        <BetriebeList onEdit={(id) => update((s) => ({ ...s, editedBetriebId: id }))} />
      );
      break;
    case 'info':
      screen = <InfoView onBack={() => update((s) => switchView(s, 'dashboard'))} />;
      break;
    case 'dashboard':
      screen = (
        <DashboardPanel
          {...year}
          onOpenSchlagKartei={(id) => update((s) => openSchlagKartei(s, id))}
          onOpenComplianceFilter={(filter) => update((s) => openComplianceFilter(s, filter))}
          onOpenFlaechenOhneSchlag={() => {
            update(openFlaechenOhneSchlag);
            parcels.dispatch({ type: 'openOhneSchlag' });
          }}
          onOpenBilanz={() => update((s) => switchView(s, 'bilanz'))}
          onOpenSchlagkarteiList={() => update((s) => switchView(s, 'schlagkartei'))}
        />
      );
      break;
    case 'flaechen':
      screen =
        shell.flaecheEditorTarget !== null ? (
          <FlaecheEditor
            flaecheId={shell.flaecheEditorTarget === 'new' ? null : shell.flaecheEditorTarget}
            jahr={jahr}
            onBack={() => leave((s) => ({ ...s, flaecheEditorTarget: null }))}
            onDone={() => update((s) => ({ ...s, flaecheEditorTarget: null }))}
          />
        ) : (
          <FlaechenList
            jahr={jahr}
            state={parcels.state}
            update={parcels.update}
            shell={parcels.shell}
            banner={banner}
            onEdit={(target) => update((s) => ({ ...s, flaecheEditorTarget: target }))}
          />
        );
      break;
    case 'schlaege':
      screen =
        shell.schlagEditorTarget !== null ? (
          // a fresh editor for each field: what was typed and drawn belongs to that field
          <SchlagEditor
            key={shell.schlagEditorTarget}
            schlagId={shell.schlagEditorTarget === 'new' ? null : shell.schlagEditorTarget}
            jahr={jahr}
            onBack={() => leave((s) => ({ ...s, schlagEditorTarget: null }))}
            onDone={() => update((s) => ({ ...s, schlagEditorTarget: null }))}
          />
        ) : (
          <SchlaegeList
            jahr={jahr}
            onYearChange={setYear}
            selection={shell.schlagSelection}
            onSelectionChange={setSchlagSelection}
            prefs={shell.listPrefs.schlaege}
            onPrefsChange={(prefs) => update((s) => ({ ...s, listPrefs: { ...s.listPrefs, schlaege: prefs } }))}
            banner={banner}
            bulkActions={bulkActions}
            onEdit={(target) => {
              // The editor's map shows the year's other fields: their outlines
              // travel while the editor is drawn, not after it.
              void client.prefetchQuery(queries.karte(jahr));
              update((s) => ({ ...s, schlagEditorTarget: target }));
            }}
            onOpenKartei={openKartei}
            onMessage={setBanner}
            onClearBanner={clearBanner}
          />
        );
      break;
    case 'vertragspartner':
      screen = <VertragspartnerList />;
      break;
    case 'tauschvereinbarungen':
      screen = <TauschvereinbarungenList />;
      break;
    case 'sync':
      screen = <SyncView />;
      break;
    case 'schlagkartei':
      // The card reads its own year; it waits for nothing of the shell's.
      if (shell.selectedSchlagId) {
        screen = (
          <SchlagkarteiDetailScreen
            schlagId={shell.selectedSchlagId}
            onBack={() => leave((s) => ({ ...s, selectedSchlagId: null }))}
            {...year}
          />
        );
      } else {
        screen = (
          <SchlagkarteiList
            jahr={jahr}
            selection={shell.schlagSelection}
            onSelectionChange={setSchlagSelection}
            complianceFilter={shell.complianceFilter}
            onClearFilter={() => update((s) => ({ ...s, complianceFilter: null }))}
            prefs={shell.listPrefs.schlagkartei}
            onPrefsChange={(prefs) => update((s) => ({ ...s, listPrefs: { ...s.listPrefs, schlagkartei: prefs } }))}
            onOpenKartei={openKartei}
            onMessage={setBanner}
            yearControls={<YearControls {...year} />}
            bulkActions={bulkActions}
            banner={banner}
            onOpenBilanz={() => update((s) => switchView(s, 'bilanz'))}
          />
        );
      }
      break;
    case 'anbauplanung':
      screen = <AnbauplanungScreen {...year} />;
      break;
    case 'bilanz':
      screen = (
        <NaehrstoffbilanzView
          {...year}
          onBack={() => update((s) => switchView(s, 'schlagkartei'))}
          onOpenKartei={openKartei}
        />
      );
      break;
  }

  // A screen whose code is still loading shows nothing for that moment.
  return <Suspense fallback={null}>{screen}</Suspense>;
}
