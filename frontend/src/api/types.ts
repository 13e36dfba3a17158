// JSON forms of the records that the commands take and return, as the front
// end reads them: one type per record or input, named as the back end's JSON
// names it. The command wrappers (commands.ts) are typed with them.

export type Nutzungsart = 'ACKERLAND' | 'GRUENLAND' | 'ACKER_GRUENLAND' | 'DAUERKULTUR' | 'GEMUESE' | 'SONSTIGES';
export type Bewirtschaftungsart = 'EIGEN' | 'GEPACHTET' | 'VERPACHTET' | 'GETAUSCHT' | 'VERTAUSCHT';
export type BioStatus = 'KONVENTIONELL' | 'IN_UMSTELLUNG' | 'BIO';

export interface Betrieb {
  id: string;
  name: string;
  flaecheHa: number;
  eigentumFlaecheHa: number;
  defaultRegion: string | null;
  strasse: string | null;
  plz: string | null;
  ort: string | null;
  zusatz: string | null;
  isActive: boolean;
}

export interface SaveBetriebInput {
  id?: string | null;
  name: string;
  defaultRegion?: string | null;
  strasse?: string | null;
  plz?: string | null;
  ort?: string | null;
  zusatz?: string | null;
}

/** The farm's area figures that the dashboard shows (`get_flaechen_kennzahlen`). */
export interface FlaechenKennzahlen {
  /** live parcels */
  flaechenCount: number;
  /** hectares of the parcels the farm works itself (EIGEN, GEPACHTET, GETAUSCHT) */
  bewirtschafteteFlaecheHa: number;
  /** hectares of the organic parcels */
  bioFlaecheHa: number;
  /** live parcels without a field */
  flaechenOhneSchlagCount: number;
  /** fields without a live parcel */
  schlaegeOhneFlaechenCount: number;
}

export interface FlaecheListItem {
  id: string;
  name: string;
  gemarkung: string | null;
  flur: string | null;
  flurstueck: string | null;
  groesseHa: number | null;
  nutzungsart: Nutzungsart | string;
  bewirtschaftungsart: Bewirtschaftungsart | string;
  bioStatus: BioStatus | string;
  schlagId: string | null;
  schlagName: string | null;
  vertragspartnerId: string | null;
  vertragspartnerName: string | null;
  tauschvereinbarungId: string | null;
  gueltigBis: string | null;
  deletedAt: string | null;
}

/** A parcel with its current tenure merged in (`get_flaeche`, `save_flaeche`). */
export interface Flaeche {
  id: string;
  name: string;
  gemarkung: string | null;
  flur: string | null;
  flurstueck: string | null;
  groesseHa: number | null;
  nutzungsart: Nutzungsart | string;
  bewirtschaftungsart: Bewirtschaftungsart | string;
  bioStatus: BioStatus | string;
  umstellungSeit: string | null;
  oekoKontrollverfahrenSeit: string | null;
  vertragspartner: string | null;
  vertragspartnerId: string | null;
  tauschvereinbarungId: string | null;
  richtung: string | null;
  gueltigVon: string | null;
  gueltigBis: string | null;
  pachtzinsProJahr: number | null;
  schlagId: string | null;
  schlagName: string | null;
  notizen: string | null;
}

/** The argument of `save_flaeche`; the editor always sends all 19 keys. */
export interface SaveFlaecheInput {
  flaecheId: string | null;
  name: string;
  gemarkung: string | null;
  flur: string | null;
  flurstueck: string | null;
  groesseHa: number;
  nutzungsart: string;
  bewirtschaftungsart: string;
  bioStatus: string;
  umstellungSeit: string | null;
  oekoKontrollverfahrenSeit: string | null;
  vertragspartner: string | null;
  vertragspartnerId: string | null;
  tauschvereinbarungId: string | null;
  gueltigVon: string | null;
  gueltigBis: string | null;
  pachtzinsProJahr: number | null;
  schlagId: string | null;
  notizen: string | null;
}

/** One data row of a parcel CSV file as the preview shows it. */
export interface FlaechenCsvRow {
  zeile: number;
  nr: string | null;
  name: string;
  gemarkung: string | null;
  flur: string | null;
  flurstueck: string | null;
  nutzungsart: string;
  nutzungsartRoh: string;
  groesseHa: number | null;
  pachtzinsProJahr: number | null;
  bewirtschaftungsart: string;
  bioStatus: string;
  warnungen: string[];
  fehler: string | null;
  gueltig: boolean;
}

