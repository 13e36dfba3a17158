// The harvest-year chips every year selector of the window shows.
import { describe, expect, test } from 'vitest';
import { yearChips } from './year';

describe('year chips', () => {
  test('next year, this year and the four before it, newest first', () => {
    expect(yearChips(2026)).toEqual([2027, 2026, 2025, 2024, 2023, 2022]);
  });
});
