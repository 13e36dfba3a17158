// The land-swap screens' pure rules: the badges of the balance rating, the
// hectare texts, which parcels a side may take, the editor's checks and the
// record it saves, and the agreement's texts in the parcel editor.

import type {
  FlaecheListItem,
  SaveTauschvereinbarungInput,
  TauschvereinbarungDetail,
  TauschvereinbarungListItem,
} from '../api/types';
import { formatDateDe } from '../shared/format';

// Literal class names, so that the style build finds them.
const GREY_BADGE = 'bg-[rgb(243_244_246)] text-[rgb(75_85_99)]';

export const TAUSCH_BILANZ_LABELS: Record<string, { text: string; className: string }> = {
  OK: { text: 'Ausgeglichen', className: 'bg-[rgb(227_238_209)] text-[rgb(58_89_27)]' },
  SEITE_LEER: { text: 'Ohne Gegenseite', className: 'bg-[rgb(254_243_199)] text-[rgb(146_64_14)]' },
  UNAUSGEGLICHEN: { text: 'Flächen ungleich', className: GREY_BADGE },
};

export const ENTWURF_BADGE = { text: 'Entwurf', className: 'bg-[rgb(237_233_254)] text-[rgb(91_33_182)]' };

/** The badge of an agreement: Entwurf instead of the rating while it is a draft. */
export function tauschBadge(
  istEntwurf: boolean,
  bilanz: string | null | undefined,
): { text: string; className: string } {
  if (istEntwurf) return ENTWURF_BADGE;
  return TAUSCH_BILANZ_LABELS[bilanz ?? ''] ?? { text: bilanz ?? '', className: GREY_BADGE };
}

const upToThree = new Intl.NumberFormat('de-DE', { maximumFractionDigits: 3 });
const upToTwo = new Intl.NumberFormat('de-DE', { maximumFractionDigits: 2 });

/** Hectares in German notation with at most three decimals and no trailing zeros ("1.234,5"). */
export const haDe = (value: number | null | undefined) => upToThree.format(value ?? 0);

export type TauschSide = 'abgegeben' | 'erhalten';

export const TAUSCH_SIDES: { side: TauschSide; heading: string; kind: string }[] = [
  { side: 'abgegeben', heading: 'Abgegeben', kind: 'VERTAUSCHT' },
  { side: 'erhalten', heading: 'Erhalten', kind: 'GETAUSCHT' },
];

/** The parcels a side may take: those of the side's tenure kind not yet on this side (other agreements' included). */
export function sideCandidates(
  parcels: readonly FlaecheListItem[],
  detail: TauschvereinbarungDetail,
  side: TauschSide,
): FlaecheListItem[] {
  const kind = TAUSCH_SIDES.find((s) => s.side === side)!.kind;
  const onSide = new Set(detail[side].map((f) => f.flaecheId));
  return parcels.filter((p) => p.bewirtschaftungsart === kind && !onSide.has(p.id));
}

/** A parcel as a side lists it: "Acker (1,5 ha)". */
export const parcelText = (name: string, groesseHa: number | null | undefined) => `${name} (${haDe(groesseHa)} ha)`;

/** The editor's form as typed. */
export interface TauschForm {
  vertragspartnerId: string | null;
  freitext: string;
  gueltigVon: string;
  gueltigBis: string;
  notizen: string;
  istEntwurf: boolean;
}

export function tauschForm(d: TauschvereinbarungDetail | null): TauschForm {
  return {
    vertragspartnerId: d?.vertragspartnerId ?? null,
    freitext: d && !d.vertragspartnerId ? (d.vertragspartner ?? '') : '',
    gueltigVon: d?.gueltigVon ?? '',
    gueltigBis: d?.gueltigBis ?? '',
    notizen: d?.notizen ?? '',
    istEntwurf: d?.istEntwurf ?? false,
  };
}

const emptyAsNull = (value: string) => (value.trim() === '' ? null : value);

/** The record of `save_tauschvereinbarung`, or the message that stops the save before anything is sent. */
export function tauschSaveInput(
  id: string | null,
  form: TauschForm,
): { input: SaveTauschvereinbarungInput } | { problem: string } {
  const freitext = form.freitext.trim();
  if (!form.vertragspartnerId && freitext === '') return { problem: 'Vertragspartner ist erforderlich.' };
  if (form.gueltigVon.trim() === '' && !form.istEntwurf) {
    return { problem: 'Gültig von ist erforderlich (oder als Entwurf ohne Gültigkeit speichern).' };
  }
  return {
    input: {
      id,
      vertragspartner: form.vertragspartnerId || freitext === '' ? null : freitext,
      vertragspartnerId: form.vertragspartnerId,
      gueltigVon: emptyAsNull(form.gueltigVon),
      gueltigBis: emptyAsNull(form.gueltigBis),
      notizen: emptyAsNull(form.notizen),
      istEntwurf: form.istEntwurf,
    },
  };
}

// ---- The agreement in the parcel editor ----

export const NEUE_TAUSCHVEREINBARUNG = '__neu__';

/** An agreement as the parcel editor's selector offers it. */
export function agreementOptionLabel(item: TauschvereinbarungListItem): string {
  return [
    item.vertragspartnerName || 'Ohne Partner',
    item.gueltigVon ? `ab ${formatDateDe(item.gueltigVon)}` : 'ohne Datum',
    `${upToTwo.format(item.summeAbgegebenHa ?? 0)} ha ab / ${upToTwo.format(item.summeErhaltenHa ?? 0)} ha er`,
  ].join(' · ');
}

/** The two lines of the selected agreement's grey box. */
export function agreementSideLines(d: TauschvereinbarungDetail): [string, string] {
  const names = (side: TauschSide) => (d[side].length > 0 ? d[side].map((f) => f.name).join(', ') : '—');
  return [
    `Abgegeben (${haDe(d.summeAbgegebenHa)} ha): ${names('abgegeben')}`,
    `Erhalten (${haDe(d.summeErhaltenHa)} ha): ${names('erhalten')}`,
  ];
}

/** What a swapped parcel lacks for the balance, or null: no agreement, or one whose other side is empty. */
export function swapGap(agreementId: string | null, bilanz: string | null): string | null {
  if (!agreementId) return 'ohne Tauschvereinbarung';
  if (bilanz === 'SEITE_LEER') return 'ohne Gegenseite';
  return null;
}

/** The amber note under the agreement selector. */
export function swapGapNote(kindLabel: string, gap: string): string {
  return `„${kindLabel}“ ${gap}: Gegenseite zuordnen, damit die Flächenbilanz stimmt.`;
}