export interface FlaechenCsvPreview {
  pfad: string;
  rows: FlaechenCsvRow[];
}

export interface FlaechenImportSkip {
  zeile: number;
  nr: string | null;
  grund: string;
}

export interface FlaechenImportResult {
  created: number;
  skipped: number;
  errors: FlaechenImportSkip[];
}

/** One record of a field-shape archive as the preview shows it. */
export interface ShapeImportRow {
  zeile: number;
  name: string;
  nummer: string | null;
  flik: string | null;
  ncRoh: string | null;
  kultur: string | null;
  groesseHa: number | null;
  geoFlaecheHa: number | null;
  geometrie: string | null;
  warnungen: string[];
  fehler: string | null;
  gueltig: boolean;
}

export interface ShapeImportPreview {
  pfad: string;
  rows: ShapeImportRow[];
}

export interface ShapeImportSkip {
  zeile: number;
  name: string;
  grund: string;
}

export interface ShapeImportResult {
  created: number;
  skipped: number;
  errors: ShapeImportSkip[];
}

/** Traffic light of a nutrient balance. */
export type Ampel = 'gruen' | 'gelb' | 'rot';

/** One nutrient of a field's balance (kg/ha). */
export interface DuengeSaldoNaehrstoff {
  /** the assessed need; null when none is assessed */
  ermitteltKgHa: number | null;
  geduengtKgHa: number;
  /** still open, never negative */
  offenKgHa: number;
  ueberschritten: boolean;
}

/**
 * Nitrogen from organic fertilisers against 170 kg N/ha. The flags are set
 * only on a field in a nitrate-polluted area, where the limit binds the
 * field; elsewhere it is the farm's average.
 */
export interface DuengeSaldoOrganisch {
  ausgebrachtKgHa: number;
  grenzeKgHa: number;
  /** above the limit */
  ausgeschoepft: boolean;
  /** from 90 % of the limit up to the limit itself */
  warnung: boolean;
}

export interface DuengeSaldo {
  stickstoff: DuengeSaldoNaehrstoff;
  phosphor: DuengeSaldoNaehrstoff;
  organischerStickstoff: DuengeSaldoOrganisch;
  ampel: Ampel | string;
  /** fertilising booked without a need assessment */
  dbeFehlt: boolean;
}

export interface SchlagListItem {
  id: string;
  name: string;
  notizen: string | null;
  flaecheCount: number;
  groesseHa: number | null;
  kultur: string | null;
  vorfrucht: string | null;
  massnahmenCount: number;
  letzteMassnahmeDatum: string | null;
  dbeErmitteltAm: string | null;
  /** the N need as entered in the year's assessment, before its Nmin */
  dbeStickstoffBedarfKgHa: number | null;
  /** the crop the year's assessment was made for */
  dbeKultur: string | null;
  /** the assessment was made for another main crop than the year's */
  dbeKulturAbweichend: boolean;
  nminProbeDatum: string | null;
  nminKgHa: number | null;
  nminFehltWarnung: boolean;
  pProbeFaelligWarnung: boolean;
  nitratbelastet: boolean;
  eutrophiert: boolean;
  gewaesserrandstreifenRelevant: boolean;
  gloezRelevant: boolean;
  schutzhinweis: string | null;
  duengeSaldo: DuengeSaldo | null;
  complianceAmpel: Ampel | string;
}

/** Status of the farm's organic nitrogen per hectare against the limit. */
export type BilanzStatus = 'ok' | 'warnung' | 'ueberschritten';

export interface NaehrstoffbilanzSchlag {
  schlagId: string;
  schlagName: string;
  groesseHa: number;
  organischerNKgHa: number;
  organischerNKg: number;
  phosphorKgHa: number;
  phosphorKg: number;
}

export interface Naehrstoffbilanz {
  jahr: number;
  betriebFlaecheHa: number;
  /** the divisor of the per-hectare figures: the farmed area that is agricultural land */
  landwirtschaftlicheFlaecheHa: number;
  organischerNKgGesamt: number;
  organischerNKgProHa: number;
  phosphorKgGesamt: number;
  phosphorKgProHa: number;
  status: BilanzStatus | string;
  grenzwertKgHa: number;
  schlaege: NaehrstoffbilanzSchlag[];
}

