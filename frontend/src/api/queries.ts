// The reads of the command module as queries: one key and one load per read
// (`queryOptions`), so every screen that shows a read asks for it the same
// way and a write can name what it made stale (api/mutations.ts).
//
// The keys come from one factory per area, each key built from its parent:
// invalidating a key reaches every read below it. What belongs to a harvest
// year lies below `keys.jahre.jahr(jahr)` (the record card of a field too),
// what belongs to the parcels below `keys.flaechen.all`; the reads of the
// program itself (version, notes, pairing, problem report) lie below
// `keys.programm.all`, apart from the farm's records, and the checks of input
// still being typed below `keys.pruefung.all`, each keyed by its input.

import { keepPreviousData, queryOptions, skipToken, type QueryKey } from '@tanstack/react-query';
import {
  getAnbauplan,
  getBetrieb,
  getBetriebById,
  getFarmOperationsCockpit,
  getFlaeche,
  getFlaechenKennzahlen,
  getKarte,
  getLanPairingStatus,
  getMobileHome,
  getNaehrstoffbilanz,
  getPostUpdateChangelog,
  getSchlag,
  getSchlagKartei,
  getSyncInfo,
  getTauschvereinbarung,
  listBetriebe,
  listDeletedFlaechen,
  listFlaechen,
  listGeschlosseneErntejahre,
  listNutzungsverhaeltnisse,
  listPlausibilitaetsProbleme,
  listSchlaege,
  listSyncDevices,
  listTauschvereinbarungen,
  listVertragsdokumente,
  listVertragspartner,
  prepareBugReport,
  previewDuengungBookingCmd,
} from './commands';
import { getAppVersion } from './shell';
import type {
  Betrieb,
  FarmOperationsCockpit,
  FlaecheListItem,
  FlaechenKennzahlen,
  LanPairingStatus,
  Naehrstoffbilanz,
  PlausibilitaetsProblem,
  PreviewDuengungBookingInput,
  SchlagListItem,
} from './types';

const betriebe = {
  all: ['betriebe'] as const,
  /** the active farm */
  aktiv: () => [...betriebe.all, 'aktiv'] as const,
  liste: () => [...betriebe.all, 'liste'] as const,
  einer: (id: string) => [...betriebe.all, 'einzeln', id] as const,
};

const jahre = {
  /** everything of every harvest year */
  all: ['jahr'] as const,
  geschlossen: () => [...jahre.all, 'geschlossen'] as const,
  /** the measures whose recorded area no longer fits their field, over all years */
  plausibilitaet: () => [...jahre.all, 'plausibilitaet'] as const,
  /** everything of one harvest year */
  jahr: (jahr: number) => [...jahre.all, jahr] as const,
  schlaege: (jahr: number) => [...jahre.jahr(jahr), 'schlaege'] as const,
  bilanz: (jahr: number) => [...jahre.jahr(jahr), 'bilanz'] as const,
  cockpit: (jahr: number) => [...jahre.jahr(jahr), 'cockpit'] as const,
  anbauplan: (jahr: number) => [...jahre.jahr(jahr), 'anbauplan'] as const,
  karte: (jahr: number) => [...jahre.jahr(jahr), 'karte'] as const,
  /** the record card of one field in the year */
  kartei: (jahr: number, schlagId: string) => [...jahre.jahr(jahr), 'kartei', schlagId] as const,
  /** the phone's start screen: the farm and the year's fields */
  mobil: (jahr: number) => [...jahre.jahr(jahr), 'mobil'] as const,
};

const flaechen = {
  all: ['flaechen'] as const,
  liste: () => [...flaechen.all, 'liste'] as const,
  /** the area figures of the live parcels (count, sums) */
  kennzahlen: () => [...flaechen.all, 'kennzahlen'] as const,
  papierkorb: () => [...flaechen.all, 'papierkorb'] as const,
  eine: (id: string) => [...flaechen.all, 'einzeln', id] as const,
  nutzung: (id: string) => [...flaechen.eine(id), 'nutzung'] as const,
};

