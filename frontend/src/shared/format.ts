// Number and date display of every screen (German locale).

const twoDecimals = new Intl.NumberFormat('de-DE', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const upToTwoDecimals = new Intl.NumberFormat('de-DE', { maximumFractionDigits: 2 });
const wholeNumber = new Intl.NumberFormat('de-DE', { maximumFractionDigits: 0 });

/** Hectares with exactly two decimals; null counts as 0 and a text is converted ("12,50"). */
export function formatHa(value: number | string | null | undefined): string {
  return twoDecimals.format(value == null ? 0 : Number(value));
}

/** A plain number with up to two decimals ("12,5"). */
export function formatNumber(value: number): string {
  return upToTwoDecimals.format(value);
}

/** Kilograms per hectare with up to two decimals ("75 kg/ha"); null gives "—". */
export function formatKgHa(value: number | string | null | undefined): string {
  if (value == null) return '—';
  return `${upToTwoDecimals.format(Number(value))} kg/ha`;
}

/** Kilograms with up to two decimals ("3.000 kg"); null or a value that is not a number gives "—". */
export function formatKg(value: number | string | null | undefined): string {
  if (value == null) return '—';
  const n = typeof value === 'number' ? value : Number(value);
  if (typeof value === 'string' && value.trim() === '') return '—';
  if (Number.isNaN(n)) return '—';
  return `${upToTwoDecimals.format(n)} kg`;
}

/** A count in German notation ("1.234"). */
export function formatCount(value: number): string {
  return wholeNumber.format(value);
}

/** The singular for exactly one, else the plural. */
export function countWord(count: number, singular: string, plural: string): string {
  return count === 1 ? singular : plural;
}

/** A count with its noun in the number it takes: "1 Fläche", "3 Flächen", "1.200 Einträge". */
export function countText(count: number, singular: string, plural: string): string {
  return `${formatCount(count)} ${countWord(count, singular, plural)}`;
}

/**
 * A date "JJJJ-MM-TT" as "TT.MM.JJJJ", a stored time stamp "JJJJ-MM-TT hh:mm:ss"
 * (or with "T") as "TT.MM.JJJJ hh:mm:ss"; empty gives "—"; anything else is returned unchanged.
 */
export function formatDateDe(value: string | null | undefined): string {
  if (!value) return '—';
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}:\d{2}(?::\d{2})?))?$/.exec(value);
  if (!m) return value;
  const day = `${m[3]}.${m[2]}.${m[1]}`;
  return m[4] ? `${day} ${m[4]}` : day;
}

const shareFormat = new Intl.NumberFormat('de-DE', { maximumFractionDigits: 0 });

/** A fraction between 0 and 1 as a whole percentage ("33 %"); null or a value that is not a number gives "—". */
export function formatShare(value: number | null | undefined): string {
  if (value == null || !Number.isFinite(value)) return '—';
  return `${shareFormat.format(value * 100)} %`;
}

const upToFourDecimals = new Intl.NumberFormat('de-DE', { maximumFractionDigits: 4 });

/** A quantity as entered, with up to four decimals and no padding ("0,75", "30", "1,2345"). */
export function formatAmount(value: number): string {
  return upToFourDecimals.format(value);
}

const twoToFourDecimals = new Intl.NumberFormat('de-DE', { minimumFractionDigits: 2, maximumFractionDigits: 4 });

/** A number with at least two and at most four decimals ("1,5" gives "1,50", "0,33333" gives "0,3333"). */
export function formatDecimal4(value: number): string {
  return twoToFourDecimals.format(value);
}

/** A day of the local calendar as "JJJJ-MM-TT" (today when no date is given), as the screens compare dates. */
export function localDateIso(date: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}
