// The rules behind the cells of the field list (the field list and the
// field-record list draw them alike), as plain functions over the list's records.

import type { DuengeSaldo, SchlagListItem } from '../../api/types';
import { formatDateDe, formatKgHa } from '../format';

/** Fields of the list that the search looks at. */
export const SCHLAG_SEARCH_FIELDS = [
  'name',
  'kultur',
  'vorfrucht',
] as const satisfies readonly (keyof SchlagListItem)[];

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
  return item.dbeErmitteltAm
    ? { text: formatDateDe(item.dbeErmitteltAm), tone: 'plain' }
    : { text: 'fehlt', tone: 'amber' };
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

/**
 * The open nitrogen as a folded line under the status, where the list folds
 * its column: only what the status does not already say ("N überschritten",
 * "DBE fehlt" are causes of its red light), and nothing without a need.
 */
export function foldedNOffen(item: Pick<SchlagListItem, 'duengeSaldo'>): Cell | null {
  const cell = nOffenCell(item);
  return cell.tone === 'red' || cell.tone === 'grey' ? null : cell;
}

export type AmpelColour = 'emerald' | 'amber' | 'red';

/** The red light's text when the balance names no cause of its own. */
export const ROT_TEXT = 'Überschritten / DBE fehlt';

/**
 * What turns a balance red, in the order a user fixes it: the missing need
 * assessment, the nitrogen or phosphorus need exceeded, the organic nitrogen
 * limit reached. Read from the flags the back end answers with the balance,
 * so its rules (net need, the limit of a polluted field) hold here unchanged.
 */
export function rotCauses(
  saldo:
    Partial<Pick<DuengeSaldo, 'dbeFehlt' | 'stickstoff' | 'phosphor' | 'organischerStickstoff'>> | null | undefined,
): string[] {
  if (!saldo) return [];
  const causes: string[] = [];
  if (saldo.dbeFehlt === true) causes.push('DBE fehlt');
  if (saldo.stickstoff?.ueberschritten === true) causes.push('N überschritten');
  if (saldo.phosphor?.ueberschritten === true) causes.push('P überschritten');
  if (saldo.organischerStickstoff?.ausgeschoepft === true) causes.push('Organische N-Grenze ausgeschöpft');
  return causes;
}

/**
 * The traffic light's colour and label; a red one names the causes its
 * balance holds (`lines`: one per cause, the label's parts).
 */
export function ampel(
  value: string,
  saldo?: Parameters<typeof rotCauses>[0],
): { colour: AmpelColour; text: string; lines: string[] } {
  const light = (colour: AmpelColour, lines: string[]) => ({ colour, text: lines.join(' · '), lines });
  switch (value) {
    case 'gruen':
      return light('emerald', ['Offener Bedarf']);
    case 'gelb':
      return light('amber', ['Beachten']);
    default: {
      const causes = rotCauses(saldo);
      return light('red', causes.length > 0 ? causes : [ROT_TEXT]);
    }
  }
}

// The lines too long for a list's status column, shortened there; the
// column shows each line whole on one line.
const LIST_LINES: Readonly<Record<string, string>> = {
  'Organische N-Grenze ausgeschöpft': 'Org. N-Grenze',
};

/** A line of the light as a list's status column shows it. */
export function listLine(line: string): string {
  return LIST_LINES[line] ?? line;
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
