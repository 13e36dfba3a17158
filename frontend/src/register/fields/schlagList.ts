// The rules behind the cells of the field list and the message of a shape
// import, as plain functions over the list's records.

import type { SchlagListItem } from '../../api/types';
import { formatDateDe, formatKgHa } from '../../shared/format';

/** Fields of the list that the search looks at. */
export const SCHLAG_SEARCH_FIELDS = ['name', 'kultur', 'vorfrucht'] as const satisfies readonly (keyof SchlagListItem)[];

export { ANTRAG_SYSTEM_NAME } from '../../importexport/shapeImport';

export type Tone = 'plain' | 'grey' | 'amber' | 'red';

export interface Cell {
  text: string;
  tone: Tone;
}

export function massnahmenCell(item: Pick<SchlagListItem, 'massnahmenCount' | 'letzteMassnahmeDatum'>): Cell {
  if (!item.massnahmenCount) return { text: '0', tone: 'grey' };
  const date = item.letzteMassnahmeDatum ? ` · ${formatDateDe(item.letzteMassnahmeDatum)}` : '';
  return { text: `${item.massnahmenCount}${date}`, tone: 'plain' };
}

export function dbeCell(item: Pick<SchlagListItem, 'dbeErmitteltAm'>): Cell {
  return item.dbeErmitteltAm ? { text: formatDateDe(item.dbeErmitteltAm), tone: 'plain' } : { text: 'fehlt', tone: 'amber' };
}

export function nminCell(item: Pick<SchlagListItem, 'nminFehltWarnung' | 'nminProbeDatum'>): Cell {
  if (item.nminFehltWarnung) return { text: 'fehlt', tone: 'amber' };
  if (item.nminProbeDatum) return { text: formatDateDe(item.nminProbeDatum), tone: 'plain' };
  return { text: '—', tone: 'grey' };
}

const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

export function nOffenCell(item: Pick<SchlagListItem, 'duengeSaldo'>): Cell {
  const saldo = item.duengeSaldo;
  if (saldo?.dbeFehlt === true) return { text: 'DBE fehlt', tone: 'red' };
  const n = saldo?.stickstoff;
  if (n?.ueberschritten === true) return { text: 'N überschritten', tone: 'red' };
  if (!n || num(n.ermitteltKgHa) === null) return { text: '—', tone: 'grey' };
  return { text: formatKgHa(num(n.offenKgHa) ?? 0), tone: 'plain' };
}

export type AmpelColour = 'emerald' | 'amber' | 'red';

export function ampel(value: string): { colour: AmpelColour; text: string } {
  switch (value) {
    case 'gruen':
      return { colour: 'emerald', text: 'Offener Bedarf' };
    case 'gelb':
      return { colour: 'amber', text: 'Beachten' };
    default:
      return { colour: 'red', text: 'Überschritten / DBE fehlt' };
  }
}

export function flurstueckeCell(count: number): Cell {
  if (count === 0) return { text: 'Keine Flurstücke', tone: 'amber' };
  return { text: `${count} ${count === 1 ? 'Flurstück' : 'Flurstücke'}`, tone: 'grey' };
}

export interface SchlagBadge {
  text: string;
  look: 'red' | 'yellow' | 'sky' | 'emerald';
  title?: string;
}

/** The year's area marks, then the protection marks with the note as tooltip. */
export function schlagBadges(
  item: Pick<
    SchlagListItem,
    'nitratbelastet' | 'eutrophiert' | 'gewaesserrandstreifenRelevant' | 'gloezRelevant' | 'schutzhinweis'
  >,
): SchlagBadge[] {
  const badges: SchlagBadge[] = [];
  if (item.nitratbelastet) badges.push({ text: 'Nitratbelastet', look: 'red' });
  if (item.eutrophiert) badges.push({ text: 'Eutrophiert', look: 'yellow' });
  const title = item.schutzhinweis ?? undefined;
  if (item.gewaesserrandstreifenRelevant) badges.push({ text: 'Gewässerrandstreifen', look: 'sky', title });
  if (item.gloezRelevant) badges.push({ text: 'Landschaftselement', look: 'emerald', title });
  return badges;
}

/** What the shape import reports back. */
export interface ShapeImportOutcome {
  created: number;
  skipped: number;
  errors: readonly { grund?: string | null }[];
}

/** The import's answer in the form the list reads; missing counts are 0. */
export function toShapeImportOutcome(answer: unknown): ShapeImportOutcome {
  const a = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
  const errors = Array.isArray(a.errors)
    ? a.errors.map((e) => ({ grund: e && typeof e === 'object' ? ((e as { grund?: unknown }).grund as string) : null }))
    : [];
  return { created: count(a.created), skipped: count(a.skipped), errors };
}

/** The banner after a shape import: green when a field was created, else red. */
export function shapeImportMessage(result: ShapeImportOutcome): { kind: 'ok' | 'err'; text: string } {
  const errors = result.errors.length;
  let text = `${result.created} Schläge importiert`;
  if (errors > 0) text += `, ${errors} Fehler`;
  if (result.skipped > 0) text += `, ${result.skipped} Teilflächen übersprungen`;
  text += '.';
  return { kind: result.created > 0 ? 'ok' : 'err', text };
}

/** A name that already existed sends the user to the plausibility check. */
export function shapeImportNeedsPlausibility(result: ShapeImportOutcome): boolean {
  return result.errors.some((e) => typeof e.grund === 'string' && e.grund.includes('existiert bereits'));
}
