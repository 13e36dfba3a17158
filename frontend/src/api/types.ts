// JSON forms of the records that the commands take and return, as the front
// end reads them. Records whose screens are not built yet are open objects;
// the feature that owns them narrows them when it lands.

export type JsonRecord = Record<string, unknown>;

export type Nutzungsart =
  | 'ACKERLAND'
  | 'GRUENLAND'
  | 'ACKER_GRUENLAND'
  | 'DAUERKULTUR'
  | 'GEMUESE'
  | 'SONSTIGES';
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

export interface NaehrstoffSaldo extends JsonRecord {
  ueberschritten?: boolean;
}

export interface DuengeSaldo extends JsonRecord {
  stickstoff?: NaehrstoffSaldo | null;
  phosphor?: NaehrstoffSaldo | null;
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
  complianceAmpel: 'gruen' | 'gelb' | 'rot' | string;
}

export interface Naehrstoffbilanz extends JsonRecord {
  jahr: number;
  betriebFlaecheHa: number;
  status: string;
}

export type FarmOperationsCockpit = JsonRecord;
export type Flaeche = JsonRecord;
export type Schlag = JsonRecord;
export type SchlagKartei = JsonRecord;
export type KarteSchlag = JsonRecord;
export type Tauschvereinbarung = JsonRecord;
export type TauschvereinbarungDetail = JsonRecord;
export type Vertragspartner = JsonRecord;
export type Vertragsdokument = JsonRecord;
export type Nutzungsverhaeltnis = JsonRecord;
export type PlausibilitaetsProblem = JsonRecord;
export type Anbauplan = JsonRecord;
export type MobileHome = JsonRecord;
export type SyncInfo = JsonRecord;
export type SyncDevice = JsonRecord;
export type LanPairingStatus = JsonRecord;
export type PeerInfo = JsonRecord;
export type MergeReport = JsonRecord;

export type SaveFlaecheInput = JsonRecord;
export type SaveSchlagInput = JsonRecord;
export type UpsertSchlagJahrInput = JsonRecord;
export type UpsertDuengebedarfInput = JsonRecord;
export type BulkDuengebedarfInput = JsonRecord;
export type MassnahmeInput = JsonRecord;
export type BulkMassnahmeInput = JsonRecord;
export type PreviewDuengungBookingInput = JsonRecord;
export type BodenprobeInput = JsonRecord;
export type SaveTauschvereinbarungInput = JsonRecord;
export type SaveVertragspartnerInput = JsonRecord;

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
