// The rules of the parcel list and the trash: which rows a filter keeps, how
// they sort, which partners the filter offers, which selected ids an action
// takes, and the texts of the row cells and of the list's questions and
// answers. Pure functions; the screens only draw their results.

import type { FlaecheListItem } from '../../api/types';
import { countText, formatHa } from '../../shared/format';
import type { SearchField } from '../../shared/search';
import type { SortState } from '../../shared/sort';
import { SWAP_KINDS, bewirtschaftungsartLabel, bioStatusLabel, nutzungsartLabel } from './labels';

export type FlaechenSortKey =
  | 'name'
  | 'schlagName'
  | 'nutzungsart'
  | 'bewirtschaftungsart'
  | 'vertragspartnerName'
  | 'groesseHa'
  | 'bioStatus'
  | 'gemarkung';

export const DEFAULT_SORT: SortState<FlaechenSortKey> = { key: 'name', direction: 'asc' };

/**
 * What the search box looks into: the texts as the row shows them, so a label
 * with its value ("Flur 1") is found as it stands there.
 */
export const SEARCH_KEYS: readonly SearchField<FlaecheListItem>[] = [
  'name',
  'schlagName',
  lageText,
  'vertragspartnerName',
];

/** The Vertragspartner filter's value for parcels without a registered partner. */
export const OHNE_VERTRAGSPARTNER = 'OHNE';

export interface FlaechenFilter {
  ohneSchlag: boolean;
  /** a tenure kind, or null for all */
  bewirtschaftung: string | null;
  /** a partner id, OHNE_VERTRAGSPARTNER, or null for all */
  vertragspartner: string | null;
}

export function applyFilters(items: readonly FlaecheListItem[], filter: FlaechenFilter): FlaecheListItem[] {
  return items.filter((f) => {
    if (filter.ohneSchlag && f.schlagId) return false;
    if (filter.bewirtschaftung !== null && f.bewirtschaftungsart !== filter.bewirtschaftung) return false;
    if (filter.vertragspartner === OHNE_VERTRAGSPARTNER) return f.vertragspartnerId == null;
    if (filter.vertragspartner !== null) return f.vertragspartnerId === filter.vertragspartner;
    return true;
  });
}

/** "Filter zurücksetzen" is offered only while something narrows the rows. */
export function isFilterActive(bewirtschaftung: string | null, vertragspartner: string | null, search: string) {
  return bewirtschaftung !== null || vertragspartner !== null || search.trim() !== '';
}

const collator = new Intl.Collator('de', { sensitivity: 'base' });

const blankAsNull = (text: string | null | undefined): string | null => {
  const trimmed = text?.trim() ?? '';
  return trimmed === '' ? null : trimmed;
};

function sortValue(f: FlaecheListItem, key: FlaechenSortKey): string | number | null {
  switch (key) {
    case 'name':
      return f.name;
    case 'nutzungsart':
      return nutzungsartLabel(f.nutzungsart);
    case 'bewirtschaftungsart':
      return bewirtschaftungsartLabel(f.bewirtschaftungsart);
    case 'bioStatus':
      return bioStatusLabel(f.bioStatus);
    case 'groesseHa':
      return typeof f.groesseHa === 'number' && Number.isFinite(f.groesseHa) ? f.groesseHa : null;
    case 'gemarkung':
    case 'schlagName':
    case 'vertragspartnerName':
      return blankAsNull(f[key]);
  }
}

function compareValues(a: string | number, b: string | number): number {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return collator.compare(String(a), String(b));
}

/**
 * Rows in sort order. Empty values come last in both directions; equal values
 * fall back to the name and then the id, always ascending, so the order is
 * stable across reloads.
 */
export function sortFlaechen(items: readonly FlaecheListItem[], sort: SortState<FlaechenSortKey>): FlaecheListItem[] {
  const sign = sort.direction === 'desc' ? -1 : 1;
  // Each row's key is taken once, not once per comparison.
  const keyed = items.map((f) => ({ f, v: sortValue(f, sort.key) }));
  keyed.sort((x, y) => {
    const va = x.v;
    const vb = y.v;
    if (va === null && vb !== null) return 1;
    if (vb === null && va !== null) return -1;
    if (va !== null && vb !== null) {
      const byKey = compareValues(va, vb) * sign;
      if (byKey !== 0) return byKey;
    }
    const a = x.f;
    const b = y.f;
    const byName = collator.compare(a.name, b.name);
    if (byName !== 0) return byName;
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
  });
  return keyed.map((k) => k.f);
}

