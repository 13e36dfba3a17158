import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { ContentViews } from './ContentViews';
import { AppLayout } from './layout/AppLayout';
import { initialShellState, navigate as navigateState, type ShellState } from './state';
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
  const [shell, setShell] = useState<ShellState>(() => initialShellState(CURRENT_YEAR));
  const { jahr, selectedSchlagId } = shell;
  const { data, loading, loadError, clearLoadError, setBetrieb, reloadAll, reloadYearData, reloadClosedYears } =
    useSharedData(jahr, setShell);

  useEffect(() => {
    void reloadAll();
  }, [reloadAll, selectedSchlagId]);

  const onNavigate = useCallback((view: ViewId) => setShell((s) => navigateState(s, view)), []);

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
    <AppLayout view={shell.view} onNavigate={onNavigate} betrieb={data.betrieb}>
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
