import { describe, expect, test, vi } from 'vitest';
import { formatDateDe, formatDecimal4, formatHa, formatKg, formatKgHa } from './format';
import { todayLocalIso } from './year';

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
    ['', '—'],
    [null, '—'],
    ['2024-03', '2024-03'],
    ['heute', 'heute'],
  ])('%s → %s', (value, expected) => {
    expect(formatDateDe(value)).toBe(expected);
  });
});

describe('today on the local clock', () => {
  test('late evening in Berlin is still today there, whatever the UTC date says', () => {
    vi.stubEnv('TZ', 'Europe/Berlin');
    try {
      const lateEvening = new Date('2024-03-04T23:30:00Z'); // 00:30 on 5 March in Berlin
      expect(lateEvening.toISOString().slice(0, 10)).toBe('2024-03-04');
      expect(todayLocalIso(lateEvening)).toBe('2024-03-05');
    } finally {
      vi.unstubAllEnvs();
    }
  });
});