export interface PartnerOption {
  id: string;
  name: string;
}

/** Every registered partner of the rows once, by name; free-text partners are not offered. */
export function vertragspartnerOptions(items: readonly FlaecheListItem[]): PartnerOption[] {
  const byId = new Map<string, string>();
  for (const f of items) {
    const name = blankAsNull(f.vertragspartnerName);
    if (f.vertragspartnerId && name && !byId.has(f.vertragspartnerId)) byId.set(f.vertragspartnerId, name);
  }
  return [...byId].map(([id, name]) => ({ id, name })).sort((a, b) => collator.compare(a.name, b.name));
}

/** The selected ids among the given rows, in the rows' order. */
export function selectedIds(rows: readonly { id: string }[], selection: ReadonlySet<string>): string[] {
  return rows.filter((r) => selection.has(r.id)).map((r) => r.id);
}

/** The trash selection after a reload: only ids that are still in the trash. */
export function pruneSelection(selection: ReadonlySet<string>, rows: readonly { id: string }[]): Set<string> {
  const present = new Set(rows.map((r) => r.id));
  return new Set([...selection].filter((id) => present.has(id)));
}

// Row cells

/** District, map sheet and parcel number under the name: "Pelkow · Flur 3 · 26". */
export function lageText(f: Pick<FlaecheListItem, 'gemarkung' | 'flur' | 'flurstueck'>): string {
  const parts = [blankAsNull(f.gemarkung), f.flur?.trim() ? `Flur ${f.flur.trim()}` : null, blankAsNull(f.flurstueck)];
  return parts.filter((p): p is string => p !== null).join(' · ');
}

/** The harvest year up to which a tenure runs: the year of its end date. */
export function gueltigBisJahr(gueltigBis: string | null | undefined): number | null {
  if (!gueltigBis) return null;
  const year = Number(gueltigBis.slice(0, 4));
  return Number.isInteger(year) && gueltigBis.length >= 4 ? year : null;
}

/** A swapped parcel that no agreement accounts for. */
export function fehltTauschvereinbarung(f: Pick<FlaecheListItem, 'bewirtschaftungsart' | 'tauschvereinbarungId'>) {
  return SWAP_KINDS.has(f.bewirtschaftungsart) && !f.tauschvereinbarungId;
}

export const haText = (value: number | null | undefined) => `${formatHa(value)} ha`;

const euro = new Intl.NumberFormat('de-DE', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** A yearly rent: "67,66 €", or "—" without one. */
export function formatRent(value: number | null | undefined): string {
  return value == null || !Number.isFinite(value) ? '—' : `${euro.format(value)} €`;
}

// Texts of the list's buttons, questions and answers

export const KEINE_AUSWAHL = 'Bitte zuerst mindestens eine Fläche auswählen.';

/** A button label with the number of selected rows: "Löschen (3)", or the bare label for none. */
export const withCount = (label: string, n: number) => (n > 0 ? `${label} (${n})` : label);

const flaechen = (n: number) => countText(n, 'Fläche', 'Flächen');

export const deleteQuestion = (n: number) =>
  n === 1
    ? `${flaechen(n)} löschen? Sie wird in den Papierkorb verschoben und kann dort wiederhergestellt werden.`
    : `${flaechen(n)} löschen? Sie werden in den Papierkorb verschoben und können dort wiederhergestellt werden.`;
export const deletedText = (count: number) => `${flaechen(count)} gelöscht (im Papierkorb wiederherstellbar).`;
export const restoredText = (count: number) => `${flaechen(count)} wiederhergestellt.`;
export const purgeQuestion = (n: number) =>
  n === 1
    ? `Diese Fläche wird endgültig gelöscht und kann nicht wiederhergestellt werden.\n\n${flaechen(n)} wird endgültig gelöscht.`
    : `Diese Flächen werden endgültig gelöscht und können nicht wiederhergestellt werden.\n\n${flaechen(n)} werden endgültig gelöscht.`;
export const purgedText = (count: number) => `${flaechen(count)} endgültig gelöscht.`;
export const ohneSchlagText = (n: number) => `Filter: ohne Schlag (${flaechen(n)})`;
