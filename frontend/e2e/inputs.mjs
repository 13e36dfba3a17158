// The record book's save inputs as the browser tests send them straight to
// the command server: every member the command reads, empty, with a case's
// own values laid over them.

/** A measure for `save_massnahme`: a new one of kind "SONSTIGES" unless told. */
export const measureInput = (values) => ({
  massnahmeId: null,
  art: 'SONSTIGES',
  duengerArt: null,
  mengeProHa: null,
  mengeEinheit: null,
  stickstoffGesamtKgHa: null,
  phosphorKgHa: null,
  verfuegbarerStickstoffKgHa: null,
  zulassungsnummer: null,
  bbchStadium: null,
  wirkstoff: null,
  indikation: null,
  wartezeitTage: null,
  anwender: null,
  ertragDtHa: null,
  notizen: null,
  ...values,
});

/** A field's year for `upsert_schlag_jahr`: no crop details, neither area mark. */
export const yearRowInput = (values) => ({
  eppoCode: null,
  sorte: null,
  vorfrucht: null,
  aussaatDatum: null,
  ernteDatum: null,
  ertragDtHa: null,
  zwischenfrucht: null,
  zwischenfruchtBis: null,
  notizen: null,
  nitratbelastet: false,
  eutrophiert: false,
  ...values,
});
