// What the record card shows, as plain functions over the card: the head
// lines, the ordinance warnings, the rows of the nutrient balance, the lines
// of soil samples and measures, and the hints of the need-assessment form.

import type {
  DuengeSaldo,
  DuengeSaldoNaehrstoff,
  DuengeSaldoOrganisch,
  KarteiBodenprobe,
  KarteiMassnahme,
  SchlagKartei,
} from '../../api/types';
import { countText, formatDateDe, formatHa, formatKgHa, formatNumber } from '../../shared/format';
import { MASSNAHME_ARTEN } from '../../shared/massnahmeVocabulary';
import { BODENPROBE_METHODEN, optionLabel } from '../inputs';

export function headerAreaLine(kartei: Pick<SchlagKartei, 'groesseHa' | 'jahr'>): string {
  return `${formatHa(kartei.groesseHa)} ha · ${kartei.jahr}`;
}

export function headerCropLine(kartei: Pick<SchlagKartei, 'kultur' | 'duengungSummen'>): string {
  const summen = kartei.duengungSummen;
  return `${kartei.kultur || 'Keine Kultur'} · N: ${formatKgHa(summen?.stickstoffKgHa ?? null)} · P: ${formatKgHa(
    summen?.phosphorKgHa ?? null,
  )}`;
}

export function closedYearNotice(jahr: number): string {
  return `Erntejahr ${jahr} ist abgeschlossen — Einträge können nur gelesen und exportiert werden.`;
}

/** The ordinance warnings of the card, in the order the card shows them. */
export function karteiWarnings(
  kartei: Pick<SchlagKartei, 'duengebedarfWarnung' | 'nminFehltWarnung' | 'pProbeFaelligWarnung' | 'jahr'>,
): string[] {
  const out: string[] = [];
  const w = kartei.duengebedarfWarnung;
  if (w?.typ === 'fehlt') {
    out.push(
      `Düngung ohne vorherige Bedarfsermittlung (DüV §4) — ${countText(w.anzahlDuengungen, 'Eintrag', 'Einträge')}`,
    );
  } else if (w?.typ === 'nach_duengung') {
    out.push(`Bedarfsermittlung liegt nach der ersten Düngung (${formatDateDe(w.ersteDuengung)})`);
  }
  if (kartei.nminFehltWarnung) {
    out.push(
      `Keine Nmin-Bestimmung für ${kartei.jahr} dokumentiert (DüV §4 Abs. 4) — vor erheblicher N-Düngung erforderlich auf Ackerland.`,
    );
  }
  if (kartei.pProbeFaelligWarnung) {
    out.push('P-Bodenprobe überfällig — letzte Bestimmung liegt mehr als 6 Jahre zurück (Schlag ≥ 1 ha).');
  }
  return out;
}

export type BarTone = 'red' | 'green' | 'grey';

export interface SaldoRow {
  label: string;
  text: string;
  /** filled share of the bar, 0 … 100 */
  percent: number;
  tone: BarTone;
}

function saldoRow(label: string, n: DuengeSaldoNaehrstoff): SaldoRow {
  const need = n.ermitteltKgHa;
  const applied = n.geduengtKgHa ?? 0;
  const open = n.ueberschritten ? 'überschritten' : formatKgHa(n.offenKgHa ?? 0);
  const percent = Math.min(100, (applied / Math.max(need ?? 0, applied, 1)) * 100);
  const tone: BarTone = n.ueberschritten ? 'red' : (n.offenKgHa ?? 0) > 0 ? 'green' : 'grey';
  return {
    label,
    text: `Ermittelt ${formatKgHa(need)} · Gedüngt ${formatKgHa(applied)} · Offen ${open}`,
    percent: Math.max(0, percent),
    tone,
  };
}

/** Nitrogen always; phosphorus when a need exists or phosphorus was applied. */
export function saldoRows(saldo: DuengeSaldo): SaldoRow[] {
  const rows = [saldoRow('Stickstoff (N)', saldo.stickstoff)];
  const p = saldo.phosphor;
  if (p.ermitteltKgHa != null || (p.geduengtKgHa ?? 0) > 0) rows.push(saldoRow('Phosphor (P₂O₅)', p));
  return rows;
}

export interface OrganicLine {
  text: string;
  tone: 'plain' | 'amber' | 'red';
}

/** The text colour of each tone. */
export const organicToneClass: Readonly<Record<OrganicLine['tone'], string>> = {
  plain: 'text-gray-600',
  amber: 'font-medium text-amber-800',
  red: 'font-medium text-red-700',
};

/** Rounding noise of summed decimal amounts, far below a gram per hectare. */
const ORGANIC_TOLERANCE = 0.000001;

/**
 * The field's organic nitrogen. In a nitrate-polluted area the 170 kg bind
 * the field: from 90 % up to the limit itself it is yellow (at the limit
 * "Grenze erreicht"), only above it red. Elsewhere the limit is the farm's
 * average, so the field's figure is for orientation only.
 */
