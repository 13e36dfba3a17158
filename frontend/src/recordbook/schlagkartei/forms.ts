// The forms of the record card: where each starts, and the record each sends.
// Every value is held as its input holds it (texts, '' for empty).

import type {
  BodenprobeInput,
  KarteiBodenprobe,
  KarteiMassnahme,
  MassnahmeFields,
  MassnahmeInput,
  SchlagKartei,
  UpsertDuengebedarfInput,
  UpsertSchlagJahrInput,
} from '../../api/types';
import { localDateIso } from '../../shared/format';
import { parseInteger, parseNumber } from '../../shared/massnahmeVocabulary';
import { inputText, textOrNull } from '../inputs';

// ---- A fresh card under a form with unsaved input ----------------------

/**
 * A form whose card was replaced by a fresh one (another section of the card
 * was saved): what the user typed and has not saved stays; a value still as
 * the old card gave it follows the fresh card. `oldBase` and `newBase` are the
 * form as the old and the fresh card start it.
 */
export function rebaseForm<T extends object>(form: T, oldBase: T, newBase: T): T {
  const out = { ...form };
  for (const key of Object.keys(newBase) as (keyof T)[]) {
    if (form[key] === oldBase[key]) out[key] = newBase[key];
  }
  return out;
}

// ---- Crop data ---------------------------------------------------------

export interface SchlagJahrForm {
  kultur: string;
  eppoCode: string;
  sorte: string;
  vorfrucht: string;
  zwischenfrucht: string;
  aussaatDatum: string;
  ernteDatum: string;
  zwischenfruchtBis: string;
  nitratbelastet: boolean;
  eutrophiert: boolean;
  notizen: string;
}

export function schlagJahrFormFrom(k: SchlagKartei): SchlagJahrForm {
  return {
    kultur: inputText(k.kultur),
    eppoCode: inputText(k.eppoCode),
    sorte: inputText(k.sorte),
    vorfrucht: inputText(k.vorfrucht),
    zwischenfrucht: inputText(k.zwischenfrucht),
    aussaatDatum: inputText(k.aussaatDatum),
    ernteDatum: inputText(k.ernteDatum),
    zwischenfruchtBis: inputText(k.zwischenfruchtBis),
    nitratbelastet: k.nitratbelastet,
    eutrophiert: k.eutrophiert,
    notizen: inputText(k.schlagJahrNotizen),
  };
}

/**
 * The form has no yield input; it passes the card's stored yield through, so
 * saving the crop data never erases a yield recorded another way (shape
 * import, sync).
 */
export function schlagJahrInput(
  k: Pick<SchlagKartei, 'id' | 'jahr' | 'ertragDtHa'>,
  f: SchlagJahrForm,
): UpsertSchlagJahrInput {
  return {
    schlagId: k.id,
    jahr: k.jahr,
    kultur: textOrNull(f.kultur),
    eppoCode: textOrNull(f.eppoCode),
    sorte: textOrNull(f.sorte),
    vorfrucht: textOrNull(f.vorfrucht),
    aussaatDatum: textOrNull(f.aussaatDatum),
    ernteDatum: textOrNull(f.ernteDatum),
    ertragDtHa: k.ertragDtHa,
    zwischenfrucht: textOrNull(f.zwischenfrucht),
    zwischenfruchtBis: textOrNull(f.zwischenfruchtBis),
    notizen: textOrNull(f.notizen),
    nitratbelastet: f.nitratbelastet,
    eutrophiert: f.eutrophiert,
  };
}

// ---- Fertiliser-need assessment ----------------------------------------

export interface DuengebedarfForm {
  kultur: string;
  ermitteltAm: string;
  stickstoffBedarf: string;
  phosphorBedarf: string;
  zielertrag: string;
  methodeQuelle: string;
  nmin: string;
}

export function duengebedarfFormFrom(k: SchlagKartei): DuengebedarfForm {
  const d = k.duengebedarf;
  return {
    kultur: d ? d.kultur : inputText(k.kultur),
    ermitteltAm: inputText(d?.ermitteltAm),
    stickstoffBedarf: inputText(d?.stickstoffBedarfKgHa),
    phosphorBedarf: inputText(d?.phosphorBedarfKgHa),
    zielertrag: inputText(d?.zielertragDtHa),
    methodeQuelle: inputText(d?.methodeQuelle),
    nmin: inputText(d?.nminKgHa),
  };
}