/** One nutrient of the cockpit's area-weighted fertiliser balance. */
export interface DuengeBilanzPosten {
  ermitteltKg: number;
  ermitteltKgHa: number;
  geduengtKg: number;
  geduengtKgHa: number;
  offenKg: number;
  offenKgHa: number;
}

export interface CockpitCompliance {
  schlaegeOhneDbe: number;
  schlaegeOhneNmin: number;
  schlaegePProbeFaellig: number;
  schlaegeBedarfUeberschritten: number;
}

export interface AnbauAnteil {
  hauptkultur: string;
  flaecheHa: number;
  /** a fraction between 0 and 1 */
  anteil: number;
}

export interface CockpitMassnahme {
  id: string;
  schlagId: string;
  schlagName: string;
  art: string;
  datum: string;
  bezeichnung: string;
  mengeProHa: number | null;
  mengeEinheit: string | null;
}

export interface FarmOperationsCockpit {
  betriebName: string;
  jahr: number;
  schlagCount: number;
  gesamtHa: number;
  duengeBilanz: { stickstoff: DuengeBilanzPosten; phosphor: DuengeBilanzPosten };
  compliance: CockpitCompliance;
  anbauUebersicht: AnbauAnteil[];
  letzteMassnahmen: CockpitMassnahme[];
}
/** One field with its parcels (`get_schlag`, `save_schlag`). */
export interface Schlag {
  id: string;
  name: string;
  notizen: string | null;
  latitude: number | null;
  longitude: number | null;
  groesseHa: number;
  /** the stored outline, GeoJSON Polygon text in longitude/latitude */
  geometrie: string | null;
  gewaesserrandstreifenRelevant: boolean;
  gloezRelevant: boolean;
  schutzhinweis: string | null;
  flaechen: FlaecheListItem[];
}

export interface SaveSchlagInput {
  schlagId?: string | null;
  name: string;
  notizen?: string | null;
  latitude?: number | null;
  longitude?: number | null;
  geometrie?: string | null;
  gewaesserrandstreifenRelevant?: boolean;
  gloezRelevant?: boolean;
  schutzhinweis?: string | null;
}

/** One field on the map of a year. */
export interface KarteSchlag {
  schlagId: string;
  schlagName: string;
  groesseHa: number;
  geometrie: string | null;
  geoFlaecheHa: number | null;
  flaecheAbweichung: boolean;
  latitude: number | null;
  longitude: number | null;
  kultur: string | null;
}

/** The map data of a year (`get_karte`). */
export interface Karte {
  jahr: number;
  schlaege: KarteSchlag[];
}

/** A contract partner (`list_vertragspartner`, `save_vertragspartner`). */
export interface Vertragspartner {
  id: string;
  firma: string | null;
  vorname: string | null;
  nachname: string | null;
  email: string | null;
  telefon: string | null;
  strasse: string | null;
  plz: string | null;
  ort: string | null;
}

/** The argument of `save_vertragspartner`: no id for a new partner. */
export type SaveVertragspartnerInput = Omit<Vertragspartner, 'id'> & { id: string | null };

/** A stored contract document of a partner. */
export interface Vertragsdokument {
  id: string;
  vertragspartnerId: string;
  dokumentPfad: string;
  dokumentName: string | null;
  importiertAm: string | null;
  laufzeitVon: string | null;
  laufzeitBis: string | null;
}

/** A parcel's tenure relation (`list_nutzungsverhaeltnisse`). */
export interface Nutzungsverhaeltnis {
  id: string;
  flaecheId: string;
  art: Bewirtschaftungsart | string;
  vertragspartner: string | null;
  vertragspartnerId: string | null;
  tauschvereinbarungId: string | null;
  richtung: 'ERHALTEN' | 'ABGEGEBEN' | null;
  gueltigVon: string | null;
  gueltigBis: string | null;
  pachtzinsProJahr: number | null;
  notizen: string | null;
}

/** The balance rating of a land swap's two sides. */
export type TauschBilanz = 'OK' | 'SEITE_LEER' | 'UNAUSGEGLICHEN';

