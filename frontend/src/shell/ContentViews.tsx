// The screen of the current view, and what the shell hands each screen.

import { Suspense, useEffect, useMemo, type Dispatch, type ReactNode, type SetStateAction } from 'react';
import { bulkButtons, selectedInListOrder } from '../recordbook/list/listLogic';
import { DashboardPanel } from '../register/DashboardPanel';
import { Banner } from '../shared/Banner';
import { JahrSelector } from '../shared/JahrSelector';
import { PageHeader } from '../shared/PageHeader';
import { linkButtonClass, primaryButtonClass } from '../shared/styles';
import { useDiscardGuard } from '../shared/unsaved';
import { CURRENT_YEAR } from '../shared/year';
import { areaFigures } from '../register/overview/areaFigures';
import {
  AnbauplanungView,
  BetriebEditor,
  BetriebeList,
  ErntejahrToggle,
  FlaecheEditor,
  FlaechenList,
  InfoView,
  NaehrstoffbilanzCard,
  NaehrstoffbilanzView,
  SammelDuengebedarfDialog,
  SammelMassnahmeDialog,
  SchlaegeList,
  SchlagEditor,
  SchlagkarteiDetail,
  SchlagkarteiList,
  SyncView,
  TauschvereinbarungenList,
  VertragspartnerList,
  preloadScreens,
} from './screens';
import {
  openComplianceFilter,
  openFlaechenOhneSchlag,
  openSchlagKartei,
  showSchlagKartei,
  switchView,
  type ShellState,
} from './state';
import type { SharedData } from './useSharedData';

interface ContentViewsProps {
  shell: ShellState;
  setShell: Dispatch<SetStateAction<ShellState>>;
  data: SharedData;
}

