import type { SchlagKartei } from '../../api/types';

/**
 * How a form of the card writes: it starts the write's hook (which puts the
 * fresh card in place and reads the year afresh), the card screen puts a
 * failure into the card's one form-error box; true when the write succeeded.
 */
export type RunWrite = (write: () => Promise<SchlagKartei | null>) => Promise<boolean>;
