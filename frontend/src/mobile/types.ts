// The parts of the field record (`get_schlag_kartei`, `save_massnahme`) that
// the phone shows and edits.

export type MassnahmeArt = 'AUSSAAT' | 'DUENGUNG' | 'PFLANZENSCHUTZ' | 'BODENBEARBEITUNG' | 'ERNTE' | 'SONSTIGES';

/** The values of a measure beyond kind, date and name, as stored and as sent. */
export interface MassnahmeDetails {
  duengerArt: string | null;
  mengeProHa: number | null;
  mengeEinheit: string | null;
  stickstoffGesamtKgHa: number | null;
  phosphorKgHa: number | null;
  verfuegbarerStickstoffKgHa: number | null;
  notizen: string | null;
  wirkstoff: string | null;
  zulassungsnummer: string | null;
  bbchStadium: string | null;
  indikation: string | null;
  wartezeitTage: number | null;
  anwender: string | null;
  ertragDtHa: number | null;
}

export interface MobileMassnahme extends MassnahmeDetails {
  id: string;
  art: string;
  datum: string;
  bezeichnung: string;
  /** the installation that recorded the measure; null for old and demo rows */
  createdDeviceId: string | null;
}

export interface MobileKartei {
  id: string;
  name: string;
  jahr: number;
  groesseHa: number;
  kultur: string | null;
  duengungSummen: { stickstoffKgHa: number | null; phosphorKgHa: number | null };
  massnahmen: MobileMassnahme[];
}

/** The record `save_massnahme` takes (the form sends its keys in the record's order). */
export interface MobileMassnahmeInput extends MassnahmeDetails {
  schlagId: string;
  jahr: number;
  massnahmeId: string | null;
  art: MassnahmeArt;
  datum: string;
  bezeichnung: string;
}
