// The command module: the only door from the screens to the back end.
//
// `invokeCommand` makes one command call; below it stands one wrapper per
// command the screens may call, named by the camelCase form of the command.
// A wrapper builds its argument object literally from its parameters (no
// renaming, copying or checking) and returns the promise unchanged: it
// resolves with the parsed JSON result and rejects with the error text. An
// omitted optional parameter is dropped by the JSON encoding and so reaches
// the back end as an absent key. Nothing here keeps state or caches.

import { bridgeInvoke } from './bridge';
import type {
  Anbauplan,
  Betrieb,
  BodenprobeInput,
  BugReportDraft,
  BulkDuengebedarfInput,
  BulkDuengebedarfResult,
  BulkMassnahmeInput,
  BulkMassnahmenResult,
  DuengungBookingPreview,
  ErntejahrStatus,
  FarmOperationsCockpit,
  Flaeche,
  FlaecheListItem,
  FlaechenKennzahlen,
  FlaechenCsvPreview,
  FlaechenImportResult,
  Karte,
  LanPairingStatus,
  MassnahmeInput,
  MergeReport,
  MobileHome,
  Naehrstoffbilanz,
  Nutzungsverhaeltnis,
  PeerInfo,
  PendingUpdateChangelog,
  PlausibilitaetsProblem,
  PreviewDuengungBookingInput,
  SaveBetriebInput,
  SaveFlaecheInput,
  SaveSchlagInput,
  SaveTauschvereinbarungInput,
  SaveVertragspartnerInput,
  Schlag,
  SchlagKartei,
  SchlagListItem,
  ShapeImportPreview,
  ShapeImportResult,
  SyncDevice,
  SyncInfo,
  TauschvereinbarungDetail,
  TauschvereinbarungListItem,
  UpsertDuengebedarfInput,
  UpsertSchlagJahrInput,
  Vertragsdokument,
  Vertragspartner,
} from './types';

export function invokeCommand<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridgeInvoke(cmd, args) as Promise<T>;
}

/** Column ids of the parcel overview PDF, in the report's order. */
export const FLAECHEN_PDF_COLUMNS = [
  'bezeichnung',
  'lage',
  'schlag',
  'nutzung',
  'bewirtschaftung',
  'groesse',
  'bio',
] as const;

// Harvest years
export const listGeschlosseneErntejahre = () => invokeCommand<number[]>('list_geschlossene_erntejahre');
export const setErntejahrGeschlossen = (jahr: number, geschlossen: boolean) =>
  invokeCommand<ErntejahrStatus>('set_erntejahr_geschlossen', { jahr, geschlossen });

// Farms
export const getBetrieb = () => invokeCommand<Betrieb>('get_betrieb');
export const getBetriebById = (betriebId: string) => invokeCommand<Betrieb>('get_betrieb_by_id', { betriebId });
export const listBetriebe = () => invokeCommand<Betrieb[]>('list_betriebe');
export const setActiveBetrieb = (betriebId: string) => invokeCommand<Betrieb>('set_active_betrieb', { betriebId });
export const deleteBetrieb = (betriebId: string) => invokeCommand<null>('delete_betrieb', { betriebId });
export const getMobileHome = (jahr?: number) => invokeCommand<MobileHome>('get_mobile_home', { jahr });
export const saveBetrieb = (input: SaveBetriebInput) => invokeCommand<Betrieb>('save_betrieb', { input });

// Fields
export const listSchlaege = (jahr?: number) => invokeCommand<SchlagListItem[]>('list_schlaege', { jahr });
export const getSchlag = (schlagId: string) => invokeCommand<Schlag>('get_schlag', { schlagId });
export const saveSchlag = (input: SaveSchlagInput) => invokeCommand<Schlag>('save_schlag', { input });
export const deleteSchlag = (schlagId: string) => invokeCommand<null>('delete_schlag', { schlagId });
export const assignFlaecheToSchlag = (flaecheId: string, schlagId: string | null) =>
  invokeCommand<null>('assign_flaeche_to_schlag', { flaecheId, schlagId });

// Parcels
export const listFlaechen = () => invokeCommand<FlaecheListItem[]>('list_flaechen');
export const getFlaechenKennzahlen = () => invokeCommand<FlaechenKennzahlen>('get_flaechen_kennzahlen');
export const getFlaeche = (flaecheId: string) => invokeCommand<Flaeche>('get_flaeche', { flaecheId });
export const saveFlaeche = (input: SaveFlaecheInput) => invokeCommand<Flaeche>('save_flaeche', { input });
export const deleteFlaeche = (flaecheId: string) => invokeCommand<null>('delete_flaeche', { flaecheId });
export const deleteFlaechen = (flaecheIds: string[]) => invokeCommand<number>('delete_flaechen', { flaecheIds });
export const restoreFlaechen = (flaecheIds: string[]) => invokeCommand<number>('restore_flaechen', { flaecheIds });
export const listDeletedFlaechen = () => invokeCommand<FlaecheListItem[]>('list_deleted_flaechen');
export const permanentlyDeleteFlaechen = (flaecheIds: string[]) =>
  invokeCommand<number>('permanently_delete_flaechen', { flaecheIds });
