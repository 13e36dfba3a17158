import { describe, expect, test, vi } from 'vitest';
import { formatDateDe, formatDecimal4, formatHa, formatKg, formatKgHa, localDateIso } from './format';

describe('number formats', () => {
  test.each([
    [12.5, '12,50'],
    [null, '0,00'],
    [undefined, '0,00'],
    ['3.14159', '3,14'],
    [1234.567, '1.234,57'],
    [0, '0,00'],
  ])('formatHa(%s) = %s', (value, expected) => {
    expect(formatHa(value)).toBe(expected);
  });

  test.each([
    [75, '75 kg/ha'],
    [75.456, '75,46 kg/ha'],
    [null, '—'],
    [0, '0 kg/ha'],
    [1500.5, '1.500,5 kg/ha'],
  ])('formatKgHa(%s) = %s', (value, expected) => {
    expect(formatKgHa(value)).toBe(expected);
  });

  test.each([
    [3000, '3.000 kg'],
    [12.345, '12,35 kg'],
    [null, '—'],
    [Number.NaN, '—'],
    ['abc', '—'],
    ['', '—'],
    ['42', '42 kg'],
  ])('formatKg(%s) = %s', (value, expected) => {
    expect(formatKg(value)).toBe(expected);
  });

  test.each([
    [1.5, '1,50'],
    [2.90651, '2,9065'],
    [1234, '1.234,00'],
  ])('formatDecimal4(%s) = %s', (value, expected) => {
    expect(formatDecimal4(value)).toBe(expected);
  });
});

describe('formatDateDe', () => {
  test.each([
    ['2024-03-09', '09.03.2024'],
    ['2024-03-09 17:05:31', '09.03.2024 17:05:31'],
    ['2024-03-09T17:05', '09.03.2024 17:05'],
    ['', '—'],
    [null, '—'],
    ['2024-03', '2024-03'],
    ['heute', 'heute'],
  ])('%s → %s', (value, expected) => {
    expect(formatDateDe(value)).toBe(expected);
  });
});

test('localDateIso is the local calendar day, not the UTC one', () => {
  vi.stubEnv('TZ', 'Europe/Berlin');
  try {
    // 00:30 on New Year's Day in Berlin is still the old year in UTC.
    const justAfterMidnight = new Date(Date.UTC(2024, 11, 31, 23, 30));
    expect(justAfterMidnight.toISOString().slice(0, 10)).toBe('2024-12-31');
    expect(localDateIso(justAfterMidnight)).toBe('2025-01-01');
  } finally {
    vi.unstubAllEnvs();
  }
});
