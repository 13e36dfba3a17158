import { useEffect, useRef, useState } from 'react';
import { previewDuengungBookingCmd } from '../../api/commands';
import type { DuengungBookingPreview, PreviewDuengungBookingInput } from '../../api/types';
import { BOOKING_PREVIEW_DELAY_MS, createLatestCall } from './bookingCheck';

export interface BookingPreviewState {
  /** the answer to the current input; null while none has come or the call failed */
  preview: DuengungBookingPreview | null;
  /** the current input has not been answered yet */
  pending: boolean;
}

/**
 * The fertilising check of the input, asked 120 ms after its last change; a
 * newer input drops the pending call and any late answer. No input (another
 * kind of measure) means no check.
 */
export function useBookingPreview(input: PreviewDuengungBookingInput | null): BookingPreviewState {
  const [state, setState] = useState<BookingPreviewState>({ preview: null, pending: input !== null });
  const caller = useRef<ReturnType<typeof createLatestCall<PreviewDuengungBookingInput, DuengungBookingPreview>>>(null);
  if (caller.current === null) {
    caller.current = createLatestCall(BOOKING_PREVIEW_DELAY_MS, previewDuengungBookingCmd, (preview) =>
      setState({ preview, pending: false }),
    );
  }
  // Inputs are rebuilt on every draw; compare them by content.
  const key = input === null ? null : JSON.stringify(input);

  useEffect(() => {
    const latest = caller.current!;
    if (key === null) {
      latest.cancel();
      setState({ preview: null, pending: false });
      return;
    }
    setState((s) => ({ ...s, pending: true }));
    latest.schedule(JSON.parse(key) as PreviewDuengungBookingInput);
  }, [key]);

  useEffect(() => () => caller.current?.cancel(), []);

  return state;
}
