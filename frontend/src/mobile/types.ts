// The parts of the field record (`get_schlag_kartei`, `save_massnahme`) that
// the phone shows and edits: views of the api's records, so the phone and the
// desktop read and send one description of a measure.

import type { KarteiMassnahme, MassnahmeArt, MassnahmeInput, SchlagKartei } from '../api/types';

export type { MassnahmeArt };

/** A measure as the record card holds it. */
export type MobileMassnahme = KarteiMassnahme;

/** What the phone shows of a field's record card. */
export type MobileKartei = Pick<
  SchlagKartei,
  'id' | 'name' | 'jahr' | 'groesseHa' | 'kultur' | 'duengungSummen' | 'massnahmen'
>;

/** The record `save_massnahme` takes, with a kind the phone's form knows (it sends the keys in the record's order). */
export type MobileMassnahmeInput = MassnahmeInput & { art: MassnahmeArt };