/** The record to send, or the form error that stops the send. */
export function duengebedarfInput(
  k: Pick<SchlagKartei, 'id' | 'jahr' | 'kultur'>,
  f: DuengebedarfForm,
): { input: UpsertDuengebedarfInput } | { error: string } {
  const stickstoff = parseNumber(f.stickstoffBedarf);
  if (stickstoff === null) return { error: 'N-Bedarf fehlt' };
  return {
    input: {
      schlagId: k.id,
      jahr: k.jahr,
      kultur: f.kultur.trim() === '' ? (k.kultur ?? '') : f.kultur,
      zielertragDtHa: parseNumber(f.zielertrag),
      stickstoffBedarfKgHa: stickstoff,
      phosphorBedarfKgHa: parseNumber(f.phosphorBedarf),
      ermitteltAm: f.ermitteltAm,
      methodeQuelle: textOrNull(f.methodeQuelle),
      nminKgHa: parseNumber(f.nmin),
    },
  };
}

// ---- Soil samples ------------------------------------------------------

export interface BodenprobeForm {
  art: string;
  probeDatum: string;
  methode: string;
  wert: string;
  wertEinheit: string;
  tiefeBeschreibung: string;
  pMethode: string;
  pKlasse: string;
  labor: string;
  berichtsnummer: string;
  notizen: string;
}

/** A new sample of a kind, with that kind's unit and depth. */
export function newBodenprobeForm(art: string): BodenprobeForm {
  const nmin = art === 'NMIN';
  return {
    art,
    probeDatum: '',
    methode: 'PROBE',
    wert: '',
    wertEinheit: nmin ? 'kg/ha' : 'mg/100g',
    tiefeBeschreibung: nmin ? '0–90 cm' : '',
    pMethode: '',
    pKlasse: '',
    labor: '',
    berichtsnummer: '',
    notizen: '',
  };
}

/**
 * A new sample turned into another kind: what both kinds have (date, method,
 * value, laboratory, report number, notes) stays as typed; unit and depth
 * take the new kind's proposal unless something else was typed; the P fields
 * belong to phosphate samples only.
 */
export function withBodenprobeArt(form: BodenprobeForm, art: string): BodenprobeForm {
  const was = newBodenprobeForm(form.art);
  const next = newBodenprobeForm(art);
  const proposal = (key: 'wertEinheit' | 'tiefeBeschreibung') => (form[key] === was[key] ? next[key] : form[key]);
  const phosphat = art === 'PHOSPHAT';
  return {
    ...form,
    art,
    wertEinheit: proposal('wertEinheit'),
    tiefeBeschreibung: proposal('tiefeBeschreibung'),
    pMethode: phosphat ? form.pMethode : '',
    pKlasse: phosphat ? form.pKlasse : '',
  };
}

export function bodenprobeFormFrom(p: KarteiBodenprobe): BodenprobeForm {
  return {
    art: p.art,
    probeDatum: p.probeDatum,
    methode: p.methode,
    wert: inputText(p.wert),
    wertEinheit: p.wertEinheit,
    tiefeBeschreibung: inputText(p.tiefeBeschreibung),
    pMethode: inputText(p.pMethode),
    pKlasse: inputText(p.pKlasse),
    labor: inputText(p.labor),
    berichtsnummer: inputText(p.berichtsnummer),
    notizen: inputText(p.notizen),
  };
}

export function bodenprobeInput(
  k: Pick<SchlagKartei, 'id' | 'jahr'>,
  bodenprobeId: string | null,
  f: BodenprobeForm,
): { input: BodenprobeInput } | { error: string } {
  const wert = parseNumber(f.wert);
  if (wert === null) return { error: 'Wert fehlt' };
  const phosphat = f.art === 'PHOSPHAT';
  return {
    input: {
      schlagId: k.id,
      jahr: k.jahr,
      bodenprobeId,
      probeDatum: f.probeDatum,
      art: f.art,
      methode: f.methode || 'PROBE',
      wert,
      wertEinheit: f.wertEinheit,
      pMethode: phosphat ? textOrNull(f.pMethode) : null,
      pKlasse: phosphat ? textOrNull(f.pKlasse) : null,
      tiefeBeschreibung: textOrNull(f.tiefeBeschreibung),
      labor: textOrNull(f.labor),
      berichtsnummer: textOrNull(f.berichtsnummer),
      notizen: textOrNull(f.notizen),
    },
  };
}

// ---- Measures ----------------------------------------------------------

/** The measure form of the card and of the bulk dialog. */
export interface MassnahmeForm {
  art: string;
  datum: string;
  bezeichnung: string;
  duengerArt: string;
  stickstoffGesamt: string;
  verfuegbarerStickstoff: string;
  phosphor: string;
  /** "Menge / ha" and its unit of a fertilising */
  duengerMenge: string;
  duengerEinheit: string;
  wirkstoff: string;
  zulassungsnummer: string;
  bbchStadium: string;
  anwender: string;
  indikation: string;
  wartezeitTage: string;
  /** "Aufwandmenge / ha" and its unit of a plant-protection measure */
  aufwandmenge: string;
  aufwandEinheit: string;
  ertrag: string;
  notizen: string;
}

