// How the screens treat a failed command.
export { errorText } from '../api/bridge';

/** A failure of a file-dialog command whose text says the user cancelled it; shown nowhere. */
export function isCancelled(text: string): boolean {
  return text.includes('abgebrochen');
}
