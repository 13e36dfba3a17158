// The reads of the command module as queries: one key and one load per read
// (`queryOptions`), so every screen that shows a read asks for it the same
// way and a write can name what it made stale. What belongs to a harvest
// year starts with `['jahr', jahr]`, what belongs to the parcels with
// `['flaechen']`, so one invalidation refreshes all of it.

import { queryOptions, type QueryKey } from '@tanstack/react-query';
import {
  getAnbauplan,
  getBetrieb,
  getBetriebById,
  getFarmOperationsCockpit,
  getFlaeche,
  getKarte,
  getLanPairingStatus,
  getNaehrstoffbilanz,
  getPostUpdateChangelog,
  getSchlag,
  getSchlagKartei,
  getSyncInfo,
  getTauschvereinbarung,
  listBetriebe,
  listFlaechen,
  listGeschlosseneErntejahre,
  listNutzungsverhaeltnisse,
  listSchlaege,
  listSyncDevices,
  listTauschvereinbarungen,
  listVertragsdokumente,
  listVertragspartner,
} from './commands';
import { getAppVersion } from './shell';
import type {
  Betrieb,
  FarmOperationsCockpit,
  FlaecheListItem,
  LanPairingStatus,
  Naehrstoffbilanz,
  SchlagListItem,
} from './types';

export const queryKeys = {
  betrieb: ['betrieb'] as const,
  betriebe: ['betriebe'] as const,
  betriebById: (id: string) => ['betriebe', id] as const,
  /** everything of one harvest year */
  jahr: (jahr: number) => ['jahr', jahr] as const,
  /** everything of every harvest year */
  jahre: ['jahr'] as const,
  schlaege: (jahr: number) => ['jahr', jahr, 'schlaege'] as const,
  bilanz: (jahr: number) => ['jahr', jahr, 'bilanz'] as const,
  cockpit: (jahr: number) => ['jahr', jahr, 'cockpit'] as const,
  anbauplan: (jahr: number) => ['jahr', jahr, 'anbauplan'] as const,
  karte: (jahr: number) => ['jahr', jahr, 'karte'] as const,
  closedYears: ['geschlosseneJahre'] as const,
  flaechen: ['flaechen'] as const,
  flaeche: (id: string) => ['flaechen', id] as const,
  nutzungsverhaeltnisse: (flaecheId: string) => ['flaechen', flaecheId, 'nutzung'] as const,
  schlag: (id: string) => ['schlag', id] as const,
  schlagAll: ['schlag'] as const,
  kartei: (schlagId: string, jahr: number) => ['kartei', schlagId, jahr] as const,
  vertragspartner: ['vertragspartner'] as const,
  vertragsdokumente: (partnerId: string) => ['vertragspartner', partnerId, 'dokumente'] as const,
  tauschvereinbarungen: ['tausch'] as const,
  tauschvereinbarung: (id: string) => ['tausch', id] as const,
  syncInfo: ['syncInfo'] as const,
  syncDevices: ['syncDevices'] as const,
  /** the LAN pairing this window started, while it is followed */
  lanPairing: ['lanPairing'] as const,
  appVersion: ['appVersion'] as const,
  postUpdateChangelog: ['postUpdateChangelog'] as const,
};

// The shared lists may come back as something other than a list (a farm
// without data answers null); the screens always see a list or a record.
const asList = <T,>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
const asRecord = <T,>(value: unknown): T | null =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as T) : null;

