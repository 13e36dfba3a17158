// The crop-planning screen without its drawing: the verdict styles, what a
// year's cell shows, the status bar, and the record a field's plan sends.

import type { AnbauplanJahr, GloezStatus, SchlagKartei, UpsertSchlagJahrInput } from '../../api/types';
import { formatShare } from '../../shared/format';
import { inputText, trimmedOrNull } from '../inputs';

export interface GloezStyle {
  label: string;
  colour: 'green' | 'amber' | 'red';
}

export const GLOEZ_STATUS_STYLES: Record<GloezStatus, GloezStyle> = {
  ok: { label: 'Fruchtwechsel erfüllt', colour: 'green' },
  warnung: { label: 'Prüfen', colour: 'amber' },
  verstoss: { label: 'GLÖZ-7-Verstoß', colour: 'red' },
};

/** The style of a verdict; an unknown value is shown as the doubtful one under its own name. */
export function gloezStyle(status: string): GloezStyle {
  return GLOEZ_STATUS_STYLES[status as GloezStatus] ?? { label: status, colour: 'amber' };
}

export function thresholdLine(schwellenwertAnteil: number): string {
  return `GLÖZ 7 (GAPKondV §18): auf ≥ ${formatShare(
    schwellenwertAnteil,
  )} der Ackerfläche jährlicher Wechsel der Hauptkultur oder Zwischenfrucht.`;
}

/** Width of the status bar in percent: the change share, never beyond the full bar. */
export function barPercent(anteil: number): number {
  if (!Number.isFinite(anteil)) return 0;
  return Math.min(100, Math.max(0, anteil * 100));
}

export interface CellLines {
  main: string;
  hauptkultur: string | null;
  zwischenfrucht: string | null;
}

const blank = (value: string | null | undefined) => value == null || value.trim() === '';

/** What one year of a field shows in the matrix. */
export function cellLines(entry: Pick<AnbauplanJahr, 'kultur' | 'hauptkultur' | 'zwischenfrucht'>): CellLines {
  if (blank(entry.kultur) && blank(entry.zwischenfrucht)) return { main: '—', hauptkultur: null, zwischenfrucht: null };
  const kultur = entry.kultur ?? '';
  const showHaupt =
    !blank(entry.kultur) && !blank(entry.hauptkultur) && kultur.trim() !== (entry.hauptkultur ?? '').trim();
  return {
    main: blank(entry.kultur) ? '—' : kultur,
    hauptkultur: showHaupt ? `Hauptkultur: ${entry.hauptkultur}` : null,
    zwischenfrucht: blank(entry.zwischenfrucht) ? null : `ZF: ${entry.zwischenfrucht}`,
  };
}

/** A field's plan being entered, with the year data it keeps as loaded. */
export interface PlanEdit {
  schlagId: string;
  schlagName: string;
  jahr: number;
  kultur: string;
  zwischenfrucht: string;
  zwischenfruchtBis: string;
  keep: Pick<
    UpsertSchlagJahrInput,
    | 'eppoCode'
    | 'sorte'
    | 'vorfrucht'
    | 'aussaatDatum'
    | 'ernteDatum'
    | 'ertragDtHa'
    | 'notizen'
    | 'nitratbelastet'
    | 'eutrophiert'
  >;
}

export function planEditFrom(kartei: SchlagKartei, schlagName: string, jahr: number): PlanEdit {
  return {
    schlagId: kartei.id,
    schlagName,
    jahr,
    kultur: inputText(kartei.kultur),
    zwischenfrucht: inputText(kartei.zwischenfrucht),
    zwischenfruchtBis: inputText(kartei.zwischenfruchtBis),
    keep: {
      eppoCode: kartei.eppoCode,
      sorte: kartei.sorte,
      vorfrucht: kartei.vorfrucht,
      aussaatDatum: kartei.aussaatDatum,
      ernteDatum: kartei.ernteDatum,
      ertragDtHa: kartei.ertragDtHa,
      notizen: kartei.schlagJahrNotizen,
      nitratbelastet: kartei.nitratbelastet,
      eutrophiert: kartei.eutrophiert,
    },
  };
}

/** Whether the edit's three inputs hold anything else than they were opened with. */
export function planEditChanged(edit: PlanEdit, start: PlanEdit): boolean {
  return (
    edit.kultur !== start.kultur ||
    edit.zwischenfrucht !== start.zwischenfrucht ||
    edit.zwischenfruchtBis !== start.zwischenfruchtBis
  );
}

/** The three planned values trimmed; every other year value passes through unchanged. */
export function planInput(edit: PlanEdit): UpsertSchlagJahrInput {
  const { keep } = edit;
  return {
    schlagId: edit.schlagId,
    jahr: edit.jahr,
    kultur: trimmedOrNull(edit.kultur),
    eppoCode: keep.eppoCode,
    sorte: keep.sorte,
    vorfrucht: keep.vorfrucht,
    aussaatDatum: keep.aussaatDatum,
    ernteDatum: keep.ernteDatum,
    ertragDtHa: keep.ertragDtHa,
    zwischenfrucht: trimmedOrNull(edit.zwischenfrucht),
    zwischenfruchtBis: trimmedOrNull(edit.zwischenfruchtBis),
    notizen: keep.notizen,
    nitratbelastet: keep.nitratbelastet,
    eutrophiert: keep.eutrophiert,
  };
}
