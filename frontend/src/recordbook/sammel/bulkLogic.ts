// The bulk entry without its drawing: which bulk buttons the selection
// offers, which fields a dialog receives, the per-field hints of a bulk
// fertilising, the rows of a bulk need assessment, their checks, the records
// they send and the texts they report.

import type {
  BulkDuengebedarfInput,
  BulkDuengebedarfResult,
  BulkMassnahmeInput,
  BulkMassnahmenResult,
  SchlagListItem,
} from '../../api/types';
import { formatDateDe } from '../../shared/format';
import { parseNumber } from '../../shared/massnahmeVocabulary';
import { inputText, trimmedOrNull } from '../inputs';
import { massnahmeFields, type MassnahmeForm } from '../schlagkartei/forms';

/** Rounding noise below this does not count as exceeding a need or a limit. */
export const TOLERANCE = 0.000001;

export function subtitle(count: number, jahr: number): string {
  return `${count} ${count === 1 ? 'Schlag' : 'Schläge'} · ${jahr}`;
}

export interface BulkButtons {
  /** "Düngebedarf ermitteln (n)": from two selected fields */
  duengebedarf: boolean;
  /** "Maßnahme buchen (n)": from one selected field */
  massnahme: boolean;
}

/** No bulk booking goes into a closed year. */
export function bulkButtons(selectedCount: number, jahrGeschlossen: boolean): BulkButtons {
  return {
    duengebedarf: !jahrGeschlossen && selectedCount >= 2,
    massnahme: !jahrGeschlossen && selectedCount >= 1,
  };
}

/** The selected fields in list order; a selected id no longer in the list drops out. */
export function selectedInListOrder(
  schlaege: readonly SchlagListItem[],
  selection: ReadonlySet<string>,
): SchlagListItem[] {
  return schlaege.filter((s) => selection.has(s.id));
}

// ---- Bulk measure ------------------------------------------------------

export interface FieldHint {
  schlagId: string;
  name: string;
  messages: string[];
}

type HintFields = Pick<
  SchlagListItem,
  'id' | 'name' | 'dbeErmitteltAm' | 'nminFehltWarnung' | 'nitratbelastet' | 'duengeSaldo'
>;
type PlannedFields = Pick<
  MassnahmeForm,
  'art' | 'duengerArt' | 'stickstoffGesamt' | 'verfuegbarerStickstoff' | 'phosphor'
>;

/**
 * What one planned fertilising adds per hectare: applied nitrogen against the
 * need (the available nitrogen first), phosphorus, and organic nitrogen
 * against the limit, which caps total nitrogen (the total first, the
 * available nitrogen only when no total is given), as the back end counts them.
 */
export function plannedNutrients(form: PlannedFields): { n: number; p: number; organischN: number } {
  const verfuegbar = parseNumber(form.verfuegbarerStickstoff);
  const gesamt = parseNumber(form.stickstoffGesamt);
  const n = verfuegbar !== null && verfuegbar > 0 ? verfuegbar : (gesamt ?? 0);
  const p = parseNumber(form.phosphor) ?? 0;
  const organisch = form.duengerArt === 'ORGANISCH' || form.duengerArt === 'ORGANISCH_MINERALISCH';
  const gesamtN = gesamt !== null && gesamt > 0 ? gesamt : (verfuegbar ?? 0);
  return { n, p, organischN: organisch ? gesamtN : 0 };
}

const exceeds = (sum: number, limit: number) => sum - limit > TOLERANCE;

/** The fields with hints for a bulk fertilising, in list order; none for any other kind. */
export function bulkMassnahmeHints(schlaege: readonly HintFields[], form: PlannedFields): FieldHint[] {
  if (form.art !== 'DUENGUNG') return [];
  const planned = plannedNutrients(form);
  const hints: FieldHint[] = [];
  for (const s of schlaege) {
    const messages: string[] = [];
    const saldo = s.duengeSaldo;
    if (s.dbeErmitteltAm == null) messages.push('Keine DBE (DüV §4)');
    if (s.nminFehltWarnung) messages.push('Nmin nicht dokumentiert');
    const n = saldo?.stickstoff;
    if (n && n.ermitteltKgHa != null && exceeds((n.geduengtKgHa ?? 0) + planned.n, n.ermitteltKgHa)) {
      messages.push('Stickstoffbedarf würde überschritten');
    }
    const p = saldo?.phosphor;
    if (p && p.ermitteltKgHa != null && exceeds((p.geduengtKgHa ?? 0) + planned.p, p.ermitteltKgHa)) {
      messages.push('Phosphorbedarf würde überschritten');
    }
    // The organic limit binds a field only in a nitrate-polluted area;
    // elsewhere it is the farm's average.
    const org = s.nitratbelastet ? saldo?.organischerStickstoff : undefined;
    if (planned.organischN > 0 && org && exceeds((org.ausgebrachtKgHa ?? 0) + planned.organischN, org.grenzeKgHa)) {
      messages.push('Organische N-Grenze würde überschritten');
    }
    if (messages.length > 0) hints.push({ schlagId: s.id, name: s.name, messages });
  }
  return hints;
}

export function hintsHeading(count: number): string {
  return count === 1 ? `Hinweise für ${count} Schlag:` : `Hinweise für ${count} Schläge:`;
}

export function hintLine(hint: FieldHint): string {
  return `${hint.name}: ${hint.messages.join(' · ')}`;
}

