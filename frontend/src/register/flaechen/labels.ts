// Texts and colours of the parcel's enumerated values, shared by every screen
// that shows parcels, and the groups of tenure kinds that decide which fields
// a parcel has.

import type { BioStatus, Bewirtschaftungsart, Nutzungsart } from '../../api/types';

export const NUTZUNGSART_LABELS: Record<Nutzungsart, string> = {
  ACKERLAND: 'Ackerland',
  GRUENLAND: 'Grünland',
  ACKER_GRUENLAND: 'Ackerland / Grünland',
  DAUERKULTUR: 'Dauerkultur',
  GEMUESE: 'Gemüse',
  SONSTIGES: 'Sonstiges',
};

/** In this order in the kind selector and the filter. */
export const BEWIRTSCHAFTUNGSART_LABELS: Record<Bewirtschaftungsart, string> = {
  EIGEN: 'Eigen',
  GEPACHTET: 'Gepachtet',
  GETAUSCHT: 'Getauscht',
  VERPACHTET: 'Verpachtet',
  VERTAUSCHT: 'Getauscht (abgegeben)',
};

export const BIO_STATUS_LABELS: Record<BioStatus, string> = {
  KONVENTIONELL: 'Konventionell',
  IN_UMSTELLUNG: 'In Umstellung',
  BIO: 'Bio',
};

export const RICHTUNG_LABELS: Record<string, string> = {
  ERHALTEN: 'Erhalten',
  ABGEGEBEN: 'Abgegeben',
};

export const NUTZUNGSARTEN = Object.keys(NUTZUNGSART_LABELS) as Nutzungsart[];
export const BEWIRTSCHAFTUNGSARTEN = Object.keys(BEWIRTSCHAFTUNGSART_LABELS) as Bewirtschaftungsart[];
export const BIO_STATUSES = Object.keys(BIO_STATUS_LABELS) as BioStatus[];

/** The text of a value; a value missing from the table is shown unchanged. */
export function labelOf(table: Readonly<Record<string, string>>, value: string | null | undefined): string {
  if (value == null) return '';
  return Object.prototype.hasOwnProperty.call(table, value) ? table[value] : value;
}

export const nutzungsartLabel = (value: string | null | undefined) => labelOf(NUTZUNGSART_LABELS, value);
export const bewirtschaftungsartLabel = (value: string | null | undefined) =>
  labelOf(BEWIRTSCHAFTUNGSART_LABELS, value);
export const bioStatusLabel = (value: string | null | undefined) => labelOf(BIO_STATUS_LABELS, value);

const kindSet = (...kinds: Bewirtschaftungsart[]): ReadonlySet<string> => new Set(kinds);

/** Kinds the farm works itself: only these parcels can belong to a field. */
export const FIELD_KINDS = kindSet('EIGEN', 'GEPACHTET', 'GETAUSCHT');
/** Kinds with a tenure partner and validity dates. */
export const PARTNER_KINDS = kindSet('GEPACHTET', 'GETAUSCHT', 'VERPACHTET', 'VERTAUSCHT');
/** Kinds that belong to a land-swap agreement. */
export const SWAP_KINDS = kindSet('GETAUSCHT', 'VERTAUSCHT');
/** Kinds with a yearly rent and a contract document. */
export const RENT_KINDS = kindSet('GEPACHTET', 'VERPACHTET');

// Badge colours: tenure kinds as the contract screens paint them, organic
// status grey / amber / green.
const KIND_BADGE: Record<string, string> = {
  EIGEN: 'bg-[rgb(227_238_209)] text-[rgb(58_89_27)]',
  GEPACHTET: 'bg-[rgb(254_243_199)] text-[rgb(146_64_14)]',
  GETAUSCHT: 'bg-[rgb(224_242_254)] text-[rgb(7_89_133)]',
  VERPACHTET: 'bg-[rgb(243_244_246)] text-[rgb(75_85_99)]',
  VERTAUSCHT: 'bg-[rgb(243_244_246)] text-[rgb(75_85_99)]',
};
const BIO_BADGE: Record<string, string> = {
  KONVENTIONELL: 'bg-[rgb(243_244_246)] text-[rgb(75_85_99)]',
  IN_UMSTELLUNG: 'bg-[rgb(254_243_199)] text-[rgb(146_64_14)]',
  BIO: 'bg-[rgb(220_252_231)] text-[rgb(22_101_52)]',
};
const GREY_BADGE = 'bg-[rgb(243_244_246)] text-[rgb(75_85_99)]';

export const kindBadgeClass = (kind: string) => KIND_BADGE[kind] ?? GREY_BADGE;
export const bioBadgeClass = (status: string) => BIO_BADGE[status] ?? GREY_BADGE;