export function organicLine(o: DuengeSaldoOrganisch, nitratbelastet: boolean): OrganicLine {
  const amount = formatKgHa(o.ausgebrachtKgHa);
  if (!nitratbelastet) {
    return {
      text: `Organischer N: ${amount} (zur Orientierung — maßgeblich ist der Betriebsdurchschnitt von ${formatNumber(o.grenzeKgHa)} kg N/ha)`,
      tone: 'plain',
    };
  }
  const text = `Organischer N: ${amount} von ${formatKgHa(o.grenzeKgHa)}`;
  if (o.ausgeschoepft) return { text: `${text} (Grenze ausgeschöpft)`, tone: 'red' };
  if (o.warnung && o.ausgebrachtKgHa >= o.grenzeKgHa - ORGANIC_TOLERANCE) {
    return { text: `${text} (Grenze erreicht)`, tone: 'amber' };
  }
  if (o.warnung) return { text: `${text} (nahe Grenze)`, tone: 'amber' };
  return { text, tone: 'plain' };
}

export function methodeLabel(methode: string): string {
  return optionLabel(BODENPROBE_METHODEN, methode);
}

export function bodenprobeArtLabel(art: string): string {
  return art === 'NMIN' ? 'Nmin' : art === 'PHOSPHAT' ? 'Phosphat' : art;
}

/** The value line of a soil sample: date, value and unit, then depth and P method when set. */
export function bodenprobeLine(p: KarteiBodenprobe): string {
  let line = `${formatDateDe(p.probeDatum)} · ${formatNumber(p.wert)} ${p.wertEinheit}`;
  if (p.tiefeBeschreibung) line += ` · ${p.tiefeBeschreibung}`;
  if (p.pMethode) line += ` · ${p.pMethode}`;
  return line;
}

/** Laboratory and report number joined; null when neither is set. */
export function bodenprobeLabLine(p: KarteiBodenprobe): string | null {
  const parts = [p.labor, p.berichtsnummer].filter((v): v is string => !!v);
  return parts.length ? parts.join(' · ') : null;
}

export function massnahmeArtLabel(art: string): string {
  return optionLabel(MASSNAHME_ARTEN, art);
}

/** The date of a measure, followed by its total nitrogen when it has one. */
export function massnahmeLine(m: KarteiMassnahme): string {
  let line = formatDateDe(m.datum);
  if (m.stickstoffGesamtKgHa != null) line += ` · N ${formatKgHa(m.stickstoffGesamtKgHa)}`;
  return line;
}

/** The latest Nmin sample dated on or before the end of the year; the card lists samples newest first. */
export function latestNminProbe(bodenproben: readonly KarteiBodenprobe[], jahr: number): KarteiBodenprobe | null {
  const limit = `${jahr}-12-31`;
  let best: KarteiBodenprobe | null = null;
  for (const p of bodenproben) {
    if (p.art !== 'NMIN' || p.probeDatum > limit) continue;
    if (!best || p.probeDatum > best.probeDatum) best = p;
  }
  return best;
}

/** The label of the need as typed: the need sheet's figure before Nmin is taken off. */
export const N_BEDARF_LABEL = 'N-Bedarf vor Nmin-Abzug (kg/ha)';

/**
 * The need the balance measures the applied nitrogen against, shown beside
 * the need as it is typed: the need less the Nmin (none typed takes nothing
 * off), never below 0; null while the need is not a number.
 */
export function nachNminText(nBedarf: number | null, nmin: number | null): string | null {
  if (nBedarf === null) return null;
  const netto = Math.max(0, nBedarf - (nmin ?? 0));
  return `nach Nmin-Abzug: ${formatNumber(netto)} kg N/ha`;
}

/** The reduction in a nitrate-polluted area; shown only, never stored. */
export function abschlagText(nitratbelastet: boolean, nBedarf: number | null): string | null {
  if (!nitratbelastet || nBedarf === null) return null;
  return `§13a N-Abschlag (Anzeige): −${formatKgHa(0.2 * nBedarf)} (20 % vom N-Bedarf im nitratbelasteten Gebiet)`;
}

/** Why the need on grassland is the figure entered. */
export const NMIN_GRUENLAND_TEXT = 'Nmin wird auf Grünland nicht abgezogen';

/**
 * Both crops when the year's assessment was made for another main crop than
 * the one grown ("DBE für Winterraps, angebaut Winterweizen"); null otherwise.
 */
export function dbeKulturText(
  dbeKultur: string | null | undefined,
  kultur: string | null | undefined,
  abweichend: boolean | undefined,
): string | null {
  if (!abweichend || !dbeKultur || !kultur) return null;
  return `DBE für ${dbeKultur.trim()}, angebaut ${kultur.trim()}`;
}

/** The notes under the card's balance: the assessment's crop and grassland's need. */
export function saldoNotes(
  kartei: Pick<SchlagKartei, 'duengebedarf' | 'kultur' | 'dbeKulturAbweichend' | 'nurGruenland'>,
): string[] {
  const notes: string[] = [];
  const kultur = dbeKulturText(kartei.duengebedarf?.kultur, kartei.kultur, kartei.dbeKulturAbweichend);
  if (kultur) notes.push(kultur);
  if (kartei.nurGruenland && kartei.duengebedarf) notes.push(NMIN_GRUENLAND_TEXT);
  return notes;
}
