// The horizontal meter of the dashboard cards, the nutrient balance and the
// crop plan: a fill on a light track, optionally announced as a progress bar.

export interface MeterBarProps {
  /** fill in percent of the track; values above 100 are cut at the track's end */
  width: number;
  fillClass: string;
  /** announce as a progress bar with this label and value */
  progress?: { label: string; value: number };
  size?: 'sm' | 'md';
  testId?: string;
}

/** A horizontal bar on a light track. */
export function MeterBar({ width, fillClass, progress, size = 'md', testId }: MeterBarProps) {
  const fill = Math.max(0, Number.isFinite(width) ? width : 0);
  return (
    <div
      className={`w-full overflow-hidden rounded-full bg-gray-100 ${size === 'sm' ? 'h-1.5' : 'h-2.5'}`}
      role={progress ? 'progressbar' : undefined}
      aria-label={progress?.label}
      aria-valuenow={progress?.value}
      aria-valuemin={progress ? 0 : undefined}
      aria-valuemax={progress ? 100 : undefined}
      data-testid={testId}
      data-width={fill}
    >
      <div className={`h-full rounded-full transition-[width] ${fillClass}`} style={{ width: `${fill}%` }} />
    </div>
  );
}