/** A field's own record (name, outline, parcels); what it holds per year lies below the year. */
const schlag = {
  all: ['schlag'] as const,
  einer: (id: string) => [...schlag.all, id] as const,
};

const vertragspartner = {
  all: ['vertragspartner'] as const,
  liste: () => [...vertragspartner.all, 'liste'] as const,
  dokumente: (partnerId: string) => [...vertragspartner.all, 'dokumente', partnerId] as const,
};

const tausch = {
  all: ['tausch'] as const,
  liste: () => [...tausch.all, 'liste'] as const,
  eine: (id: string) => [...tausch.all, 'einzeln', id] as const,
};

const sync = {
  all: ['sync'] as const,
  info: () => [...sync.all, 'info'] as const,
  geraete: () => [...sync.all, 'geraete'] as const,
};

/** The program's own reads: a sync or another farm changes none of them. */
const programm = {
  all: ['programm'] as const,
  version: () => [...programm.all, 'version'] as const,
  changelog: () => [...programm.all, 'changelog'] as const,
  /** the LAN pairing this window started, while it is followed */
  lanPairing: () => [...programm.all, 'lanPairing'] as const,
  /** the problem report's mail as it would be sent with `description` */
  problembericht: (description: string | null) => [...programm.all, 'problembericht', description] as const,
};

/**
 * The checks of input still being typed: the answer follows from the input
 * alone, which is the key, so an answer for an older input is never shown
 * for a newer one.
 */
const pruefung = {
  all: ['pruefung'] as const,
  /** what a fertilising being entered does to its field's balance */
  duengung: (input: PreviewDuengungBookingInput | null) => [...pruefung.all, 'duengung', input] as const,
};

export const keys = { betriebe, jahre, flaechen, schlag, vertragspartner, tausch, sync, programm, pruefung };

// The shared lists may come back as something other than a list (a farm
// without data answers null); the screens always see a list or a record.
const asList = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
const asRecord = <T>(value: unknown): T | null =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as T) : null;

// The reads the start-up gate holds for as long as the window is open (the
// active farm, the parcels, the closed years and the chosen year's sets):
// nothing but a write changes them, and every write invalidates what it
// makes stale (a sync all of them), so a screen that shows one finds it
// loaded and does not ask again as it opens. Asking again would, right at
// the start, fetch and draw the first screen's data twice.
const HELD = { staleTime: Number.POSITIVE_INFINITY } as const;

