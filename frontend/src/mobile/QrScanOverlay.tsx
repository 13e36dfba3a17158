import { useEffect, useRef } from 'react';
import { PortalOverlay } from '../shared/PortalOverlay';
import { errorText } from '../shared/errors';
import { platformScanner, scanOnce } from './scanner';
import { CAMERA_DENIED } from './syncScreen';

interface Props {
  onScanned: (text: string) => void;
  onError: (text: string) => void;
  onCancel: () => void;
}

/**
 * The full-screen scanner. The camera picture lies behind the web view, so
 * while the overlay is open the page and its root are transparent and the
 * application is hidden; everything is put back when it closes, a running
 * scan is cancelled, and a late answer of the scanner is dropped.
 */
export function QrScanOverlay({ onScanned, onError, onCancel }: Props) {
  // The callbacks of the latest drawing, so that the scan started once on
  // opening reports to the screen as it is now.
  const callbacks = useRef({ onScanned, onError });
  callbacks.current = { onScanned, onError };

  useEffect(() => {
    let open = true;
    const html = document.documentElement;
    const body = document.body;
    const app = document.getElementById('root');
    const saved = { html: html.style.background, body: body.style.background, app: app?.style.visibility ?? '' };
    html.style.background = 'transparent';
    body.style.background = 'transparent';
    if (app) app.style.visibility = 'hidden';

    const scanner = platformScanner();
    scanOnce(scanner, CAMERA_DENIED).then(
      (text) => {
        if (open) callbacks.current.onScanned(text);
      },
      (reason) => {
        if (open) callbacks.current.onError(errorText(reason));
      },
    );
    return () => {
      open = false;
      scanner.cancel().catch(() => {
        // a scan that already ended cannot be cancelled; nothing to undo
      });
      html.style.background = saved.html;
      body.style.background = saved.body;
      if (app) app.style.visibility = saved.app;
    };
  }, []);

  return (
    <PortalOverlay>
      <div
        role="dialog"
        aria-modal="true"
        aria-label="QR-Code scannen"
        className="fixed inset-0 z-50 flex flex-col text-white"
        data-testid="qr-scan-overlay"
      >
        <div className="bg-black/80 px-5 pb-4 pt-[max(env(safe-area-inset-top),1rem)] text-center">
          <p className="text-lg font-semibold">QR-Code am Desktop scannen</p>
          <p className="text-sm text-white/80">Am Desktop unter „Synchronisation" die Kopplung starten.</p>
        </div>
        <div className="flex flex-1 items-center justify-center overflow-hidden">
          {/* The frame itself stays clear; its shadow darkens everything around it. */}
          <div className="h-64 w-64 shrink-0 rounded-2xl border-4 border-white shadow-[0_0_0_100vmax_rgba(0,0,0,0.6)]" />
        </div>
        <div className="bg-black/80 px-5 pt-4 pb-[max(env(safe-area-inset-bottom),1rem)]">
          <button
            type="button"
            className="min-h-[52px] w-full rounded-xl border border-white/60 text-base font-semibold active:bg-white/10"
            onClick={onCancel}
          >
            Abbrechen
          </button>
        </div>
      </div>
    </PortalOverlay>
  );
}
