// The contract-partner screens' texts and pure rules: display name, address
// line, a document's term text, the list's search and sort, the picker's
// matches, and which document of a partner is the one in force.

import type { SaveVertragspartnerInput, Vertragsdokument, Vertragspartner } from '../api/types';
import { formatDateDe } from '../shared/format';
import type { SortState } from '../shared/sort';

export const PARTNER_REQUIRED = 'Bitte Firma oder Vorname und Nachname angeben.';
export const LAUFZEIT_REQUIRED = 'Bitte Laufzeit von und bis angeben.';

type PartnerNames = Pick<Vertragspartner, 'firma' | 'vorname' | 'nachname'>;

const filled = (value: string | null | undefined): value is string => value != null && value !== '';

/** The firm when it is set, else first and last name. */
export function partnerDisplayName(p: PartnerNames): string {
  if (filled(p.firma)) return p.firma;
  return [p.vorname, p.nachname].filter(filled).join(' ');
}

/** Street, postcode and place joined by ", "; null when all three are empty. */
export function partnerAddressLine(p: Pick<Vertragspartner, 'strasse' | 'plz' | 'ort'>): string | null {
  const parts = [p.strasse, p.plz, p.ort].filter(filled);
  return parts.length > 0 ? parts.join(', ') : null;
}

/** A document's term as shown: "01.01.2024 – 31.12.2029", or "Laufzeit unbekannt". */
export function laufzeitText(d: Pick<Vertragsdokument, 'laufzeitVon' | 'laufzeitBis'>): string {
  if (!d.laufzeitVon && !d.laufzeitBis) return 'Laufzeit unbekannt';
  return `${formatDateDe(d.laufzeitVon)} – ${formatDateDe(d.laufzeitBis)}`;
}

/** The fields the partner list's search looks at. */
export const PARTNER_SEARCH_FIELDS = ['firma', 'vorname', 'nachname', 'email', 'ort'] as const;

export type PartnerSortKey = 'firma' | 'vorname' | 'nachname' | 'email' | 'adresse';

export const PARTNER_COLUMNS: { key: PartnerSortKey; label: string }[] = [
  { key: 'firma', label: 'Firma' },
  { key: 'vorname', label: 'Vorname' },
  { key: 'nachname', label: 'Nachname' },
  { key: 'email', label: 'E-Mail' },
  { key: 'adresse', label: 'Adresse' },
];

const collator = new Intl.Collator('de');

/** Sorted by the column's field lower-cased (the address by its place alone), missing values as empty text. */
export function sortPartners(rows: readonly Vertragspartner[], sort: SortState<PartnerSortKey>): Vertragspartner[] {
  const field = sort.key === 'adresse' ? 'ort' : sort.key;
  const key = (p: Vertragspartner) => (p[field] ?? '').toLowerCase();
  const sign = sort.direction === 'asc' ? 1 : -1;
  return rows.slice().sort((a, b) => sign * collator.compare(key(a), key(b)));
}

/** The match list of the picker, in the loaded order. */
export function pickerMatches(
  partners: readonly Vertragspartner[],
  selectedId: string | null,
  fieldText: string,
): Vertragspartner[] {
  if (selectedId && partners.some((p) => p.id === selectedId)) return partners.slice();
  const needle = fieldText.trim().toLowerCase();
  if (!needle) return partners.slice();
  return partners.filter((p) =>
    [partnerDisplayName(p), p.firma, p.vorname, p.nachname, p.email].some(
      (v) => v != null && v.toLowerCase().includes(needle),
    ),
  );
}

/** The editor's nine inputs as typed. */
export interface PartnerForm {
  firma: string;
  vorname: string;
  nachname: string;
  email: string;
  telefon: string;
  strasse: string;
  plz: string;
  ort: string;
}

export function partnerForm(p: Vertragspartner | null): PartnerForm {
  return {
    firma: p?.firma ?? '',
    vorname: p?.vorname ?? '',
    nachname: p?.nachname ?? '',
    email: p?.email ?? '',
    telefon: p?.telefon ?? '',
    strasse: p?.strasse ?? '',
    plz: p?.plz ?? '',
    ort: p?.ort ?? '',
  };
}

const trimmedOrNull = (value: string): string | null => {
  const t = value.trim();
  return t === '' ? null : t;
};

/** The record of `save_vertragspartner`, or the message that stops the save before anything is sent. */
export function partnerSaveInput(
  id: string | null,
  form: PartnerForm,
): { input: SaveVertragspartnerInput } | { problem: string } {
  const input: SaveVertragspartnerInput = {
    id,
    firma: trimmedOrNull(form.firma),
    vorname: trimmedOrNull(form.vorname),
    nachname: trimmedOrNull(form.nachname),
    email: trimmedOrNull(form.email),
    telefon: trimmedOrNull(form.telefon),
    strasse: trimmedOrNull(form.strasse),
    plz: trimmedOrNull(form.plz),
    ort: trimmedOrNull(form.ort),
  };
  if (!input.firma && (!input.vorname || !input.nachname)) return { problem: PARTNER_REQUIRED };
  return { input };
}

/**
 * The partner's document in force on `today` (JJJJ-MM-TT): among those whose
 * term contains today, else among all, the one imported last (by import
 * date, else term start); the first in the given order wins a tie.
 */
export function currentDokument(docs: readonly Vertragsdokument[], today: string): Vertragsdokument | null {
  const inForce = docs.filter(
    (d) => (!d.laufzeitVon || d.laufzeitVon <= today) && (!d.laufzeitBis || d.laufzeitBis >= today),
  );
  const pool = inForce.length > 0 ? inForce : docs;
  let best: Vertragsdokument | null = null;
  let bestKey = '';
  for (const d of pool) {
    const key = d.importiertAm ?? d.laufzeitVon ?? '';
    if (best === null || key > bestKey) {
      best = d;
      bestKey = key;
    }
  }
  return best;
}