export function ContentViews({ shell, setShell, data }: ContentViewsProps) {
  const { jahr } = shell;
  const closedYears = useMemo(() => new Set(data.closedYears), [data.closedYears]);
  const jahrGeschlossen = closedYears.has(jahr);
  const selectedSchlaege = useMemo(
    () => selectedInListOrder(data.schlaege, shell.schlagSelection),
    [data.schlaege, shell.schlagSelection],
  );
  const bulk = bulkButtons(selectedSchlaege.length, jahrGeschlossen);
  const areas = useMemo(() => areaFigures(data.flaechen, data.schlaege), [data.flaechen, data.schlaege]);
  // The other screens' code follows once the first screen stands.
  useEffect(() => {
    const timer = window.setTimeout(preloadScreens, 0);
    return () => window.clearTimeout(timer);
  }, []);
  const update = (change: (s: ShellState) => ShellState) => setShell(change);
  // Another year, a back link or a closed editor replaces the screen with its forms: ask first when they hold typed input.
  const guardDiscard = useDiscardGuard();
  const leave = (change: (s: ShellState) => ShellState) => guardDiscard(() => update(change));
  const setYear = (next: number) => {
    if (next !== jahr) leave((s) => ({ ...s, jahr: next }));
  };
  const setBanner = (kind: 'ok' | 'err', text: string) => update((s) => ({ ...s, banner: { kind, text } }));
  const setSchlagSelection = (selection: ReadonlySet<string>) =>
    update((s) => ({ ...s, schlagSelection: selection }));

  const banner = shell.banner ? (
    <Banner kind={shell.banner.kind} text={shell.banner.text} onClose={() => update((s) => ({ ...s, banner: null }))} />
  ) : null;

  const jahrSelector = (
    <JahrSelector jahr={jahr} currentYear={CURRENT_YEAR} onChange={setYear} closedYears={closedYears} />
  );
  const erntejahrToggle = (
    <ErntejahrToggle jahr={jahr} geschlossen={jahrGeschlossen} />
  );

  const bulkActions = (
    <>
      {bulk.duengebedarf ? (
        <button
          type="button"
          className={primaryButtonClass}
          onClick={() => update((s) => ({ ...s, bulkDuengebedarfOpen: true }))}
          data-testid="bulk-duengebedarf-open"
        >
          Düngebedarf ermitteln ({selectedSchlaege.length})
        </button>
      ) : null}
      {bulk.massnahme ? (
        <button
          type="button"
          className={primaryButtonClass}
          onClick={() => update((s) => ({ ...s, bulkMassnahmeOpen: true }))}
          data-testid="bulk-massnahme-open"
        >
          Maßnahme buchen ({selectedSchlaege.length})
        </button>
      ) : null}
    </>
  );

  // After either dialog succeeds both close, the selection is cleared and its text is shown.
  const afterBulkSave = (text: string) => {
    update((s) => ({
      ...s,
      bulkDuengebedarfOpen: false,
      bulkMassnahmeOpen: false,
      schlagSelection: new Set(),
      banner: { kind: 'ok', text },
    }));
  };

  let screen: ReactNode = null;
  switch (shell.view) {
    case 'einstellungen':
      screen = shell.editedBetriebId ? (
        <BetriebEditor
          betriebId={shell.editedBetriebId}
          onBack={() => update((s) => ({ ...s, editedBetriebId: null }))}
        />
      ) : (
        <BetriebeList
          onEdit={(id) => update((s) => ({ ...s, editedBetriebId: id }))}
        />
      );
      break;
    case 'info':
      screen = <InfoView onBack={() => update((s) => switchView(s, 'dashboard'))} />;
      break;
    case 'dashboard':
      if (data.betrieb && data.bilanz && data.cockpit) {
        screen = (
          <DashboardPanel
            jahr={jahr}
            currentYear={CURRENT_YEAR}
            closedYears={closedYears}
            onYearChange={setYear}
            cockpit={data.cockpit}
            bilanz={data.bilanz}
            areas={areas}
            onOpenSchlagKartei={(id) => update((s) => openSchlagKartei(s, id))}
            onOpenComplianceFilter={(filter) => update((s) => openComplianceFilter(s, filter))}
            onOpenFlaechenOhneSchlag={() => update(openFlaechenOhneSchlag)}
            onOpenBilanz={() => update((s) => switchView(s, 'bilanz'))}
            onOpenSchlagkarteiList={() => update((s) => switchView(s, 'schlagkartei'))}
          />
        );
      }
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
            flaechen={data.flaechen}
            jahr={jahr}
            state={shell}
            update={update}
            banner={banner}
            onEdit={(target) => update((s) => ({ ...s, flaecheEditorTarget: target }))}
          />
        );
      break;
    case 'schlaege':
      screen =
        shell.schlagEditorTarget !== null ? (
          <SchlagEditor
            schlagId={shell.schlagEditorTarget === 'new' ? null : shell.schlagEditorTarget}
            jahr={jahr}
            onBack={() => leave((s) => ({ ...s, schlagEditorTarget: null }))}
            onDone={() => update((s) => ({ ...s, schlagEditorTarget: null }))}
          />
        ) : (
          <SchlaegeList
            schlaege={data.schlaege}
            jahr={jahr}
            closedYears={closedYears}
            onYearChange={setYear}
            selection={shell.schlagSelection}
            onSelectionChange={setSchlagSelection}
            prefs={shell.listPrefs.schlaege}
            onPrefsChange={(prefs) => update((s) => ({ ...s, listPrefs: { ...s.listPrefs, schlaege: prefs } }))}
            banner={banner}
            bulkActions={bulkActions}
            onEdit={(target) => update((s) => ({ ...s, schlagEditorTarget: target }))}
            onOpenKartei={(id) => update((s) => showSchlagKartei(s, id))}
            onMessage={setBanner}
            onClearBanner={() => update((s) => ({ ...s, banner: null }))}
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
      if (data.bilanz && shell.selectedSchlagId) {
        screen = (
          <div className="flex flex-col gap-4" data-testid="view-schlagkartei-detail">
            <button
              type="button"
              className={`${linkButtonClass} self-start`}
              onClick={() => leave((s) => ({ ...s, selectedSchlagId: null }))}
            >
              ← Schlagkartei
            </button>
            <div className="flex flex-wrap items-center gap-3">
              {jahrSelector}
              {erntejahrToggle}
            </div>
            <SchlagkarteiDetail
              schlagId={shell.selectedSchlagId}
              jahr={jahr}
              erntejahrGeschlossen={jahrGeschlossen}
            />
          </div>
        );
      } else if (data.bilanz) {
        screen = (
          <SchlagkarteiList
            schlaege={data.schlaege}
            flaechen={data.flaechen}
            jahr={jahr}
            selection={shell.schlagSelection}
            onSelectionChange={setSchlagSelection}
            complianceFilter={shell.complianceFilter}
            onClearFilter={() => update((s) => ({ ...s, complianceFilter: null }))}
            prefs={shell.listPrefs.schlagkartei}
            onPrefsChange={(prefs) =>
              update((s) => ({ ...s, listPrefs: { ...s.listPrefs, schlagkartei: prefs } }))
            }
            onOpenKartei={(id) => update((s) => showSchlagKartei(s, id))}
            onMessage={setBanner}
            yearControls={
              <>
                {jahrSelector}
                {erntejahrToggle}
              </>
            }
            bulkActions={bulkActions}
            banner={banner}
            bilanzCard={
              <NaehrstoffbilanzCard
                bilanz={data.bilanz}
                compact
                onDetail={() => update((s) => switchView(s, 'bilanz'))}
              />
            }
          />
        );
      }
      break;
    case 'anbauplanung':
      screen = (
        <div className="flex flex-col gap-4" data-testid="view-anbauplanung">
          <PageHeader
            title="Anbauplanung"
            subtitle="Fruchtfolge planen und GLÖZ 7 (Fruchtwechsel) prüfen"
            actions={jahrSelector}
          />
          <AnbauplanungView jahr={jahr} />
        </div>
      );
      break;
    case 'bilanz':
      if (data.bilanz) {
        screen = (
          <NaehrstoffbilanzView
            bilanz={data.bilanz}
            jahr={jahr}
            currentYear={CURRENT_YEAR}
            closedYears={closedYears}
            onYearChange={setYear}
            onBack={() => update((s) => switchView(s, 'schlagkartei'))}
            onOpenKartei={(id) => update((s) => showSchlagKartei(s, id))}
          />
        );
      }
      break;
  }

  // A screen whose code is still loading shows nothing for that moment; a
  // dialog loading its code leaves the screen under it standing.
  return (
    <>
      <Suspense fallback={null}>{screen}</Suspense>
      <Suspense fallback={null}>
        {shell.bulkDuengebedarfOpen && bulk.duengebedarf ? (
          <SammelDuengebedarfDialog
            schlaege={selectedSchlaege}
            jahr={jahr}
            onClose={() => update((s) => ({ ...s, bulkDuengebedarfOpen: false }))}
            onSaved={afterBulkSave}
          />
        ) : null}
        {shell.bulkMassnahmeOpen && bulk.massnahme ? (
          <SammelMassnahmeDialog
            schlaege={selectedSchlaege}
            jahr={jahr}
            onClose={() => update((s) => ({ ...s, bulkMassnahmeOpen: false }))}
            onSaved={afterBulkSave}
          />
        ) : null}
      </Suspense>
    </>
  );
}
