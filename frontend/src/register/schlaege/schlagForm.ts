// The field editor's rules: which parcels it offers and what it sends when a
// field is saved.

import type { FlaecheListItem, SaveSchlagInput, Schlag } from '../../api/types';

/** The parcels the editor works with: those without a field and those of this field. */
export function parcelChoices(flaechen: readonly FlaecheListItem[], schlagId: string | null): FlaecheListItem[] {
  return flaechen.filter((f) => !f.schlagId || (schlagId !== null && f.schlagId === schlagId));
}

/** The parcels that may still be assigned: those without a field. */
export function unassignedParcels(choices: readonly FlaecheListItem[]): FlaecheListItem[] {
  return choices.filter((f) => !f.schlagId);
}

export interface SchlagFormValues {
  name: string;
  notizen: string;
  gewaesserrandstreifenRelevant: boolean;
  gloezRelevant: boolean;
  schutzhinweis: string;
}

/** The form's values as its inputs hold them (the inputs are named by their keys). */
export function schlagFormValues(data: FormData): SchlagFormValues {
  return {
    name: String(data.get('name') ?? ''),
    notizen: String(data.get('notizen') ?? ''),
    gewaesserrandstreifenRelevant: data.get('gewaesserrandstreifenRelevant') !== null,
    gloezRelevant: data.get('gloezRelevant') !== null,
    schutzhinweis: String(data.get('schutzhinweis') ?? ''),
  };
}

/** The values the form starts with: the loaded field's, or empty for a new one. */
export function schlagFormFrom(
  schlag: Pick<Schlag, 'name' | 'notizen' | 'gewaesserrandstreifenRelevant' | 'gloezRelevant' | 'schutzhinweis'> | null,
): SchlagFormValues {
  return {
    name: schlag?.name ?? '',
    notizen: schlag?.notizen ?? '',
    gewaesserrandstreifenRelevant: schlag?.gewaesserrandstreifenRelevant ?? false,
    gloezRelevant: schlag?.gloezRelevant ?? false,
    schutzhinweis: schlag?.schutzhinweis ?? '',
  };
}

const orNull = (text: string): string | null => (text === '' ? null : text);

/**
 * The save record. The position is the stored one (the editor never moves a
 * field); the outline is what the map last reported.
 */
export function buildSaveSchlagInput(
  schlagId: string | null,
  loaded: Pick<Schlag, 'latitude' | 'longitude'> | null,
  form: SchlagFormValues,
  geometrie: string | null,
): SaveSchlagInput {
  return {
    schlagId,
    name: form.name,
    notizen: orNull(form.notizen),
    latitude: loaded?.latitude ?? null,
    longitude: loaded?.longitude ?? null,
    geometrie,
    gewaesserrandstreifenRelevant: form.gewaesserrandstreifenRelevant,
    gloezRelevant: form.gloezRelevant,
    schutzhinweis: orNull(form.schutzhinweis),
  };
}
