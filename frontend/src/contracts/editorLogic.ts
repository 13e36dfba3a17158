// The parcel editor's form: its values as the inputs hold them, where they
// start, which fields a tenure kind and an organic status show, the checks and
// the question before saving, and the record the save sends. Pure functions.

import type { Flaeche, FlaecheListItem, SaveFlaecheInput, SaveTauschvereinbarungInput } from '../api/types';
import { swapGap } from './tausch';
import { gueltigBisJahr } from '../register/flaechen/listLogic';
import {
  FIELD_KINDS,
  PARTNER_KINDS,
  RENT_KINDS,
  SWAP_KINDS,
  bewirtschaftungsartLabel,
} from '../register/flaechen/labels';

/** Every value as its input holds it (texts; '' for empty). */
export interface FlaecheForm {
  name: string;
  groesseHa: string;
  gemarkung: string;
  flur: string;
  flurstueck: string;
  nutzungsart: string;
  bewirtschaftungsart: string;
  bioStatus: string;
  umstellungSeit: string;
  oekoKontrollverfahrenSeit: string;
  /** '' for "— kein Schlag —" */
  schlagId: string;
  notizen: string;
  // The parcel's tenure. Values stay while the kind changes, so switching
  // back shows them again; the back end keeps what the saved kind allows.
  vertragspartnerId: string | null;
  vertragspartnerFreitext: string;
  tauschvereinbarungId: string | null;
  gueltigVon: string;
  gueltigBis: string;
  pachtzinsProJahr: string;
}

export const showsSchlag = (kind: string) => FIELD_KINDS.has(kind);
export const showsPartner = (kind: string) => PARTNER_KINDS.has(kind);
export const showsRent = (kind: string) => RENT_KINDS.has(kind);
export const isSwapKind = (kind: string) => SWAP_KINDS.has(kind);
export const showsUmstellung = (bioStatus: string) => bioStatus === 'IN_UMSTELLUNG';
export const showsOekoKontrolle = (bioStatus: string) => bioStatus !== 'KONVENTIONELL';

/** The label of the partner field for a kind. */
export function partnerLabel(kind: string): string {
  if (kind === 'VERPACHTET') return 'Pächter';
  if (isSwapKind(kind)) return 'Tauschpartner';
  return 'Verpächter';
}

const text = (value: string | null | undefined) => value ?? '';

/** The organic status of a new parcel: the one all live parcels share, else conventional. */
export function defaultBioStatus(live: readonly Pick<FlaecheListItem, 'bioStatus'>[]): string {
  if (live.length === 0) return 'KONVENTIONELL';
  const first = live[0].bioStatus;
  return live.every((f) => f.bioStatus === first) ? first : 'KONVENTIONELL';
}

export function newFlaecheForm(live: readonly Pick<FlaecheListItem, 'bioStatus'>[]): FlaecheForm {
  return {
    name: '',
    groesseHa: '0.01',
    gemarkung: '',
    flur: '',
    flurstueck: '',
    nutzungsart: 'ACKERLAND',
    bewirtschaftungsart: 'EIGEN',
    bioStatus: defaultBioStatus(live),
    umstellungSeit: '',
    oekoKontrollverfahrenSeit: '',
    schlagId: '',
    notizen: '',
    vertragspartnerId: null,
    vertragspartnerFreitext: '',
    tauschvereinbarungId: null,
    gueltigVon: '',
    gueltigBis: '',
    pachtzinsProJahr: '',
  };
}

export function formFromFlaeche(f: Flaeche): FlaecheForm {
  return {
    name: f.name,
    groesseHa: f.groesseHa == null ? '' : String(f.groesseHa),
    gemarkung: text(f.gemarkung),
    flur: text(f.flur),
    flurstueck: text(f.flurstueck),
    nutzungsart: f.nutzungsart,
    bewirtschaftungsart: f.bewirtschaftungsart,
    bioStatus: f.bioStatus,
    umstellungSeit: text(f.umstellungSeit),
    oekoKontrollverfahrenSeit: text(f.oekoKontrollverfahrenSeit),
    schlagId: text(f.schlagId),
    notizen: text(f.notizen),
    vertragspartnerId: f.vertragspartnerId,
    // The record's partner text is the linked partner's name when an id is
    // set; only without one is it the user's own free text.
    vertragspartnerFreitext: f.vertragspartnerId ? '' : text(f.vertragspartner),
    tauschvereinbarungId: f.tauschvereinbarungId,
    gueltigVon: text(f.gueltigVon),
    gueltigBis: text(f.gueltigBis),
    pachtzinsProJahr: f.pachtzinsProJahr == null ? '' : String(f.pachtzinsProJahr),
  };
}

