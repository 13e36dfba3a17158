// The area figures of the dashboard: the back end sums them
// (`get_flaechen_kennzahlen`); `areaFigures` gives the same from the lists.
import type { FlaecheListItem, FlaechenKennzahlen, SchlagListItem } from '../../api/types';

/** Tenure kinds whose parcels the farm works itself. */
export const BEWIRTSCHAFTETE_ARTEN: readonly string[] = ['EIGEN', 'GEPACHTET', 'GETAUSCHT'];

export type AreaFigures = FlaechenKennzahlen;

/** The figures while none have come (a failed read). */
export const NO_AREA_FIGURES: AreaFigures = {
  flaechenCount: 0,
  bewirtschafteteFlaecheHa: 0,
  bioFlaecheHa: 0,
  flaechenOhneSchlagCount: 0,
  schlaegeOhneFlaechenCount: 0,
};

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
