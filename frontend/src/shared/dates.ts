// Reading a date as a German user types it, for every date field. The field
// shows and takes "TT.MM.JJJJ"; the forms hold and send "JJJJ-MM-TT".

/** The years a date may lie in; the back end refuses any other (a slip such as 0007 for 2027). */
export const FIRST_DATE_YEAR = 1900;
export const LAST_DATE_YEAR = 2199;

export const DATE_UNREADABLE = 'Datum nicht lesbar — bitte als TT.MM.JJJJ eingeben.';

export type DateReading = { kind: 'empty' } | { kind: 'date'; iso: string } | { kind: 'error'; message: string };

const pad = (n: number) => String(n).padStart(2, '0');

/**
 * A two-digit year in the century that puts it nearest the present: from 49
 * years back to 50 ahead ("27" is 2027, "98" is 1998 in 2026).
 */
export function fullYear(twoDigits: number, currentYear: number): number {
  let year = Math.floor(currentYear / 100) * 100 + twoDigits;
  if (year > currentYear + 50) year -= 100;
  else if (year < currentYear - 49) year += 100;
  return year;
}

function dateOf(day: number, month: number, year: number): DateReading {
  const shown = `${pad(day)}.${pad(month)}.${year}`;
  if (year < FIRST_DATE_YEAR || year > LAST_DATE_YEAR) {
    return {
      kind: 'error',
      message: `Das Jahr ${String(year).padStart(4, '0')} liegt außerhalb von ${FIRST_DATE_YEAR}–${LAST_DATE_YEAR}.`,
    };
  }
  const probe = new Date(Date.UTC(year, month - 1, day));
  if (month < 1 || month > 12 || day < 1 || probe.getUTCDate() !== day || probe.getUTCMonth() !== month - 1) {
    return { kind: 'error', message: `Den ${shown} gibt es nicht.` };
  }
  return { kind: 'date', iso: `${year}-${pad(month)}-${pad(day)}` };
}

/**
 * Reads what was typed into a date field: "15.03.2027", "15.3.2027",
 * "15.03.27", "15032027", "150327", also with "/" or "-" or blanks between
 * the parts, and "2027-03-15" as pasted from elsewhere. With a `defaultYear`
 * (the harvest year a form is for) day and month alone ("1.1.", "15.3.") lie
 * in that year; a date meant for another year is typed whole. Empty (blanks
 * only) is no date; anything else that is no calendar day of 1900–2199 is an
 * error with the text the field shows.
 */
export function readDate(
  text: string,
  currentYear: number = new Date().getFullYear(),
  defaultYear?: number,
): DateReading {
  const trimmed = text.trim();
  if (trimmed === '') return { kind: 'empty' };
  const iso = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(trimmed);
  if (iso) return dateOf(Number(iso[3]), Number(iso[2]), Number(iso[1]));

  const digits = /^\d+$/.test(trimmed) ? trimmed : null;
  let parts: string[] | null = null;
  if (digits?.length === 8) parts = [digits.slice(0, 2), digits.slice(2, 4), digits.slice(4)];
  else if (digits?.length === 6) parts = [digits.slice(0, 2), digits.slice(2, 4), digits.slice(4)];
  else if (!digits) {
    const split = trimmed
      .replace(/\s*([./-])\s*/g, '$1')
      .replace(/\s+/g, ' ')
      .replace(/[./-]$/, '')
      .split(/[./\- ]/);
    if (split.length === 3 && split.every((p) => /^\d+$/.test(p))) parts = split;
    // Day and month alone ("1.1.", "15.3."): the year the form is for.
    else if (
      defaultYear !== undefined &&
      split.length === 2 &&
      split.every((p) => /^\d{1,2}$/.test(p)) &&
      /[./]/.test(trimmed)
    ) {
      return dateOf(Number(split[0]), Number(split[1]), defaultYear);
    }
  }
  if (!parts) return { kind: 'error', message: DATE_UNREADABLE };
  const [day, month, year] = parts;
  if (day.length > 2 || month.length > 2 || (year.length !== 2 && year.length !== 4)) {
    return { kind: 'error', message: DATE_UNREADABLE };
  }
  const y = year.length === 2 ? fullYear(Number(year), currentYear) : Number(year);
  return dateOf(Number(day), Number(month), y);
}

/** What a date field shows for a held value: "JJJJ-MM-TT" as "TT.MM.JJJJ", anything else as it is. */
export function dateFieldText(value: string): string {
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  return iso ? `${iso[3]}.${iso[2]}.${iso[1]}` : value;
}

/** What a form holds for what was typed: the date as "JJJJ-MM-TT", '' for nothing, else the text itself. */
export function dateFieldValue(text: string, currentYear?: number, defaultYear?: number): string {
  const reading = readDate(text, currentYear, defaultYear);
  if (reading.kind === 'date') return reading.iso;
  return reading.kind === 'empty' ? '' : text;
}

/** Whether a held value can be saved: empty or a date as "JJJJ-MM-TT" (what `dateFieldValue` gives for a read date). */
export function isDateValue(value: string): boolean {
  return value === '' || (/^\d{4}-\d{2}-\d{2}$/.test(value) && readDate(value).kind === 'date');
}

/**
 * Tab or → after a whole day or day and month moves on to the next part:
 * the text with its separator ("15" gives "15.", "15.3" gives "15.3."), or
 * null where the key should do what it always does (leave the field).
 */
export function nextDatePart(text: string): string | null {
  return /^\d{1,2}$/.test(text) || /^\d{1,2}\.\d{1,2}$/.test(text) ? `${text}.` : null;
}
