// What the dashboard derives from the cockpit and the shell's area figures:
// the meta line, the to-do rows, the measure lines, the crop shares and the
// widths of the nutrient bars. Everything here is display logic over values
// the back end computed; no figure of the balance itself is computed here.

import type { AnbauAnteil, CockpitMassnahme, DuengeBilanzPosten, FarmOperationsCockpit } from '../../api/types';
import type { ComplianceFilterId } from '../../shared/compliance';
import { countWord, formatAmount, formatDateDe, formatHa } from '../../shared/format';
import type { AreaFigures } from './areaFigures';

/** "Musterhof · Erntejahr 2025 · 3 Schläge · 42,10 ha · 7 Flächen · Bewirtschaftet 40,00 ha · Bio 0,00 ha" */
export function cockpitMetaLine(
  cockpit: Pick<FarmOperationsCockpit, 'betriebName' | 'jahr' | 'schlagCount' | 'gesamtHa'>,
  areas?: Pick<AreaFigures, 'flaechenCount' | 'bewirtschafteteFlaecheHa' | 'bioFlaecheHa'> | null,
): string {
  let line =
    `${cockpit.betriebName} · Erntejahr ${cockpit.jahr} · ${cockpit.schlagCount} ` +
    `${countWord(cockpit.schlagCount, 'Schlag', 'Schläge')} · ${formatHa(cockpit.gesamtHa)} ha`;
  if (areas) {
    line +=
      ` · ${areas.flaechenCount} ${countWord(areas.flaechenCount, 'Fläche', 'Flächen')}` +
      ` · Bewirtschaftet ${formatHa(areas.bewirtschafteteFlaecheHa)} ha` +
      ` · Bio ${formatHa(areas.bioFlaecheHa)} ha`;
  }
  return line;
}

/** Where a to-do row leads: the parcels without a field, or a compliance filter of the field-record list. */
export type TodoTarget = { kind: 'flaechen-ohne-schlag' } | { kind: 'filter'; filter: ComplianceFilterId };

export interface TodoRow {
  id: string;
  label: string;
  count: number;
  target: TodoTarget;
}

/** The six rows of "Handlungsbedarf", in their fixed order. */
export function todoRows(
  compliance: FarmOperationsCockpit['compliance'],
  areas: Pick<AreaFigures, 'flaechenOhneSchlagCount' | 'schlaegeOhneFlaechenCount'>,
): TodoRow[] {
  const filter = (id: ComplianceFilterId): TodoTarget => ({ kind: 'filter', filter: id });
  return [
    {
      id: 'flaechen-ohne-schlag',
      label: 'Flächen ohne Schlag',
      count: areas.flaechenOhneSchlagCount,
      target: { kind: 'flaechen-ohne-schlag' },
    },
    {
      id: 'ohne-flurstuecke',
      label: 'Schläge ohne Flurstücke',
      count: areas.schlaegeOhneFlaechenCount,
      target: filter('ohne-flurstuecke'),
    },
    { id: 'ohne-dbe', label: 'Schläge ohne DBE', count: compliance.schlaegeOhneDbe, target: filter('ohne-dbe') },
    {
      id: 'ohne-nmin',
      label: 'Schläge ohne Nmin (Ackerland)',
      count: compliance.schlaegeOhneNmin,
      target: filter('ohne-nmin'),
    },
    {
      id: 'p-probe-faellig',
      label: 'P-Probe überfällig',
      count: compliance.schlaegePProbeFaellig,
      target: filter('p-probe-faellig'),
    },
    {
      id: 'bedarf-ueberschritten',
      label: 'Düngebedarf überschritten',
      count: compliance.schlaegeBedarfUeberschritten,
      target: filter('bedarf-ueberschritten'),
    },
  ];
}

/** The heading of the to-do card: the open total, or that nothing is left. */
export function todoHeading(rows: readonly Pick<TodoRow, 'count'>[]): string {
  const total = rows.reduce((sum, row) => sum + row.count, 0);
  return total > 0 ? `Handlungsbedarf · ${total} offen` : 'Handlungsbedarf · alles erledigt';
}

const MASSNAHME_ART_LABELS: Readonly<Record<string, string>> = {
  AUSSAAT: 'Aussaat',
  DUENGUNG: 'Düngung',
  PFLANZENSCHUTZ: 'Pflanzenschutz',
  BODENBEARBEITUNG: 'Bodenbearbeitung',
  ERNTE: 'Ernte',
  SONSTIGES: 'Sonstiges',
};

/** The German label of a measure kind; an unknown kind is shown as it is. */
export function massnahmeArtLabel(art: string): string {
  return Object.hasOwn(MASSNAHME_ART_LABELS, art) ? MASSNAHME_ART_LABELS[art] : art;
}

/** The second line of a latest-measure row: date, field, kind and, when given, the quantity, in German form. */
export function massnahmeDetailLine(
  m: Pick<CockpitMassnahme, 'datum' | 'schlagName' | 'art' | 'mengeProHa' | 'mengeEinheit'>,
): string {
  let line = `${formatDateDe(m.datum)} · ${m.schlagName} · ${massnahmeArtLabel(m.art)}`;
  if (m.mengeProHa !== null && m.mengeProHa !== undefined) {
    line += ` · ${`${formatAmount(m.mengeProHa)} ${m.mengeEinheit ?? ''}`.trim()}`;
  }
  return line;
}

/** A share (0..1) in whole percent, halves rounded upwards; the product is first cleared of binary noise. */
export function sharePercent(anteil: number): number {
  if (!Number.isFinite(anteil)) return 0;
  return Math.round(Number((anteil * 100).toPrecision(12)));
}

export interface AnbauRow {
  kultur: string;
  flaecheHa: number;
  percent: number;
  /** bar width in percent of its track, 0..100 */
  barWidth: number;
}

export const ANBAU_ROWS_SHOWN = 5;

/** The first five crop shares with their percentages, and how many crops are left over. */
export function anbauRows(entries: readonly AnbauAnteil[]): { rows: AnbauRow[]; more: number } {
  const rows = entries.slice(0, ANBAU_ROWS_SHOWN).map((entry) => {
    const percent = sharePercent(entry.anteil);
    return {
      kultur: entry.hauptkultur,
      flaecheHa: entry.flaecheHa,
      percent,
      barWidth: Math.min(Math.max(percent, 0), 100),
    };
  });
  return { rows, more: Math.max(entries.length - ANBAU_ROWS_SHOWN, 0) };
}

/** "weitere 2 Kulturen" / "weitere 1 Kultur" */
export function moreCropsLine(more: number): string {
  return `weitere ${more} ${countWord(more, 'Kultur', 'Kulturen')}`;
}

const num = (value: number | null | undefined) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/**
 * Width of a nutrient's bar in percent of its track (up to 120, the track
 * cuts it): applied against determined need; with no need but something
 * applied a full bar, with neither an empty one.
 */
export function nutrientBarWidth(posten: Pick<DuengeBilanzPosten, 'ermitteltKg' | 'geduengtKg'>): number {
  const ermittelt = num(posten.ermitteltKg);
  const geduengt = num(posten.geduengtKg);
  if (ermittelt <= 0) return geduengt > 0 ? 100 : 0;
  return Math.min((geduengt / ermittelt) * 100, 120);
}

/** The value a bar announces as a progress bar: its width rounded, at most 100. */
export function progressValue(width: number): number {
  return Math.min(Math.max(Math.round(width), 0), 100);
}