/**
 * A new measure: a fertilising dated today. Today is the user's calendar day
 * (local clock): late in the evening the UTC date is already tomorrow's.
 */
export function newMassnahmeForm(today: string = localDateIso()): MassnahmeForm {
  return {
    art: 'DUENGUNG',
    datum: today,
    bezeichnung: '',
    duengerArt: 'ORGANISCH',
    stickstoffGesamt: '',
    verfuegbarerStickstoff: '',
    phosphor: '',
    duengerMenge: '',
    duengerEinheit: 'm³/ha',
    wirkstoff: '',
    zulassungsnummer: '',
    bbchStadium: '',
    anwender: '',
    indikation: '',
    wartezeitTage: '',
    aufwandmenge: '',
    aufwandEinheit: 'l/ha',
    ertrag: '',
    notizen: '',
  };
}

export function massnahmeFormFrom(m: KarteiMassnahme): MassnahmeForm {
  const base = newMassnahmeForm(m.datum);
  const form: MassnahmeForm = {
    ...base,
    art: m.art,
    bezeichnung: m.bezeichnung,
    duengerArt: m.duengerArt ?? base.duengerArt,
    stickstoffGesamt: inputText(m.stickstoffGesamtKgHa),
    verfuegbarerStickstoff: inputText(m.verfuegbarerStickstoffKgHa),
    phosphor: inputText(m.phosphorKgHa),
    wirkstoff: inputText(m.wirkstoff),
    zulassungsnummer: inputText(m.zulassungsnummer),
    bbchStadium: inputText(m.bbchStadium),
    anwender: inputText(m.anwender),
    indikation: inputText(m.indikation),
    wartezeitTage: inputText(m.wartezeitTage),
    ertrag: inputText(m.ertragDtHa),
    notizen: inputText(m.notizen),
  };
  if (m.art === 'PFLANZENSCHUTZ') {
    form.aufwandmenge = inputText(m.mengeProHa);
    form.aufwandEinheit = m.mengeEinheit ?? base.aufwandEinheit;
  } else {
    form.duengerMenge = inputText(m.mengeProHa);
    form.duengerEinheit = m.mengeEinheit ?? base.duengerEinheit;
  }
  return form;
}

/**
 * The measure fields as sent: texts as typed (empty as null), numbers parsed,
 * and every key of a field that the chosen kind does not show as null.
 */
export function massnahmeFields(f: MassnahmeForm): MassnahmeFields {
  const duengung = f.art === 'DUENGUNG';
  const psm = f.art === 'PFLANZENSCHUTZ';
  const ernte = f.art === 'ERNTE';
  const psmText = (value: string) => (psm ? textOrNull(value) : null);
  let mengeProHa: number | null = null;
  let mengeEinheit: string | null = null;
  if (duengung) {
    mengeProHa = parseNumber(f.duengerMenge);
    mengeEinheit = textOrNull(f.duengerEinheit);
  } else if (psm) {
    mengeProHa = parseNumber(f.aufwandmenge);
    mengeEinheit = textOrNull(f.aufwandEinheit);
  }
  return {
    art: f.art,
    datum: f.datum,
    bezeichnung: f.bezeichnung,
    duengerArt: duengung ? textOrNull(f.duengerArt) : null,
    mengeProHa,
    mengeEinheit,
    stickstoffGesamtKgHa: duengung ? parseNumber(f.stickstoffGesamt) : null,
    phosphorKgHa: duengung ? parseNumber(f.phosphor) : null,
    verfuegbarerStickstoffKgHa: duengung ? parseNumber(f.verfuegbarerStickstoff) : null,
    zulassungsnummer: psmText(f.zulassungsnummer),
    bbchStadium: psmText(f.bbchStadium),
    wirkstoff: psmText(f.wirkstoff),
    indikation: psmText(f.indikation),
    wartezeitTage: psm ? parseInteger(f.wartezeitTage) : null,
    anwender: psmText(f.anwender),
    ertragDtHa: ernte ? parseNumber(f.ertrag) : null,
    notizen: textOrNull(f.notizen),
  };
}

export function massnahmeInput(
  k: Pick<SchlagKartei, 'id' | 'jahr'>,
  massnahmeId: string | null,
  f: MassnahmeForm,
): MassnahmeInput {
  return { schlagId: k.id, jahr: k.jahr, massnahmeId, ...massnahmeFields(f) };
}