/** The inputs whose change withdraws the acknowledgement of the hints. */
const HINT_FIELDS = ['art', 'duengerArt', 'stickstoffGesamt', 'verfuegbarerStickstoff', 'phosphor'] as const;

export function clearsHintAcknowledgement(before: PlannedFields, after: PlannedFields): boolean {
  return HINT_FIELDS.some((key) => before[key] !== after[key]);
}

export function bulkMassnahmeInput(
  schlaege: readonly Pick<SchlagListItem, 'id'>[],
  jahr: number,
  form: MassnahmeForm,
): BulkMassnahmeInput {
  const fields = massnahmeFields(form);
  return {
    schlagIds: schlaege.map((s) => s.id),
    jahr,
    ...fields,
    ertragDtHa: null,
    notizen: null,
  };
}

export function bulkMassnahmeSuccess(result: BulkMassnahmenResult): string {
  const warnings = result.warnings ?? [];
  return warnings.length > 0
    ? `${result.created} Maßnahmen angelegt (${warnings.length} Hinweise).`
    : `${result.created} Maßnahmen angelegt.`;
}

// ---- Bulk fertiliser-need assessment -----------------------------------

type DbeFields = Pick<
  SchlagListItem,
  | 'id'
  | 'name'
  | 'kultur'
  | 'dbeErmitteltAm'
  | 'dbeStickstoffBedarfKgHa'
  | 'nminKgHa'
  | 'nminProbeDatum'
  | 'duengeSaldo'
>;

export function mitDbe<T extends Pick<SchlagListItem, 'dbeErmitteltAm'>>(schlaege: readonly T[]): T[] {
  return schlaege.filter((s) => s.dbeErmitteltAm != null);
}

export function existingDbeHeading(count: number): string {
  return count === 1 ? `${count} Schlag haben bereits eine DBE:` : `${count} Schläge haben bereits eine DBE:`;
}

/** The fields to save: all when overwriting, otherwise those without an assessment. */
export function fieldsToSave<T extends Pick<SchlagListItem, 'dbeErmitteltAm'>>(
  schlaege: readonly T[],
  overwrite: boolean,
): T[] {
  return overwrite ? schlaege.slice() : schlaege.filter((s) => s.dbeErmitteltAm == null);
}

export interface DbeRow {
  kultur: string;
  stickstoff: string;
  phosphor: string;
  nmin: string;
}

/**
 * A row as it starts, and again whenever the overwrite tick changes. The N
 * need is the one entered, not the balance's net need after Nmin: the row
 * sends an Nmin of its own, which would otherwise come off twice.
 */
export function initialDbeRow(s: DbeFields, overwrite: boolean): DbeRow {
  const fill = overwrite && s.dbeErmitteltAm != null;
  return {
    kultur: inputText(s.kultur),
    stickstoff: fill ? inputText(s.dbeStickstoffBedarfKgHa) : '',
    phosphor: fill ? inputText(s.duengeSaldo?.phosphor?.ermitteltKgHa) : '',
    nmin: inputText(s.nminKgHa),
  };
}

export function nminHoverText(s: Pick<SchlagListItem, 'nminProbeDatum'>): string | undefined {
  return s.nminProbeDatum ? `Letzte Nmin-Probe: ${formatDateDe(s.nminProbeDatum)}` : undefined;
}

export const FEWER_THAN_TWO_TEXT =
  'Weniger als zwei Schläge zum Speichern — aktivieren Sie „Bestehende überschreiben“ oder wählen Sie weitere Schläge ohne DBE.';

/** The record to send, or the first message that stops the send. */
export function bulkDuengebedarfInput(
  toSave: readonly Pick<SchlagListItem, 'id' | 'name'>[],
  rows: Readonly<Record<string, DbeRow>>,
  jahr: number,
  ermitteltAm: string,
  methodeQuelle: string,
  overwrite: boolean,
): { input: BulkDuengebedarfInput } | { error: string } {
  if (toSave.length < 2) {
    return { error: 'Mindestens zwei Schläge ohne DBE erforderlich — oder „Bestehende überschreiben“ aktivieren.' };
  }
  const out: BulkDuengebedarfInput['rows'] = [];
  for (const s of toSave) {
    const row = rows[s.id] ?? { kultur: '', stickstoff: '', phosphor: '', nmin: '' };
    const stickstoff = parseNumber(row.stickstoff);
    if (stickstoff === null) return { error: `N-Bedarf fehlt (${s.name})` };
    if (row.kultur.trim() === '') return { error: `Kultur fehlt (${s.name})` };
    out.push({
      schlagId: s.id,
      kultur: row.kultur.trim(),
      stickstoffBedarfKgHa: stickstoff,
      phosphorBedarfKgHa: parseNumber(row.phosphor),
      nminKgHa: parseNumber(row.nmin),
      zielertragDtHa: null,
    });
  }
  return {
    input: { jahr, ermitteltAm, methodeQuelle: trimmedOrNull(methodeQuelle), overwriteExisting: overwrite, rows: out },
  };
}

export function bulkDuengebedarfSuccess(result: BulkDuengebedarfResult): string {
  const skipped = result.skipped ?? [];
  return skipped.length > 0
    ? `${result.saved} Düngebedarfsermittlungen gespeichert, ${skipped.length} übersprungen.`
    : `${result.saved} Düngebedarfsermittlungen gespeichert.`;
}
