// The harvest year and today's date as the user's calendar has them.

/** The harvest year the page was loaded in; it does not change while the page stays open. */
export const CURRENT_YEAR = new Date().getFullYear();

/** The five year chips: the newest year and the four before it, newest first. */
export function yearChips(newestYear: number): number[] {
  return [0, 1, 2, 3, 4].map((back) => newestYear - back);
}

/**
 * Today as "JJJJ-MM-TT" on the local clock. A farmer entering a measure late
 * in the evening means today's calendar day, not the UTC date, which is
 * already tomorrow's (or still yesterday's) for part of the day.
 */
export function todayLocalIso(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}