export const queries = {
  betrieb: () => queryOptions({ queryKey: queryKeys.betrieb, queryFn: async () => asRecord<Betrieb>(await getBetrieb()) }),
  betriebe: () => queryOptions({ queryKey: queryKeys.betriebe, queryFn: async () => asList<Betrieb>(await listBetriebe()) }),
  betriebById: (id: string) => queryOptions({ queryKey: queryKeys.betriebById(id), queryFn: () => getBetriebById(id) }),
  schlaege: (jahr: number) =>
    queryOptions({ queryKey: queryKeys.schlaege(jahr), queryFn: async () => asList<SchlagListItem>(await listSchlaege(jahr)) }),
  bilanz: (jahr: number) =>
    queryOptions({
      queryKey: queryKeys.bilanz(jahr),
      queryFn: async () => asRecord<Naehrstoffbilanz>(await getNaehrstoffbilanz(jahr)),
    }),
  cockpit: (jahr: number) =>
    queryOptions({
      queryKey: queryKeys.cockpit(jahr),
      queryFn: async () => asRecord<FarmOperationsCockpit>(await getFarmOperationsCockpit(jahr)),
    }),
  anbauplan: (jahr: number) => queryOptions({ queryKey: queryKeys.anbauplan(jahr), queryFn: () => getAnbauplan(jahr) }),
  karte: (jahr: number) => queryOptions({ queryKey: queryKeys.karte(jahr), queryFn: () => getKarte(jahr) }),
  closedYears: () =>
    queryOptions({ queryKey: queryKeys.closedYears, queryFn: async () => asList<number>(await listGeschlosseneErntejahre()) }),
  flaechen: () =>
    queryOptions({ queryKey: queryKeys.flaechen, queryFn: async () => asList<FlaecheListItem>(await listFlaechen()) }),
  flaeche: (id: string) => queryOptions({ queryKey: queryKeys.flaeche(id), queryFn: () => getFlaeche(id) }),
  nutzungsverhaeltnisse: (flaecheId: string) =>
    queryOptions({ queryKey: queryKeys.nutzungsverhaeltnisse(flaecheId), queryFn: () => listNutzungsverhaeltnisse(flaecheId) }),
  schlag: (id: string) => queryOptions({ queryKey: queryKeys.schlag(id), queryFn: () => getSchlag(id) }),
  kartei: (schlagId: string, jahr: number) =>
    queryOptions({ queryKey: queryKeys.kartei(schlagId, jahr), queryFn: () => getSchlagKartei(schlagId, jahr) }),
  vertragspartner: () => queryOptions({ queryKey: queryKeys.vertragspartner, queryFn: () => listVertragspartner() }),
  vertragsdokumente: (partnerId: string) =>
    queryOptions({ queryKey: queryKeys.vertragsdokumente(partnerId), queryFn: () => listVertragsdokumente(partnerId) }),
  tauschvereinbarungen: () =>
    queryOptions({ queryKey: queryKeys.tauschvereinbarungen, queryFn: () => listTauschvereinbarungen() }),
  tauschvereinbarung: (id: string) =>
    queryOptions({ queryKey: queryKeys.tauschvereinbarung(id), queryFn: () => getTauschvereinbarung(id) }),
  syncInfo: () => queryOptions({ queryKey: queryKeys.syncInfo, queryFn: () => getSyncInfo() }),
  syncDevices: () => queryOptions({ queryKey: queryKeys.syncDevices, queryFn: () => listSyncDevices() }),
  lanPairing: () =>
    queryOptions<LanPairingStatus | null>({ queryKey: queryKeys.lanPairing, queryFn: () => getLanPairingStatus() }),
  appVersion: () => queryOptions({ queryKey: queryKeys.appVersion, queryFn: () => getAppVersion() }),
  /** the notes of an update installed since the last start, for the running version */
  postUpdateChangelog: () =>
    queryOptions({
      queryKey: queryKeys.postUpdateChangelog,
      queryFn: async () => getPostUpdateChangelog(await getAppVersion()),
    }),
};

/** What a change of parcels or fields can make stale: the lists, the year's figures, the farm's area. */
export const registerKeys = [queryKeys.flaechen, queryKeys.jahre, queryKeys.betrieb, queryKeys.schlagAll];

// Reads of the program itself, not of the farm's records: a sync changes none of them.
const PROGRAM_READS: ReadonlySet<unknown> = new Set([queryKeys.lanPairing[0], queryKeys.appVersion[0], queryKeys.postUpdateChangelog[0]]);

/** Whether a read shows records of the farm, which a sync may have changed anywhere. */
export const isRecordRead = (key: QueryKey): boolean => !PROGRAM_READS.has(key[0]);
