// The camera's QR scanner, which only a phone's platform supplies.
//
// A platform that has one registers it on `window.tessavonBarcodeScanner`
// before the page starts; the interface is what the sync screen's overlay
// needs: the camera permission (check and request), a scan in windowed mode
// (the camera picture behind the transparent page) restricted to QR codes
// that resolves with the first code read, and cancelling it. The desktop
// window and a plain browser register none: every call then rejects with
// `NO_SCANNER`, which the screen shows like any scanner failure, and address
// and code are typed instead.

export type CameraPermission = 'granted' | 'denied' | 'prompt';

export interface BarcodeScanner {
  checkPermission(): Promise<CameraPermission>;
  requestPermission(): Promise<CameraPermission>;
  /** Resolves with the text of the first QR code read. */
  scan(options: { windowed: true; formats: ['QR_CODE'] }): Promise<string>;
  cancel(): Promise<void>;
}

export const NO_SCANNER = 'Kein QR-Scanner auf diesem Gerät — Adresse und Code bitte manuell eingeben.';

declare global {
  interface Window {
    tessavonBarcodeScanner?: BarcodeScanner;
  }
}

const missing: BarcodeScanner = {
  checkPermission: () => Promise.reject(NO_SCANNER),
  requestPermission: () => Promise.reject(NO_SCANNER),
  scan: () => Promise.reject(NO_SCANNER),
  cancel: () => Promise.resolve(),
};

/** The platform's scanner, or one whose every call fails with `NO_SCANNER`. */
export function platformScanner(
  target: { tessavonBarcodeScanner?: BarcodeScanner } | undefined = typeof window === 'undefined' ? undefined : window,
): BarcodeScanner {
  return target?.tessavonBarcodeScanner ?? missing;
}

/**
 * One scan as the overlay runs it: permission checked, asked for when not
 * granted, refused with `CAMERA_DENIED` when still not granted; then the
 * scan. Rejects with the failure's text.
 */
export async function scanOnce(scanner: BarcodeScanner, cameraDenied: string): Promise<string> {
  let permission = await scanner.checkPermission();
  if (permission !== 'granted') permission = await scanner.requestPermission();
  if (permission !== 'granted') throw cameraDenied;
  return scanner.scan({ windowed: true, formats: ['QR_CODE'] });
}
