// The fertilising check of the measure form: what it asks the back end, when
// it asks, and when the user's acknowledgement of its hints no longer holds.

import type {
  DuengungBookingPreview,
  KarteiMassnahme,
  MassnahmeForPreview,
  PreviewDuengungBookingInput,
  SchlagKartei,
} from '../../api/types';
import { formatKgHa } from '../../shared/format';
import { nOffenCell, type Cell } from '../../shared/fieldList/cells';
import { parseNumber } from '../../shared/massnahmeVocabulary';
import { organicLine, type OrganicLine } from './display';
import type { MassnahmeForm } from './forms';

export const BOOKING_PREVIEW_DELAY_MS = 120;

function forPreview(m: KarteiMassnahme): MassnahmeForPreview {
  return {
    art: m.art,
    datum: m.datum,
    duengerArt: m.duengerArt,
    stickstoffGesamtKgHa: m.stickstoffGesamtKgHa,
    phosphorKgHa: m.phosphorKgHa,
    verfuegbarerStickstoffKgHa: m.verfuegbarerStickstoffKgHa,
  };
}

/**
 * The check's question for a fertilising being entered; null for any other
 * kind. The nitrogen need is the card's net need (after Nmin), the one its
 * balance judges by. The measure being edited is left out of the existing
 * ones, or it would count twice.
 */
export function bookingPreviewInput(
  kartei: Pick<SchlagKartei, 'duengebedarf' | 'duengeSaldo' | 'massnahmen' | 'nminFehltWarnung' | 'nitratbelastet'> &
    Partial<Pick<SchlagKartei, 'groesseHa'>>,
  form: Pick<
    MassnahmeForm,
    'art' | 'datum' | 'duengerArt' | 'stickstoffGesamt' | 'phosphor' | 'verfuegbarerStickstoff'
  >,
  editingId: string | null,
): PreviewDuengungBookingInput | null {
  if (form.art !== 'DUENGUNG') return null;
  const bedarf = kartei.duengebedarf;
  return {
    stickstoffBedarfKgHa: bedarf ? kartei.duengeSaldo.stickstoff.ermitteltKgHa : null,
    phosphorBedarfKgHa: bedarf ? bedarf.phosphorBedarfKgHa : null,
    bestehendeMassnahmen: kartei.massnahmen.filter((m) => m.id !== editingId).map(forPreview),
    entwurf: {
      art: 'DUENGUNG',
      datum: form.datum,
      duengerArt: form.duengerArt === '' ? null : form.duengerArt,
      stickstoffGesamtKgHa: parseNumber(form.stickstoffGesamt),
      phosphorKgHa: parseNumber(form.phosphor),
      verfuegbarerStickstoffKgHa: parseNumber(form.verfuegbarerStickstoff),
    },
    nminFehltWarnung: kartei.nminFehltWarnung,
    dbeVorhanden: bedarf != null,
    nitratBelastet: kartei.nitratbelastet ?? false,
    ...(kartei.groesseHa != null ? { groesseHa: kartei.groesseHa } : {}),
  };
}

/** The inputs whose change makes an earlier "Hinweise gelesen" no longer true. */
const ACK_FIELDS = ['art', 'datum', 'duengerArt', 'stickstoffGesamt', 'verfuegbarerStickstoff', 'phosphor'] as const;

export function clearsAcknowledgement(before: MassnahmeForm, after: MassnahmeForm): boolean {
  return ACK_FIELDS.some((key) => before[key] !== after[key]);
}

/**
 * Whether the form may be saved as far as the check goes: anything but a
 * fertilising always; a fertilising once its current check has answered and
 * either raised no hint or the hints were acknowledged. A check that failed
 * stands in nobody's way.
 */
export function checkAllowsSave(
  art: string,
  check: { preview: DuengungBookingPreview | null; pending: boolean },
  acknowledged: boolean,
): boolean {
  if (art !== 'DUENGUNG') return true;
  if (check.pending) return false;
  if (!check.preview || check.preview.warnings.length === 0) return true;
  return acknowledged;
}

export interface CheckFigures {
  vorher: string;
  nachher: string;
  /** the open nitrogen shrinks with this booking */
  sinkt: boolean;
  status: Cell;
  /** the organic nitrogen after the booking, as the card words it; null while there is none */
  organisch: OrganicLine | null;
}

export function checkFigures(preview: DuengungBookingPreview, nitratbelastet: boolean): CheckFigures {
  const vorher = preview.saldoVorher.stickstoff.offenKgHa;
  const nachher = preview.saldoNachher.stickstoff.offenKgHa;
  const organisch = preview.saldoNachher.organischerStickstoff;
  return {
    vorher: formatKgHa(vorher),
    nachher: formatKgHa(nachher),
    sinkt: nachher < vorher,
    status: nOffenCell({ duengeSaldo: preview.saldoNachher }),
    organisch: organisch.ausgebrachtKgHa > 0 ? organicLine(organisch, nitratbelastet) : null,
  };
}

/**
 * Calls `settle` with the last input `delayMs` after the last `schedule`; a
 * newer `schedule` or a `cancel` drops the pending call, so a burst of
 * changes settles once, on its last input.
 */
export function createPause<I>(delayMs: number, settle: (input: I) => void) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cancel = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
  const schedule = (input: I) => {
    cancel();
    timer = setTimeout(() => {
      timer = undefined;
      settle(input);
    }, delayMs);
  };
  return { schedule, cancel };
}

/**
 * What the form shows of its check. `current` is the input as it stands,
 * `asked` the one the check was asked for once typing paused, `read` the
 * check of `asked`: its answer (the last one kept while a newer is on its
 * way; none after a failure) counts as the current input's once the current
 * input has been asked and answered. No current input: no check.
 */
export function bookingCheckState(
  current: string | null,
  asked: string | null,
  read: { data: DuengungBookingPreview | undefined; isFetching: boolean },
): { preview: DuengungBookingPreview | null; pending: boolean } {
  if (current === null) return { preview: null, pending: false };
  return { preview: read.data ?? null, pending: asked !== current || read.isFetching };
}
