import { describe, expect, test } from 'vitest';
import { DATE_UNREADABLE, dateFieldText, dateFieldValue, fullYear, isDateValue, nextDatePart, readDate } from './dates';

const YEAR = 2026;

describe('reading a typed date', () => {
  test.each([
    ['15.03.2027', '2027-03-15'],
    ['15.3.2027', '2027-03-15'],
    ['5.3.2027', '2027-03-05'],
    ['15032027', '2027-03-15'],
    ['150327', '2027-03-15'],
    ['15.03.27', '2027-03-15'],
    ['15.03.98', '1998-03-15'],
    ['15.03.2027.', '2027-03-15'],
    [' 15. 3. 2027 ', '2027-03-15'],
    ['15 03 2027', '2027-03-15'],
    ['15/03/2027', '2027-03-15'],
    ['15-03-2027', '2027-03-15'],
    ['2027-03-15', '2027-03-15'],
    ['2027-3-5', '2027-03-05'],
    ['29.02.2028', '2028-02-29'],
    ['01.01.1900', '1900-01-01'],
    ['31.12.2199', '2199-12-31'],
  ])('"%s" is %s', (typed, iso) => {
    expect(readDate(typed, YEAR)).toEqual({ kind: 'date', iso });
  });

  test.each([
    ['15.03.0007', 'Das Jahr 0007 liegt außerhalb von 1900–2199.'],
    ['15.03.1899', 'Das Jahr 1899 liegt außerhalb von 1900–2199.'],
    ['01.01.2200', 'Das Jahr 2200 liegt außerhalb von 1900–2199.'],
    ['0007-03-15', 'Das Jahr 0007 liegt außerhalb von 1900–2199.'],
    ['29.02.2027', 'Den 29.02.2027 gibt es nicht.'],
    ['31.04.2027', 'Den 31.04.2027 gibt es nicht.'],
    ['15.13.2027', 'Den 15.13.2027 gibt es nicht.'],
    ['00.03.2027', 'Den 00.03.2027 gibt es nicht.'],
    ['32032027', 'Den 32.03.2027 gibt es nicht.'],
    ['15.03.', DATE_UNREADABLE],
    ['15.03', DATE_UNREADABLE],
    ['15', DATE_UNREADABLE],
    ['1503', DATE_UNREADABLE],
    ['1503202', DATE_UNREADABLE],
    ['15.03.202', DATE_UNREADABLE],
    ['15.03.2', DATE_UNREADABLE],
    ['115.03.2027', DATE_UNREADABLE],
    ['15..03.2027', DATE_UNREADABLE],
    ['15.03.2027.1', DATE_UNREADABLE],
    ['morgen', DATE_UNREADABLE],
    ['15.März.2027', DATE_UNREADABLE],
  ])('"%s" is refused: %s', (typed, message) => {
    expect(readDate(typed, YEAR)).toEqual({ kind: 'error', message });
  });

  // A form for a harvest year puts day and month alone into that year, even
  // when the calendar year is another; a whole date keeps its own year.
  test.each([
    ['1.1.', 2025, { kind: 'date', iso: '2025-01-01' }],
    ['15.3.', 2025, { kind: 'date', iso: '2025-03-15' }],
    ['15.03', 2027, { kind: 'date', iso: '2027-03-15' }],
    [' 5. 11. ', 2025, { kind: 'date', iso: '2025-11-05' }],
    ['15/3', 2025, { kind: 'date', iso: '2025-03-15' }],
    ['29.2.', 2028, { kind: 'date', iso: '2028-02-29' }],
    ['29.2.', 2027, { kind: 'error', message: 'Den 29.02.2027 gibt es nicht.' }],
    ['15.3.2024', 2025, { kind: 'date', iso: '2024-03-15' }],
    ['15.3.24', 2025, { kind: 'date', iso: '2024-03-15' }],
    ['1503', 2025, { kind: 'error', message: DATE_UNREADABLE }],
    ['15', 2025, { kind: 'error', message: DATE_UNREADABLE }],
    ['115.3.', 2025, { kind: 'error', message: DATE_UNREADABLE }],
  ])('"%s" in a form for %i', (typed, harvestYear, reading) => {
    expect(readDate(typed, YEAR, harvestYear)).toEqual(reading);
  });

  test("day and month alone go into the form's year, not the calendar's", () => {
    expect(dateFieldValue('1.1.', YEAR, 2025)).toBe('2025-01-01');
    expect(dateFieldValue('1.1.', YEAR)).toBe('1.1.');
  });

  test('blanks are no date, not an error', () => {
    expect(readDate('', YEAR)).toEqual({ kind: 'empty' });
    expect(readDate('  \t', YEAR)).toEqual({ kind: 'empty' });
  });

  test.each([
    [0, 2026, 2000],
    [27, 2026, 2027],
    [76, 2026, 2076],
    [77, 2026, 1977],
    [99, 2026, 1999],
    [5, 2090, 2105],
    [41, 2090, 2041],
    [40, 2090, 2140],
  ])('two-digit year %i in %i is %i', (twoDigits, current, year) => {
    expect(fullYear(twoDigits, current)).toBe(year);
  });
});

describe('the field between text and value', () => {
  test.each([
    ['2027-03-15', '15.03.2027'],
    ['', ''],
    ['15.3.', '15.3.'],
  ])('the value %s shows as "%s"', (value, text) => {
    expect(dateFieldText(value)).toBe(text);
  });

  test.each([
    ['15.3.27', '2027-03-15'],
    ['   ', ''],
    ['15.3.', '15.3.'],
    ['31.02.2027', '31.02.2027'],
  ])('"%s" is held as "%s"', (typed, value) => {
    expect(dateFieldValue(typed, YEAR)).toBe(value);
  });

  test.each([
    ['', true],
    ['2027-03-15', true],
    ['2027-3-15', false],
    ['15.03.2027', false],
    ['2027-02-30', false],
    ['0007-03-15', false],
  ])('the value "%s" can be saved: %s', (value, ok) => {
    expect(isDateValue(value)).toBe(ok);
  });

  test.each([
    ['1', '1.'],
    ['15', '15.'],
    ['15.3', '15.3.'],
    ['15.03', '15.03.'],
    ['', null],
    ['15.', null],
    ['15.03.', null],
    ['15.03.2027', null],
    ['15032027', null],
    ['150', null],
  ])('Tab or → after "%s" gives %s', (text, next) => {
    expect(nextDatePart(text)).toBe(next);
  });
});
