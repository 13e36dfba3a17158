// The download progress of an update and its one-line text.

export interface DownloadProgress {
  downloaded: number;
  /** bytes in all, or null when the updater gave no content length */
  total: number | null;
}

const oneDecimal = new Intl.NumberFormat('de-DE', { minimumFractionDigits: 1, maximumFractionDigits: 1 });
const megabytes = (bytes: number) => oneDecimal.format(bytes / 1_000_000);

/** "1,5 MB geladen …" without a total, "25% (2,5 / 10,0 MB)" with one; null before the first report. */
export function progressText(progress: DownloadProgress | null): string | null {
  if (!progress) return null;
  const { downloaded, total } = progress;
  if (total === null || total <= 0) return `${megabytes(downloaded)} MB geladen …`;
  const percent = Math.min(100, Math.round((downloaded / total) * 100));
  return `${percent}% (${megabytes(downloaded)} / ${megabytes(total)} MB)`;
}
