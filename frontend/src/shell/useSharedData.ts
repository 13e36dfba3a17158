// The data sets that every screen shares (the active farm, the year's fields
// and balance, the parcels, the closed years) and their reloads. App owns the
// hook; the screens get the data and the reloads through ContentViews.
// Only the newest load may store its answers: a year switched twice quickly
// must not end up showing the first year's data.

import { useCallback, useRef, useState, type Dispatch, type SetStateAction } from 'react';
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
import { withoutVanishedSchlag, type ShellState } from './state';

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

/**
 * The shared data of harvest year `jahr`. A reload that no longer holds the
 * opened field closes it in the shell's state (`setShell`).
 */
export function useSharedData(jahr: number, setShell: Dispatch<SetStateAction<ShellState>>) {
  const [data, setData] = useState<SharedData>(NO_DATA);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const allLoads = useRef(0);
  const yearLoads = useRef(0);

  /** Everything, with the loading note while it runs. */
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
  }, [jahr, setShell]);

  /** The year's fields, balance and cockpit, in the background. */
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
  }, [jahr, setShell]);

  // A failure here is left to the caller (and so to the global error log).
  const reloadClosedYears = useCallback(async () => {
    const years = await listGeschlosseneErntejahre();
    setData((d) => ({ ...d, closedYears: asList<number>(years) }));
  }, []);

  const setBetrieb = useCallback((betrieb: Betrieb) => setData((d) => ({ ...d, betrieb })), []);
  const clearLoadError = useCallback(() => setLoadError(null), []);

  return { data, loading, loadError, clearLoadError, setBetrieb, reloadAll, reloadYearData, reloadClosedYears };
}
