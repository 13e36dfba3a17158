export type BannerKind = 'ok' | 'err';

export interface BannerMessage {
  kind: BannerKind;
  text: string;
}

interface BannerProps {
  kind: BannerKind;
  text: string;
  onClose: () => void;
  testId?: string;
}

/** The green (ok) or red (err) message box with "Schließen" at the right. */
export function Banner({ kind, text, onClose, testId }: BannerProps) {
  const look = kind === 'ok' ? 'border-green-300 bg-green-50 text-green-800' : 'border-red-300 bg-red-50 text-red-800';
  return (
    <div
      role={kind === 'err' ? 'alert' : 'status'}
      className={`flex items-start justify-between gap-4 rounded-lg border px-4 py-2.5 text-sm ${look}`}
      data-testid={testId ?? (kind === 'ok' ? 'banner-ok' : 'banner-err')}
    >
      <span className="whitespace-pre-line">{text}</span>
      <button type="button" className="shrink-0 font-medium underline underline-offset-2" onClick={onClose}>
        Schließen
      </button>
    </div>
  );
}