/** One parcel on a side of a land swap. */
export interface TauschFlaeche {
  flaecheId: string;
  name: string;
  groesseHa: number | null;
}

/** One row of `list_tauschvereinbarungen`. */
export interface TauschvereinbarungListItem {
  id: string;
  /** the free-text partner, else the stored partner's name */
  vertragspartnerName: string | null;
  gueltigVon: string | null;
  gueltigBis: string | null;
  istEntwurf: boolean;
  anzahlAbgegeben: number;
  anzahlErhalten: number;
  summeAbgegebenHa: number | null;
  summeErhaltenHa: number | null;
  bilanz: TauschBilanz | string;
}

/** A land swap with both sides (`get_tauschvereinbarung`, `save_tauschvereinbarung`). */
export interface TauschvereinbarungDetail {
  id: string;
  vertragspartner: string | null;
  vertragspartnerId: string | null;
  /** the stored partner's name only, never the free text */
  vertragspartnerName: string | null;
  gueltigVon: string | null;
  gueltigBis: string | null;
  notizen: string | null;
  istEntwurf: boolean;
  abgegeben: TauschFlaeche[];
  erhalten: TauschFlaeche[];
  summeAbgegebenHa: number | null;
  summeErhaltenHa: number | null;
  bilanz: TauschBilanz | string;
  differenzHa: number | null;
}

/** The argument of `save_tauschvereinbarung`: no id for a new agreement. */
export interface SaveTauschvereinbarungInput {
  id?: string | null;
  vertragspartner?: string | null;
  vertragspartnerId?: string | null;
  gueltigVon?: string | null;
  gueltigBis?: string | null;
  notizen?: string | null;
  istEntwurf?: boolean;
}

/** The mobile start screen (`get_mobile_home`): the active farm and its fields for the year. */
export interface MobileHome {
  betrieb: Betrieb;
  schlaege: SchlagListItem[];
  /** The year is closed for the farm (the desktop's closed years come with each sync). */
  erntejahrGeschlossen: boolean;
}

/** This installation's sync identity (`get_sync_info`). */
export interface SyncInfo {
  deviceId: string;
  schemaVersion: number;
  oplogEntries: number;
}

/** A device whose bundles this installation merged (`list_sync_devices`); times are UTC "YYYY-MM-DD HH:MM:SS". */
export interface SyncDevice {
  deviceId: string;
  firstSeenAt: string;
  lastSyncAt: string;
  syncCount: number;
}

/** What a merge of a sync bundle did (`import_sync_oplog`, `connect_lan_sync`). */
export interface MergeReport {
  importedOps: number;
  knownOps: number;
  appliedUpserts: number;
  appliedDeletes: number;
  remappedIds: number;
  stammdatenUpserts: number;
  stammdatenDeletes: number;
  baselineRows: number;
  warnings: string[];
}

/** The one successful LAN sync of a pairing. */
export interface LanSyncOutcome {
  report: MergeReport;
  peerDeviceId: string;
  syncedAt: string;
}

/** A LAN pairing as the desktop shows it; all null without a pairing. */
export interface LanPairingStatus {
  active: boolean;
  address: string | null;
  /** The code in display form, "ABCDE-FGHJK". */
  token: string | null;
  qrSvg: string | null;
  expiresAt: string | null;
  failures: number;
  outcome: LanSyncOutcome | null;
}

/** Who the paired desktop is (`get_lan_peer_info`). */
export interface PeerInfo {
  deviceId: string;
  betriebName: string | null;
  schlagCount: number;
}

// ---- Field record book -------------------------------------------------

export type MassnahmeArt = 'AUSSAAT' | 'DUENGUNG' | 'PFLANZENSCHUTZ' | 'BODENBEARBEITUNG' | 'ERNTE' | 'SONSTIGES';
export type DuengerArt = 'ORGANISCH' | 'MINERALISCH' | 'ORGANISCH_MINERALISCH';
export type BodenprobeArt = 'NMIN' | 'PHOSPHAT';
export type BodenprobeMethode = 'PROBE' | 'RICHTWERT' | 'BERECHNUNG';

/** The year's fertiliser-need assessment on the record card. */
export interface KarteiDuengebedarf {
  id: string;
  kultur: string;
  zielertragDtHa: number | null;
  stickstoffBedarfKgHa: number;
  phosphorBedarfKgHa: number | null;
  ermitteltAm: string;
  methodeQuelle: string | null;
  nminKgHa: number | null;
}

