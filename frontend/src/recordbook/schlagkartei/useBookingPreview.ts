import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useState } from 'react';
import { queries } from '../../api/queries';
import type { DuengungBookingPreview, PreviewDuengungBookingInput } from '../../api/types';
import { BOOKING_PREVIEW_DELAY_MS, bookingCheckState, createPause } from './bookingCheck';

export interface BookingPreviewState {
  /** the answer to the current input; null while none has come or the call failed */
  preview: DuengungBookingPreview | null;
  /** the current input has not been answered yet */
  pending: boolean;
}

/**
 * The fertilising check of the input, asked 120 ms after its last change.
 * The check is the read of exactly the input asked, so a late answer for an
 * older input is never shown for a newer one; the last answer stays in view
 * while the newer one is on its way. No input (another kind of measure)
 * means no check.
 */
export function useBookingPreview(input: PreviewDuengungBookingInput | null): BookingPreviewState {
  // Inputs are rebuilt on every draw; compare them by content.
  const key = input === null ? null : JSON.stringify(input);
  const [asked, setAsked] = useState<string | null>(null);
  const [pause] = useState(() => createPause(BOOKING_PREVIEW_DELAY_MS, setAsked));
  useEffect(() => {
    if (key !== null) pause.schedule(key);
    return pause.cancel;
  }, [key, pause]);
  const askedInput = useMemo(
    () => (asked === null ? null : (JSON.parse(asked) as PreviewDuengungBookingInput)),
    [asked],
  );
  const check = useQuery(queries.duengungCheck(askedInput));
  return bookingCheckState(key, asked, check);
}
