import { QueryClientProvider, useQuery } from '@tanstack/react-query';
import { queries } from '../api/queries';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { createQueryClient } from '../shared/query';
import { UnsavedInputProvider } from '../shared/UnsavedInputProvider';
import { ScreenFocusProvider } from '../shared/screenFocus';
import { useDiscardGuard } from '../shared/unsaved';
import { ContentViews } from './ContentViews';
import { preloadScreens } from './screens/loaders';
import { AppLayout } from './layout/AppLayout';
import {
  initialShellState,
  navigate as navigateState,
  screenKey,
  withoutVanishedSchlag,
  type ShellState,
} from './state';
import { useParcelScreens } from '../register/flaechen/useParcelScreens';
import { useSharedData } from './useSharedData';
import { useYearSets } from '../shared/yearReads';
import { useFollowLanPairing } from '../sync/lanPairing';
import type { ViewId } from './views';
import { Banner } from '../shared/Banner';
import { CURRENT_YEAR } from '../shared/year';
import { BugReportListener } from './bugreport/BugReportListener';
import { CsvImportHelpListener, TauschvereinbarungHelpListener } from './help/HelpListeners';
import { PostUpdateChangelog } from './updater/PostUpdateChangelog';
import { UpdateBanner } from './updater/UpdateBanner';
import { WindowCloseListener } from './window/WindowCloseListener';

// How long after the first screen's frame the other screens' code is loaded.
const PRELOAD_AFTER_FIRST_FRAME_MS = 1000;
// How long the start draws nothing while its data is on the way: the
// window then paints the shell once with the dashboard in it, rather than
// first the shell with the wait and then everything again.
const START_QUIET_MS = 600;

/** The desktop root: view, harvest year, active farm and the shared data sets. */
export function App() {
  const [client] = useState(createQueryClient);
  return (
    <QueryClientProvider client={client}>
      <UnsavedInputProvider>
        <ScreenFocusProvider>
          <DesktopShell />
        </ScreenFocusProvider>
      </UnsavedInputProvider>
    </QueryClientProvider>
  );
}

function DesktopShell() {
  const [shell, setShell] = useState<ShellState>(() => initialShellState(CURRENT_YEAR));
  // Counts the sidebar's navigations: each one shows its screen from the top.
  const [navigations, setNavigations] = useState(0);
  const guardDiscard = useDiscardGuard();
  const parcels = useParcelScreens(shell, setShell);
  const { dispatch: dispatchParcels } = parcels;
  const { loading, loadError, clearLoadError } = useSharedData(shell.jahr);
  const betrieb = useQuery(queries.betrieb()).data ?? null;
  const loadedSchlaege = useQuery(queries.schlaege(shell.jahr)).data;
  const yearLoading = useYearSets(shell.jahr).loading;
  const [quietOver, setQuietOver] = useState(false);
  useEffect(() => {
    const timer = window.setTimeout(() => setQuietOver(true), START_QUIET_MS);
    return () => window.clearTimeout(timer);
  }, []);
  // Once anything has been drawn, the shell stays.
  const drawnOnce = useRef(false);
  const quiet = !drawnOnce.current && !quietOver && (loading || yearLoading);
  if (!quiet) drawnOnce.current = true;
  // A pairing started on the Synchronisation screen is followed on every screen.
  useFollowLanPairing();

  // The other screens' code follows once the first screen is on the
  // screen: fetching and compiling it sooner holds up that very frame. The
  // page's frame is done when a task queued from its animation frame runs,
  // but the window's compositor rasterises and shows it only after that, on
  // the same processors: the code waits a while longer. A view opened before
  // then loads its screen itself.
  useEffect(() => {
    if (loading) return;
    let timer = 0;
    const frame = window.requestAnimationFrame(() => {
      timer = window.setTimeout(() => {
        document.documentElement.removeAttribute('data-starting');
        preloadScreens();
      }, PRELOAD_AFTER_FIRST_FRAME_MS);
    });
    return () => {
      window.cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [loading]);

  // A load that no longer holds the opened field closes it.
  useEffect(() => {
    if (loadedSchlaege) setShell((s) => withoutVanishedSchlag(s, loadedSchlaege));
  }, [loadedSchlaege]);

  // The sidebar asks before it replaces a screen that holds typed input.
  const onNavigate = useCallback(
    (view: ViewId) => {
      const go = () => {
        setShell((s) => navigateState(s, view));
        dispatchParcels({ type: 'navigate', view });
        setNavigations((n) => n + 1);
      };
      if (screenKey(navigateState(shell, view)) === screenKey(shell)) go();
      else guardDiscard(go);
    },
    [shell, guardDiscard, dispatchParcels],
  );

  if (quiet) return null;

  let content: ReactNode = null;
  if (!loading) {
    content = <ContentViews shell={shell} setShell={setShell} parcels={parcels} />;
  }

  return (
    <AppLayout
      view={shell.view}
      onNavigate={onNavigate}
      betrieb={betrieb}
      scrollKey={`${navigations}|${screenKey(shell)}`}
    >
      <PostUpdateChangelog />
      <UpdateBanner />
      <BugReportListener />
      <CsvImportHelpListener />
      <TauschvereinbarungHelpListener />
      <WindowCloseListener />
      {loading ? (
        <p className="text-sm text-gray-600" data-testid="loading">
          Lade lokale Daten …
        </p>
      ) : null}
      {loadError ? <Banner kind="err" text={loadError} onClose={clearLoadError} testId="load-error" /> : null}
      {content}
    </AppLayout>
  );
}
