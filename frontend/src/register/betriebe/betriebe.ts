// The farm settings' rules: the region choice, the address line of a farm,
// the texts of the delete confirmation, and the save request built from the
// editor's form.

import type { Betrieb, SaveBetriebInput } from '../../api/types';

export interface RegionOption {
  id: string;
  label: string;
}

/** The 16 federal states by their German names, in German alphabetical order. */
export const REGION_OPTIONS: readonly RegionOption[] = [
  { id: 'BW', label: 'Baden-Württemberg' },
  { id: 'BY', label: 'Bayern' },
  { id: 'BE', label: 'Berlin' },
  { id: 'BB', label: 'Brandenburg' },
  { id: 'HB', label: 'Bremen' },
  { id: 'HH', label: 'Hamburg' },
  { id: 'HE', label: 'Hessen' },
  { id: 'MV', label: 'Mecklenburg-Vorpommern' },
  { id: 'NI', label: 'Niedersachsen' },
  { id: 'NW', label: 'Nordrhein-Westfalen' },
  { id: 'RP', label: 'Rheinland-Pfalz' },
  { id: 'SL', label: 'Saarland' },
  { id: 'SN', label: 'Sachsen' },
  { id: 'ST', label: 'Sachsen-Anhalt' },
  { id: 'SH', label: 'Schleswig-Holstein' },
  { id: 'TH', label: 'Thüringen' },
];

/** The label of the empty choice: no default region. */
export const NO_REGION_LABEL = '(nicht festgelegt)';

export function regionLabel(code: string | null | undefined): string | null {
  if (!code) return null;
  return REGION_OPTIONS.find((option) => option.id === code)?.label ?? code;
}

const given = (text: string | null | undefined): text is string => typeof text === 'string' && text.trim() !== '';

/**
 * "Hofweg 3, Hinterhaus · 12345 Dorf": street and supplement joined by ", ",
 * postcode and town by a blank, the two parts by " · "; empty when nothing is
 * given.
 */
export function addressLine(betrieb: Pick<Betrieb, 'strasse' | 'zusatz' | 'plz' | 'ort'>): string {
  const street = [betrieb.strasse, betrieb.zusatz].filter(given).join(', ');
  const town = [betrieb.plz, betrieb.ort].filter(given).join(' ');
  return [street, town].filter((part) => part !== '').join(' · ');
}

/** The question of the inline delete confirmation. */
export function deleteQuestion(name: string): string {
  return `Betrieb „${name}" wirklich löschen? Nur möglich ohne zugeordnete Schläge, Flächen und Vertragspartner.`;
}

export const LAST_FARM_HINT = 'Mindestens ein Betrieb muss erhalten bleiben.';

/** The texts of the editor's form, each an empty text for a missing value. */
export interface BetriebForm {
  name: string;
  strasse: string;
  zusatz: string;
  plz: string;
  ort: string;
  /** a region code, or "" for none */
  defaultRegion: string;
}

export const EMPTY_BETRIEB_FORM: BetriebForm = {
  name: '',
  strasse: '',
  zusatz: '',
  plz: '',
  ort: '',
  defaultRegion: '',
};

export function formFromBetrieb(betrieb: Betrieb): BetriebForm {
  return {
    name: betrieb.name ?? '',
    strasse: betrieb.strasse ?? '',
    zusatz: betrieb.zusatz ?? '',
    plz: betrieb.plz ?? '',
    ort: betrieb.ort ?? '',
    defaultRegion: betrieb.defaultRegion ?? '',
  };
}

const trimmedOrNull = (text: string): string | null => {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
};

/**
 * The save request of the editor: the name trimmed (an empty name is sent,
 * the back end refuses it), the region code or null, and every address text
 * trimmed, an empty one as null.
 */
export function saveInputFromForm(id: string, form: BetriebForm): SaveBetriebInput {
  return {
    id,
    name: form.name.trim(),
    defaultRegion: form.defaultRegion === '' ? null : form.defaultRegion,
    strasse: trimmedOrNull(form.strasse),
    plz: trimmedOrNull(form.plz),
    ort: trimmedOrNull(form.ort),
    zusatz: trimmedOrNull(form.zusatz),
  };
}