export const queries = {
  betrieb: () =>
    queryOptions({ queryKey: betriebe.aktiv(), queryFn: async () => asRecord<Betrieb>(await getBetrieb()), ...HELD }),
  betriebe: () =>
    queryOptions({ queryKey: betriebe.liste(), queryFn: async () => asList<Betrieb>(await listBetriebe()) }),
  betriebById: (id: string) => queryOptions({ queryKey: betriebe.einer(id), queryFn: () => getBetriebById(id) }),
  closedYears: () =>
    queryOptions({
      queryKey: jahre.geschlossen(),
      queryFn: async () => asList<number>(await listGeschlosseneErntejahre()),
      ...HELD,
    }),
  plausibilitaet: () =>
    queryOptions({
      queryKey: jahre.plausibilitaet(),
      queryFn: async () => asList<PlausibilitaetsProblem>(await listPlausibilitaetsProbleme()),
    }),
  schlaege: (jahr: number) =>
    queryOptions({
      queryKey: jahre.schlaege(jahr),
      queryFn: async () => asList<SchlagListItem>(await listSchlaege(jahr)),
      ...HELD,
    }),
  bilanz: (jahr: number) =>
    queryOptions({
      queryKey: jahre.bilanz(jahr),
      queryFn: async () => asRecord<Naehrstoffbilanz>(await getNaehrstoffbilanz(jahr)),
      ...HELD,
    }),
  cockpit: (jahr: number) =>
    queryOptions({
      queryKey: jahre.cockpit(jahr),
      queryFn: async () => asRecord<FarmOperationsCockpit>(await getFarmOperationsCockpit(jahr)),
      ...HELD,
    }),
  anbauplan: (jahr: number) => queryOptions({ queryKey: jahre.anbauplan(jahr), queryFn: () => getAnbauplan(jahr) }),
  karte: (jahr: number) => queryOptions({ queryKey: jahre.karte(jahr), queryFn: () => getKarte(jahr) }),
  kartei: (schlagId: string, jahr: number) =>
    queryOptions({ queryKey: jahre.kartei(jahr, schlagId), queryFn: () => getSchlagKartei(schlagId, jahr) }),
  /** the phone's start screen: the farm and the fields of year `jahr` */
  mobileHome: (jahr: number) => queryOptions({ queryKey: jahre.mobil(jahr), queryFn: () => getMobileHome(jahr) }),
  flaechen: () =>
    queryOptions({
      queryKey: flaechen.liste(),
      queryFn: async () => asList<FlaecheListItem>(await listFlaechen()),
      ...HELD,
    }),
  flaechenKennzahlen: () =>
    queryOptions({
      queryKey: flaechen.kennzahlen(),
      queryFn: async () => asRecord<FlaechenKennzahlen>(await getFlaechenKennzahlen()),
      ...HELD,
    }),
  papierkorb: () =>
    queryOptions({
      queryKey: flaechen.papierkorb(),
      queryFn: async () => asList<FlaecheListItem>(await listDeletedFlaechen()),
    }),
  flaeche: (id: string) => queryOptions({ queryKey: flaechen.eine(id), queryFn: () => getFlaeche(id) }),
  nutzungsverhaeltnisse: (flaecheId: string) =>
    queryOptions({ queryKey: flaechen.nutzung(flaecheId), queryFn: () => listNutzungsverhaeltnisse(flaecheId) }),
  schlag: (id: string) => queryOptions({ queryKey: schlag.einer(id), queryFn: () => getSchlag(id) }),
  vertragspartner: () => queryOptions({ queryKey: vertragspartner.liste(), queryFn: () => listVertragspartner() }),
  vertragsdokumente: (partnerId: string) =>
    queryOptions({ queryKey: vertragspartner.dokumente(partnerId), queryFn: () => listVertragsdokumente(partnerId) }),
  tauschvereinbarungen: () => queryOptions({ queryKey: tausch.liste(), queryFn: () => listTauschvereinbarungen() }),
  tauschvereinbarung: (id: string) =>
    queryOptions({ queryKey: tausch.eine(id), queryFn: () => getTauschvereinbarung(id) }),
  syncInfo: () => queryOptions({ queryKey: sync.info(), queryFn: () => getSyncInfo() }),
  syncDevices: () => queryOptions({ queryKey: sync.geraete(), queryFn: () => listSyncDevices() }),
  lanPairing: () =>
    queryOptions<LanPairingStatus | null>({ queryKey: programm.lanPairing(), queryFn: () => getLanPairingStatus() }),
  appVersion: () => queryOptions({ queryKey: programm.version(), queryFn: () => getAppVersion() }),
  /** the notes of an update installed since the last start, for the running version */
  postUpdateChangelog: () =>
    queryOptions({
      queryKey: programm.changelog(),
      queryFn: async () => getPostUpdateChangelog(await getAppVersion()),
    }),
  /**
   * The check of a fertilising being entered. Its answer holds for its input
   * for good; while the check of a newer input is on its way, the last
   * answer stays in view. No input asks nothing.
   */
  duengungCheck: (input: PreviewDuengungBookingInput | null) =>
    queryOptions({
      queryKey: pruefung.duengung(input),
      queryFn: input === null ? skipToken : () => previewDuengungBookingCmd(input),
      staleTime: Number.POSITIVE_INFINITY,
      placeholderData: keepPreviousData,
    }),
  /** the problem report's mail body for `description` (null: none typed) */
  problembericht: (description: string | null) =>
    queryOptions({
      queryKey: programm.problembericht(description),
      queryFn: async () => (await prepareBugReport(description))?.body ?? null,
    }),
};

/** Whether a read shows records of the farm, which a sync may have changed anywhere (neither the program's reads nor a check of typed input do). */
export const isRecordRead = (key: QueryKey): boolean => key[0] !== programm.all[0] && key[0] !== pruefung.all[0];
