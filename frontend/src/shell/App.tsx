import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import {
  getBetrieb,
  getFarmOperationsCockpit,
  getNaehrstoffbilanz,
  listFlaechen,
  listGeschlosseneErntejahre,
  listSchlaege,
} from '../api/commands';
import { errorText } from '../api/bridge';
import type { Betrieb, FarmOperationsCockpit, FlaecheListItem, Naehrstoffbilanz, SchlagListItem } from '../api/types';
import { ContentViews } from './ContentViews';
import { AppLayout } from './layout/AppLayout';
import { initialShellState, navigate as navigateState, withoutVanishedSchlag, type ShellState } from './state';
import type { ViewId } from './views';
import { Banner } from '../shared/Banner';
import { CURRENT_YEAR } from '../shared/year';
import { BugReportListener } from './bugreport/BugReportListener';
import { CsvImportHelpListener, TauschvereinbarungHelpListener } from './help/HelpListeners';
import { PostUpdateChangelog } from './updater/PostUpdateChangelog';
import { UpdateBanner } from './updater/UpdateBanner';

/** The data sets that every screen shares, with their last successful load. */
export interface SharedData {
  betrieb: Betrieb | null;
  schlaege: SchlagListItem[];
  flaechen: FlaecheListItem[];
  bilanz: Naehrstoffbilanz | null;
  cockpit: FarmOperationsCockpit | null;
  closedYears: number[];
}

const NO_DATA: SharedData = {
  betrieb: null,
  schlaege: [],
  flaechen: [],
  bilanz: null,
  cockpit: null,
  closedYears: [],
};

const asList = <T,>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
const asRecord = <T,>(value: unknown): T | null =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as T) : null;

/** The desktop root: view, harvest year, active farm and the shared data sets. */
export function App() {
  const [shell, setShell] = useState<ShellState>(() => initialShellState(CURRENT_YEAR));
  const [data, setData] = useState<SharedData>(NO_DATA);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  // Only the newest load may store its answers: a year switched twice
  // quickly must not end up showing the first year's data.
  const allLoads = useRef(0);
  const yearLoads = useRef(0);
  const { jahr, selectedSchlagId } = shell;

  const reloadAll = useCallback(async () => {
    const load = ++allLoads.current;
    yearLoads.current++;
    setLoading(true);
    setLoadError(null);
    try {
      const [betrieb, schlaege, flaechen, bilanz, cockpit, closedYears] = await Promise.all([
        getBetrieb(),
        listSchlaege(jahr),
        listFlaechen(),
        getNaehrstoffbilanz(jahr),
        getFarmOperationsCockpit(jahr),
        listGeschlosseneErntejahre(),
      ]);
      if (load !== allLoads.current) return;
      const fields = asList<SchlagListItem>(schlaege);
      setData({
        betrieb: asRecord<Betrieb>(betrieb),
        schlaege: fields,
        flaechen: asList<FlaecheListItem>(flaechen),
        bilanz: asRecord<Naehrstoffbilanz>(bilanz),
        cockpit: asRecord<FarmOperationsCockpit>(cockpit),
        closedYears: asList<number>(closedYears),
      });
      setShell((s) => withoutVanishedSchlag(s, fields));
    } catch (reason) {
      if (load === allLoads.current) setLoadError(errorText(reason));
    } finally {
      if (load === allLoads.current) setLoading(false);
    }
  }, [jahr]);

  const reloadYearData = useCallback(async () => {
    const load = ++yearLoads.current;
    try {
      const [schlaege, bilanz, cockpit] = await Promise.all([
        listSchlaege(jahr),
        getNaehrstoffbilanz(jahr),
        getFarmOperationsCockpit(jahr),
      ]);
      if (load !== yearLoads.current) return;
      const fields = asList<SchlagListItem>(schlaege);
      setData((d) => ({
        ...d,
        schlaege: fields,
        bilanz: asRecord<Naehrstoffbilanz>(bilanz),
        cockpit: asRecord<FarmOperationsCockpit>(cockpit),
      }));
      setShell((s) => withoutVanishedSchlag(s, fields));
    } catch (reason) {
      if (load === yearLoads.current) setLoadError(errorText(reason));
    }
  }, [jahr]);

  // A failure here is left to the caller (and so to the global error log).
  const reloadClosedYears = useCallback(async () => {
    const years = await listGeschlosseneErntejahre();
    setData((d) => ({ ...d, closedYears: asList<number>(years) }));
  }, []);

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
        setBetrieb={(betrieb) => setData((d) => ({ ...d, betrieb }))}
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
        <Banner kind="err" text={loadError} onClose={() => setLoadError(null)} testId="load-error" />
      ) : null}
      {content}
    </AppLayout>
  );
}