const emptyAsNull = (value: string): string | null => (value.trim() === '' ? null : value);

export function buildSaveInput(flaecheId: string | null, form: FlaecheForm): SaveFlaecheInput {
  const kind = form.bewirtschaftungsart;
  const freitext = form.vertragspartnerFreitext.trim();
  const rent = form.pachtzinsProJahr.trim();
  return {
    flaecheId,
    name: form.name,
    gemarkung: emptyAsNull(form.gemarkung),
    flur: emptyAsNull(form.flur),
    flurstueck: emptyAsNull(form.flurstueck),
    groesseHa: Number(form.groesseHa),
    nutzungsart: form.nutzungsart,
    bewirtschaftungsart: kind,
    bioStatus: form.bioStatus,
    umstellungSeit: emptyAsNull(form.umstellungSeit),
    oekoKontrollverfahrenSeit: emptyAsNull(form.oekoKontrollverfahrenSeit),
    vertragspartner: form.vertragspartnerId || freitext === '' ? null : freitext,
    vertragspartnerId: form.vertragspartnerId,
    tauschvereinbarungId: form.tauschvereinbarungId,
    gueltigVon: emptyAsNull(form.gueltigVon),
    gueltigBis: emptyAsNull(form.gueltigBis),
    pachtzinsProJahr: showsRent(kind) && rent !== '' ? Number(rent) : null,
    schlagId: showsSchlag(kind) && form.schlagId !== '' ? form.schlagId : null,
    notizen: emptyAsNull(form.notizen),
  };
}

/** The editor's own check of a tenure with a partner; a message stops the save before anything is sent. */
export function tenureProblem(form: FlaecheForm): string | null {
  const kind = form.bewirtschaftungsart;
  if (!showsPartner(kind)) return null;
  const label = bewirtschaftungsartLabel(kind);
  if (!form.vertragspartnerId && form.vertragspartnerFreitext.trim() === '') {
    return `Vertragspartner ist bei „${label}“ erforderlich.`;
  }
  if (form.gueltigVon.trim() === '') return `Gültig von ist bei „${label}“ erforderlich.`;
  return null;
}

/** Why no agreement can be created from the parcel yet, or null. */
export function newAgreementProblem(form: FlaecheForm): string | null {
  if (!form.vertragspartnerId && form.vertragspartnerFreitext.trim() === '') {
    return `Vertragspartner ist bei „${bewirtschaftungsartLabel(form.bewirtschaftungsart)}“ erforderlich, bevor eine neue Tauschvereinbarung angelegt werden kann.`;
  }
  if (form.gueltigVon.trim() === '') {
    return 'Gültig von ist erforderlich, bevor eine neue Tauschvereinbarung angelegt werden kann.';
  }
  return null;
}

/** A new final agreement with the parcel's partner and start (no end, no notes). */
export function newAgreementInput(form: FlaecheForm): SaveTauschvereinbarungInput {
  return {
    vertragspartner: form.vertragspartnerId ? null : form.vertragspartnerFreitext,
    vertragspartnerId: form.vertragspartnerId,
    gueltigVon: form.gueltigVon,
  };
}

/**
 * The question before saving a swapped parcel whose swap the farm's area
 * balance cannot account for: no agreement, or one whose other side is empty
 * (`bilanz` is the loaded agreement's rating, when known). Null: no question.
 */
export function swapQuestion(form: FlaecheForm, bilanz: string | null): string | null {
  const kind = form.bewirtschaftungsart;
  if (!isSwapKind(kind)) return null;
  const ohne = swapGap(form.tauschvereinbarungId, bilanz);
  if (!ohne) return null;
  return `„${bewirtschaftungsartLabel(kind)}“ wird ${ohne} gespeichert. Die Flächenbilanz bleibt dann unvollständig. Trotzdem speichern?`;
}

/** The note under a set end date of the tenure. */
export function gueltigBisHinweis(gueltigBis: string): string | null {
  const year = gueltigBisJahr(gueltigBis.trim());
  if (year === null) return null;
  return `Gilt bis Erntejahr ${year} — ab dem folgenden Erntejahr nicht mehr bewirtschaftet.`;
}
