// The harvest year the page was loaded in; it does not change while the page stays open.
export const CURRENT_YEAR = new Date().getFullYear();

/** The five year chips: the newest year and the four before it, newest first. */
export function yearChips(newestYear: number): number[] {
  return [0, 1, 2, 3, 4].map((back) => newestYear - back);
}
