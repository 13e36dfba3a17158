import type { SchlagKartei } from '../../api/types';

/**
 * How a form of the card writes: the card screen runs the command, shows the
 * fresh card it answers (and hands it on), or puts the failure into the
 * card's one form-error box; true when the write succeeded.
 */
export type RunWrite = (write: () => Promise<SchlagKartei | null>) => Promise<boolean>;