/** Fertilising booked without the assessment, or before it. */
export type DuengebedarfWarnung =
  | { typ: 'fehlt'; anzahlDuengungen: number }
  | { typ: 'nach_duengung'; anzahlDuengungen: number; ersteDuengung: string };

export interface DuengungSummen {
  stickstoffKgHa: number;
  phosphorKgHa: number;
  verfuegbarerStickstoffKgHa: number;
  stickstoffKgGesamt: number;
  phosphorKgGesamt: number;
}

export interface KarteiBodenprobe {
  id: string;
  probeDatum: string;
  art: BodenprobeArt | string;
  methode: BodenprobeMethode | string;
  wert: number;
  wertEinheit: string;
  pMethode: string | null;
  pKlasse: string | null;
  tiefeBeschreibung: string | null;
  labor: string | null;
  berichtsnummer: string | null;
  notizen: string | null;
}

/** A measure as the card holds it: the fields a save sends, with its id and the device that made it. */
export interface KarteiMassnahme extends MassnahmeFields {
  id: string;
  createdDeviceId: string | null;
}

export interface KarteiFlurstueck {
  gemarkung: string | null;
  flur: string | null;
  flurstueck: string | null;
}

/** The crop data of a field's year, as the card shows them and the crop form sends them. */
export interface SchlagJahrDaten {
  kultur: string | null;
  eppoCode: string | null;
  sorte: string | null;
  vorfrucht: string | null;
  aussaatDatum: string | null;
  ernteDatum: string | null;
  ertragDtHa: number | null;
  zwischenfrucht: string | null;
  zwischenfruchtBis: string | null;
}

/** The record card of one field and harvest year (`get_schlag_kartei` and every single-field write). */
export interface SchlagKartei extends SchlagJahrDaten {
  id: string;
  name: string;
  notizen: string | null;
  groesseHa: number;
  jahr: number;
  schlagJahrNotizen: string | null;
  duengebedarf: KarteiDuengebedarf | null;
  duengebedarfWarnung: DuengebedarfWarnung | null;
  /** the assessment was made for another main crop than the year's */
  dbeKulturAbweichend: boolean;
  nminFehltWarnung: boolean;
  pProbeFaelligWarnung: boolean;
  nitratbelastet: boolean;
  eutrophiert: boolean;
  /** every parcel of the field is grassland: no Nmin comes off the need */
  nurGruenland: boolean;
  duengungSummen: DuengungSummen;
  duengeSaldo: DuengeSaldo;
  bodenproben: KarteiBodenprobe[];
  massnahmen: KarteiMassnahme[];
  flurstuecke: KarteiFlurstueck[];
}

/** The crop data of a field's year; the forms send every key. */
export interface UpsertSchlagJahrInput extends SchlagJahrDaten {
  schlagId: string;
  jahr: number;
  notizen: string | null;
  nitratbelastet: boolean;
  eutrophiert: boolean;
}

export interface UpsertDuengebedarfInput {
  schlagId: string;
  jahr: number;
  kultur: string;
  zielertragDtHa: number | null;
  stickstoffBedarfKgHa: number;
  phosphorBedarfKgHa: number | null;
  ermitteltAm: string;
  methodeQuelle: string | null;
  nminKgHa: number | null;
}

/** The measure fields shared by the single save and the bulk booking. */
export interface MassnahmeFields {
  art: MassnahmeArt | string;
  datum: string;
  bezeichnung: string;
  duengerArt: DuengerArt | string | null;
  mengeProHa: number | null;
  mengeEinheit: string | null;
  stickstoffGesamtKgHa: number | null;
  phosphorKgHa: number | null;
  verfuegbarerStickstoffKgHa: number | null;
  zulassungsnummer: string | null;
  bbchStadium: string | null;
  wirkstoff: string | null;
  indikation: string | null;
  wartezeitTage: number | null;
  anwender: string | null;
  ertragDtHa: number | null;
  notizen: string | null;
}

export interface MassnahmeInput extends MassnahmeFields {
  schlagId: string;
  jahr: number;
  /** null asks for a new measure */
  massnahmeId: string | null;
}

export interface BulkMassnahmeInput extends MassnahmeFields {
  schlagIds: string[];
  jahr: number;
}