export const previewFlaechenCsv = () => invokeCommand<FlaechenCsvPreview>('preview_flaechen_csv');
export const importFlaechenCsv = (path: string) => invokeCommand<FlaechenImportResult>('import_flaechen_csv', { path });
export const previewSchlagShapeImport = () => invokeCommand<ShapeImportPreview>('preview_schlag_shape_import');
export const importSchlagShape = (path: string, jahr: number) =>
  invokeCommand<ShapeImportResult>('import_schlag_shape', { path, jahr });

// Plausibility
export const listPlausibilitaetsProbleme = () =>
  invokeCommand<PlausibilitaetsProblem[]>('list_plausibilitaets_probleme');
export const recalculateMassnahmeMengeProHa = (massnahmeId: string, confirm: boolean) =>
  invokeCommand<null>('recalculate_massnahme_menge_pro_ha', { massnahmeId, confirm });
export const ignorePlausibilitaetsProblem = (massnahmeId: string) =>
  invokeCommand<null>('ignore_plausibilitaets_problem', { massnahmeId });

// Tenure and land swaps
export const listNutzungsverhaeltnisse = (flaecheId: string) =>
  invokeCommand<Nutzungsverhaeltnis[]>('list_nutzungsverhaeltnisse', { flaecheId });
export const listTauschvereinbarungen = () => invokeCommand<TauschvereinbarungListItem[]>('list_tauschvereinbarungen');
export const getTauschvereinbarung = (tauschvereinbarungId: string) =>
  invokeCommand<TauschvereinbarungDetail | null>('get_tauschvereinbarung', { tauschvereinbarungId });
export const saveTauschvereinbarung = (input: SaveTauschvereinbarungInput) =>
  invokeCommand<TauschvereinbarungDetail>('save_tauschvereinbarung', { input });
export const deleteTauschvereinbarung = (tauschvereinbarungId: string) =>
  invokeCommand<null>('delete_tauschvereinbarung', { tauschvereinbarungId });
/** Null: the parcel was taken out of its agreement. */
export const assignFlaecheToTauschvereinbarung = (flaecheId: string, tauschvereinbarungId: string | null) =>
  invokeCommand<TauschvereinbarungDetail | null>('assign_flaeche_to_tauschvereinbarung', {
    flaecheId,
    tauschvereinbarungId,
  });

// Contract partners and their documents
export const listVertragspartner = () => invokeCommand<Vertragspartner[]>('list_vertragspartner');
export const saveVertragspartner = (input: SaveVertragspartnerInput) =>
  invokeCommand<Vertragspartner>('save_vertragspartner', { input });
export const deleteVertragspartner = (vertragspartnerId: string) =>
  invokeCommand<null>('delete_vertragspartner', { vertragspartnerId });
export const listVertragsdokumente = (vertragspartnerId: string) =>
  invokeCommand<Vertragsdokument[]>('list_vertragsdokumente', { vertragspartnerId });
export const importVertragsdokument = (vertragspartnerId: string, laufzeitVon: string, laufzeitBis: string) =>
  invokeCommand<Vertragsdokument>('import_vertragsdokument', { vertragspartnerId, laufzeitVon, laufzeitBis });
export const updateVertragsdokumentLaufzeit = (id: string, laufzeitVon: string, laufzeitBis: string) =>
  invokeCommand<Vertragsdokument>('update_vertragsdokument_laufzeit', { id, laufzeitVon, laufzeitBis });
export const openVertragsdokument = (id: string) => invokeCommand<null>('open_vertragsdokument', { id });
export const removeVertragsdokument = (id: string) => invokeCommand<null>('remove_vertragsdokument', { id });

// Balance, cockpit, plan, map
export const getNaehrstoffbilanz = (jahr?: number) => invokeCommand<Naehrstoffbilanz>('get_naehrstoffbilanz', { jahr });
export const getFarmOperationsCockpit = (jahr?: number) =>
  invokeCommand<FarmOperationsCockpit>('get_farm_operations_cockpit', { jahr });
export const getAnbauplan = (jahr?: number) => invokeCommand<Anbauplan>('get_anbauplan', { jahr });
export const getKarte = (jahr?: number) => invokeCommand<Karte>('get_karte', { jahr });

