// The phone's measure form without its drawing: the kinds' badges, the
// ownership rule, the form's starting values, and the record that a save
// sends. The kinds, fertiliser kinds, units and number reading are the
// record book's own (shared/massnahmeVocabulary.ts).

import { localDateIso } from '../shared/format';
import { MASSNAHME_ARTEN, parseInteger, parseNumber } from '../shared/massnahmeVocabulary';
import type { MassnahmeArt, MobileMassnahme, MobileMassnahmeInput } from './types';

const GRAY_BADGE = 'bg-gray-100 text-gray-700';

const BADGES: Readonly<Record<MassnahmeArt, string>> = {
  AUSSAAT: 'bg-emerald-100 text-emerald-800',
  DUENGUNG: 'bg-amber-100 text-amber-800',
  PFLANZENSCHUTZ: 'bg-rose-100 text-rose-800',
  BODENBEARBEITUNG: 'bg-stone-200 text-stone-800',
  ERNTE: 'bg-sky-100 text-sky-800',
  SONSTIGES: GRAY_BADGE,
};

/** Label and badge of a kind; an unknown kind shows its raw value with the gray badge. */
export function artInfo(art: string): { label: string; badgeClass: string } {
  const known = MASSNAHME_ARTEN.find((a) => a.value === art);
  return known ? { label: known.label, badgeClass: BADGES[known.value] } : { label: art, badgeClass: GRAY_BADGE };
}

export const OTHER_DEVICE_NOTE = 'Auf anderem Gerät erstellt — Bearbeitung nur am Desktop.';

/** What the card of a closed year says, in the words of the back end's refusal. */
export const closedYearNote = (jahr: number) => `Erntejahr ${jahr} ist abgeschlossen — Änderungen sind nicht möglich.`;

/** Only measures recorded on this installation open in the form; one without a creator never does. */
export function isOwnMassnahme(m: Pick<MobileMassnahme, 'createdDeviceId'>, deviceId: string | null | undefined) {
  return !!deviceId && m.createdDeviceId === deviceId;
}

/**
 * What the form holds, all as typed. The amount and its unit are kept per
 * kind, because fertilising and plant protection start with different units
 * and switching the kind back and forth keeps what was typed for each.
 */
export interface MassnahmeFormValues {
  art: MassnahmeArt;
  datum: string;
  bezeichnung: string;
  notizen: string;
  duengerArt: string;
  stickstoffGesamt: string;
  stickstoffVerfuegbar: string;
  phosphor: string;
  duengungMenge: string;
  duengungEinheit: string;
  wirkstoff: string;
  zulassungsnummer: string;
  bbchStadium: string;
  wartezeitTage: string;
  anwender: string;
  indikation: string;
  psmMenge: string;
  psmEinheit: string;
  ertrag: string;
}

const text = (value: string | null | undefined) => value ?? '';
const numberText = (value: number | null | undefined) => (value == null ? '' : String(value));

function isArt(value: string): value is MassnahmeArt {
  return MASSNAHME_ARTEN.some((a) => a.value === value);
}

/**
 * The starting values: the edited measure's, or a new fertilising measure
 * dated today on the device's own calendar (shortly after midnight in a zone
 * ahead of UTC the UTC date would still be yesterday).
 */
export function initialFormValues(measure?: MobileMassnahme | null, now: Date = new Date()): MassnahmeFormValues {
  const art: MassnahmeArt = measure && isArt(measure.art) ? measure.art : 'DUENGUNG';
  const amountOf = (kind: MassnahmeArt) => (measure && art === kind ? numberText(measure.mengeProHa) : '');
  const unitOf = (kind: MassnahmeArt, fallback: string) =>
    measure && art === kind && measure.mengeEinheit ? measure.mengeEinheit : fallback;
  return {
    art,
    datum: measure ? measure.datum : localDateIso(now),
    bezeichnung: text(measure?.bezeichnung),
    notizen: text(measure?.notizen),
    duengerArt: measure?.duengerArt || 'ORGANISCH',
    stickstoffGesamt: numberText(measure?.stickstoffGesamtKgHa),
    stickstoffVerfuegbar: numberText(measure?.verfuegbarerStickstoffKgHa),
    phosphor: numberText(measure?.phosphorKgHa),
    duengungMenge: amountOf('DUENGUNG'),
    duengungEinheit: unitOf('DUENGUNG', 'm³/ha'),
    wirkstoff: text(measure?.wirkstoff),
    zulassungsnummer: text(measure?.zulassungsnummer),
    bbchStadium: text(measure?.bbchStadium),
    wartezeitTage: numberText(measure?.wartezeitTage),
    anwender: text(measure?.anwender),
    indikation: text(measure?.indikation),
    psmMenge: amountOf('PFLANZENSCHUTZ'),
    psmEinheit: unitOf('PFLANZENSCHUTZ', 'l/ha'),
    ertrag: numberText(measure?.ertragDtHa),
  };
}

const optionalText = (value: string) => (value.trim() === '' ? null : value);

/**
 * The record a save sends. Date and name go as entered; every field the
 * chosen kind does not show is null, whatever was typed into it before the
 * kind changed.
 */
export function buildMassnahmeInput(
  values: MassnahmeFormValues,
  target: { schlagId: string; jahr: number; massnahmeId: string | null },
): MobileMassnahmeInput {
  const duengung = values.art === 'DUENGUNG';
  const psm = values.art === 'PFLANZENSCHUTZ';
  const ernte = values.art === 'ERNTE';
  const when = <T>(shown: boolean, value: T): T | null => (shown ? value : null);
  return {
    schlagId: target.schlagId,
    jahr: target.jahr,
    massnahmeId: target.massnahmeId,
    art: values.art,
    datum: values.datum,
    bezeichnung: values.bezeichnung,
    duengerArt: when(duengung, optionalText(values.duengerArt)),
    mengeProHa: duengung ? parseNumber(values.duengungMenge) : when(psm, parseNumber(values.psmMenge)),
    mengeEinheit: duengung ? optionalText(values.duengungEinheit) : when(psm, optionalText(values.psmEinheit)),
    stickstoffGesamtKgHa: when(duengung, parseNumber(values.stickstoffGesamt)),
    phosphorKgHa: when(duengung, parseNumber(values.phosphor)),
    verfuegbarerStickstoffKgHa: when(duengung, parseNumber(values.stickstoffVerfuegbar)),
    notizen: optionalText(values.notizen),
    wirkstoff: when(psm, optionalText(values.wirkstoff)),
    zulassungsnummer: when(psm, optionalText(values.zulassungsnummer)),
    bbchStadium: when(psm, optionalText(values.bbchStadium)),
    indikation: when(psm, optionalText(values.indikation)),
    wartezeitTage: when(psm, parseInteger(values.wartezeitTage)),
    anwender: when(psm, optionalText(values.anwender)),
    ertragDtHa: when(ernte, parseNumber(values.ertrag)),
  };
}