export interface BulkMassnahmenResult {
  created: number;
  warnings: string[];
}

export interface BulkDuengebedarfRowInput {
  schlagId: string;
  kultur: string;
  stickstoffBedarfKgHa: number;
  phosphorBedarfKgHa: number | null;
  nminKgHa: number | null;
  zielertragDtHa: number | null;
}

export interface BulkDuengebedarfInput {
  jahr: number;
  ermitteltAm: string;
  methodeQuelle: string | null;
  overwriteExisting: boolean;
  rows: BulkDuengebedarfRowInput[];
}

export interface BulkDuengebedarfResult {
  saved: number;
  skipped: { schlagId: string; schlagName: string }[];
}

export interface BodenprobeInput {
  schlagId: string;
  jahr: number;
  /** null asks for a new sample */
  bodenprobeId: string | null;
  probeDatum: string;
  art: string;
  methode: string;
  wert: number;
  wertEinheit: string;
  pMethode: string | null;
  pKlasse: string | null;
  tiefeBeschreibung: string | null;
  labor: string | null;
  berichtsnummer: string | null;
  notizen: string | null;
}

/** A measure as the nutrient balance sees it. */
export interface MassnahmeForPreview {
  art: string;
  datum: string;
  duengerArt: string | null;
  stickstoffGesamtKgHa: number | null;
  phosphorKgHa: number | null;
  verfuegbarerStickstoffKgHa: number | null;
}

export interface PreviewDuengungBookingInput {
  stickstoffBedarfKgHa: number | null;
  phosphorBedarfKgHa: number | null;
  bestehendeMassnahmen: MassnahmeForPreview[];
  entwurf: MassnahmeForPreview;
  nminFehltWarnung: boolean;
  dbeVorhanden: boolean;
  nitratBelastet: boolean;
  /** the field's size: phosphate alone calls for an assessment only from 1 ha */
  groesseHa?: number;
}

export interface BookingWarning {
  code: string;
  message: string;
}

export interface DuengungBookingPreview {
  saldoVorher: DuengeSaldo;
  saldoNachher: DuengeSaldo;
  warnings: BookingWarning[];
}

/** A measure whose recorded area basis differs from its field's current area. */
export interface PlausibilitaetsProblem {
  massnahmeId: string;
  schlagId: string;
  schlagName: string;
  datum: string;
  bezeichnung: string;
  flaecheHaBeiErfassung: number;
  aktuelleFlaecheHa: number;
  mengeProHa: number;
  /** "" when the measure has no unit */
  mengeEinheit: string;
  empfohleneMengeProHa: number;
}

/** Verdict of a crop-rotation check. */
export type GloezStatus = 'ok' | 'warnung' | 'verstoss';

export interface AnbauplanJahr {
  jahr: number;
  kultur: string | null;
  hauptkultur: string | null;
  zwischenfrucht: string | null;
  geplant: boolean;
}

export interface FruchtwechselSchlag {
  status: GloezStatus | string;
  anzahlHauptkulturen: number;
  dokumentierteJahre: number;
  hatZwischenfrucht: boolean;
  begruendung: string;
}

export interface FruchtwechselBetrieb {
  status: GloezStatus | string;
  ackerFlaecheHa: number;
  wechselFlaecheHa: number;
  wechselAnteil: number;
  schwellenwertAnteil: number;
  befreiung: string | null;
  begruendung: string;
}

export interface AnbauplanSchlag {
  schlagId: string;
  schlagName: string;
  groesseHa: number;
  ackerHa: number;
  istAckerland: boolean;
  /** three years, oldest first */
  jahre: AnbauplanJahr[];
  fruchtwechsel: FruchtwechselSchlag;
}

/** The crop plan of a planning year and the two years before it (`get_anbauplan`). */
export interface Anbauplan {
  jahr: number;
  jahre: number[];
  bioBetrieb: boolean;
  betriebFruchtwechsel: FruchtwechselBetrieb;
  schlaege: AnbauplanSchlag[];
  anbauverhaeltnis: AnbauAnteil[];
}

export interface ErntejahrStatus {
  jahr: number;
  geschlossen: boolean;
}

export interface PendingUpdateChangelog {
  version: string;
  body: string;
}

export interface BugReportDraft {
  subject: string;
  body: string;
}