// Field record book
export const getSchlagKartei = (schlagId: string, jahr?: number) =>
  invokeCommand<SchlagKartei | null>('get_schlag_kartei', { schlagId, jahr });
export const upsertSchlagJahr = (input: UpsertSchlagJahrInput) =>
  invokeCommand<SchlagKartei>('upsert_schlag_jahr', { input });
export const upsertDuengebedarf = (input: UpsertDuengebedarfInput) =>
  invokeCommand<SchlagKartei>('upsert_duengebedarf', { input });
export const deleteDuengebedarf = (schlagId: string, jahr: number) =>
  invokeCommand<SchlagKartei>('delete_duengebedarf', { schlagId, jahr });
export const saveMassnahme = (input: MassnahmeInput) => invokeCommand<SchlagKartei>('save_massnahme', { input });
export const previewDuengungBookingCmd = (input: PreviewDuengungBookingInput) =>
  invokeCommand<DuengungBookingPreview>('preview_duengung_booking_cmd', { input });
export const saveBulkDuengebedarf = (input: BulkDuengebedarfInput) =>
  invokeCommand<BulkDuengebedarfResult>('save_bulk_duengebedarf', { input });
export const saveBulkMassnahmen = (input: BulkMassnahmeInput) =>
  invokeCommand<BulkMassnahmenResult>('save_bulk_massnahmen', { input });
export const deleteMassnahme = (massnahmeId: string, schlagId: string, jahr: number) =>
  invokeCommand<SchlagKartei>('delete_massnahme', { massnahmeId, schlagId, jahr });
export const saveBodenprobe = (input: BodenprobeInput) => invokeCommand<SchlagKartei>('save_bodenprobe', { input });
export const deleteBodenprobe = (bodenprobeId: string, schlagId: string, jahr: number) =>
  invokeCommand<SchlagKartei>('delete_bodenprobe', { bodenprobeId, schlagId, jahr });

// Exports
export const exportAllSchlaegePdf = (jahr?: number) => invokeCommand<string>('export_all_schlaege_pdf', { jahr });
export const exportSchlagPdf = (schlagId: string, jahr?: number) =>
  invokeCommand<string>('export_schlag_pdf', { schlagId, jahr });
export const exportFlaechenPdf = (flaecheIds: string[], columns: string[] = [...FLAECHEN_PDF_COLUMNS]) =>
  invokeCommand<string>('export_flaechen_pdf', { flaecheIds, columns });
export const exportTauschvereinbarungPdf = (tauschvereinbarungId: string) =>
  invokeCommand<string>('export_tauschvereinbarung_pdf', { tauschvereinbarungId });
export const exportPsmJson = (jahr?: number) => invokeCommand<string>('export_psm_json', { jahr });
export const exportPsmCsv = (jahr?: number) => invokeCommand<string>('export_psm_csv', { jahr });

// Backup and sync
export const createBackup = () => invokeCommand<string>('create_backup');
export const restoreBackup = () => invokeCommand<string>('restore_backup');
export const getSyncInfo = () => invokeCommand<SyncInfo>('get_sync_info');
export const exportSyncOplog = () => invokeCommand<string>('export_sync_oplog');
export const importSyncOplog = () => invokeCommand<MergeReport>('import_sync_oplog');
export const listSyncDevices = () => invokeCommand<SyncDevice[]>('list_sync_devices');
export const startLanPairing = () => invokeCommand<LanPairingStatus>('start_lan_pairing');
export const stopLanPairing = () => invokeCommand<null>('stop_lan_pairing');
export const getLanPairingStatus = () => invokeCommand<LanPairingStatus>('get_lan_pairing_status');
export const getLanPeerInfo = (address: string, token: string) =>
  invokeCommand<PeerInfo>('get_lan_peer_info', { address, token });
export const connectLanSync = (address: string, token: string) =>
  invokeCommand<MergeReport>('connect_lan_sync', { address, token });

// Update changelog
export const setPendingUpdateChangelog = (changelog: PendingUpdateChangelog) =>
  invokeCommand<null>('set_pending_update_changelog', { changelog });
export const getPostUpdateChangelog = (currentVersion: string) =>
  invokeCommand<PendingUpdateChangelog | null>('get_post_update_changelog', { currentVersion });
export const dismissPostUpdateChangelog = (version: string) =>
  invokeCommand<null>('dismiss_post_update_changelog', { version });

// Error log and problem report
export const logFrontendError = (message: string, detail?: string | null) =>
  invokeCommand<null>('log_frontend_error', { message, detail: detail === undefined ? null : detail });
export const prepareBugReport = (description: string | null) =>
  invokeCommand<BugReportDraft>('prepare_bug_report', { description });
export const openBugReportMailto = (description: string | null) =>
  invokeCommand<null>('open_bug_report_mailto', { description });
