// The area figures that the shell hands to the dashboard, from the loaded lists.
import type { FlaecheListItem, SchlagListItem } from '../../api/types';

/** Tenure kinds whose parcels the farm works itself. */
export const BEWIRTSCHAFTETE_ARTEN: readonly string[] = ['EIGEN', 'GEPACHTET', 'GETAUSCHT'];

export interface AreaFigures {
  flaechenCount: number;
  bewirtschafteteFlaecheHa: number;
  bioFlaecheHa: number;
  flaechenOhneSchlagCount: number;
  schlaegeOhneFlaechenCount: number;
}

const ha = (value: number | null) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function areaFigures(
  flaechen: readonly Pick<FlaecheListItem, 'groesseHa' | 'bewirtschaftungsart' | 'bioStatus' | 'schlagId'>[],
  schlaege: readonly Pick<SchlagListItem, 'flaecheCount'>[],
): AreaFigures {
  let bewirtschaftet = 0;
  let bio = 0;
  let ohneSchlag = 0;
  for (const f of flaechen) {
    if (BEWIRTSCHAFTETE_ARTEN.includes(f.bewirtschaftungsart)) bewirtschaftet += ha(f.groesseHa);
    if (f.bioStatus === 'BIO') bio += ha(f.groesseHa);
    if (!f.schlagId) ohneSchlag += 1;
  }
  return {
    flaechenCount: flaechen.length,
    bewirtschafteteFlaecheHa: bewirtschaftet,
    bioFlaecheHa: bio,
    flaechenOhneSchlagCount: ohneSchlag,
    schlaegeOhneFlaechenCount: schlaege.filter((s) => s.flaecheCount === 0).length,
  };
}
