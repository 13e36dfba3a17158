import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { UnsavedInputProvider } from '../shared/UnsavedInputProvider';
import { useDiscardGuard } from '../shared/unsaved';
import { ContentViews } from './ContentViews';
import { AppLayout } from './layout/AppLayout';
import { initialShellState, navigate as navigateState, screenKey, type ShellState } from './state';
import { useSharedData } from './useSharedData';
import type { ViewId } from './views';
import { Banner } from '../shared/Banner';
import { CURRENT_YEAR } from '../shared/year';
import { BugReportListener } from './bugreport/BugReportListener';
import { CsvImportHelpListener, TauschvereinbarungHelpListener } from './help/HelpListeners';
import { PostUpdateChangelog } from './updater/PostUpdateChangelog';
import { UpdateBanner } from './updater/UpdateBanner';

/** The desktop root: view, harvest year, active farm and the shared data sets. */
export function App() {
  return (
    <UnsavedInputProvider>
      <DesktopShell />
    </UnsavedInputProvider>
  );
}

function DesktopShell() {
  const [shell, setShell] = useState<ShellState>(() => initialShellState(CURRENT_YEAR));
  // Counts the sidebar's navigations: each one shows its screen from the top.
  const [navigations, setNavigations] = useState(0);
  const guardDiscard = useDiscardGuard();
  const { jahr, selectedSchlagId } = shell;
  const { data, loading, loadError, clearLoadError, setBetrieb, reloadAll, reloadYearData, reloadClosedYears } =
    useSharedData(jahr, setShell);

  useEffect(() => {
    void reloadAll();
  }, [reloadAll, selectedSchlagId]);

  // The sidebar asks before it replaces a screen that holds typed input.
  const onNavigate = useCallback(
    (view: ViewId) => {
      const go = () => {
        setShell((s) => navigateState(s, view));
        setNavigations((n) => n + 1);
      };
      if (screenKey(navigateState(shell, view)) === screenKey(shell)) go();
      else guardDiscard(go);
    },
    [shell, guardDiscard],
  );

  let content: ReactNode = null;
  if (!loading) {
    content = (
      <ContentViews
        shell={shell}
        setShell={setShell}
        data={data}
        setBetrieb={setBetrieb}
        reloadAll={reloadAll}
        reloadYearData={reloadYearData}
        reloadClosedYears={reloadClosedYears}
      />
    );
  }

  return (
    <AppLayout
      view={shell.view}
      onNavigate={onNavigate}
      betrieb={data.betrieb}
      scrollKey={`${navigations}|${screenKey(shell)}`}
    >
      <PostUpdateChangelog />
      <UpdateBanner />
      <BugReportListener />
      <CsvImportHelpListener />
      <TauschvereinbarungHelpListener />
      {loading ? (
        <p className="text-sm text-gray-500" data-testid="loading">
          Lade lokale Daten …
        </p>
      ) : null}
      {loadError ? (
        <Banner kind="err" text={loadError} onClose={clearLoadError} testId="load-error" />
      ) : null}
      {content}
    </AppLayout>
  );
}
