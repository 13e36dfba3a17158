// The harvest year the page was loaded in; it does not change while the page stays open.
export const CURRENT_YEAR = new Date().getFullYear();

/**
 * The year chips, newest first: next year (winter crops are sown in autumn
 * for it), this year and the four years before it.
 */
export function yearChips(currentYear: number): number[] {
  return [-1, 0, 1, 2, 3, 4].map((back) => currentYear - back);
}
