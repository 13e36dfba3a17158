// When typed input counts as unsaved, and the registry the forms report it to.
import { describe, expect, test } from 'vitest';
import { createUnsavedRegistry, sameInput } from './unsaved';

describe('unsaved input', () => {
  test.each([
    ['equal texts, numbers and flags', { a: 'x', n: 1, b: true }, { a: 'x', n: 1, b: true }, true],
    ['a text typed', { a: 'x' }, { a: 'xy' }, false],
    ['typed back to where it started', { a: 'x', b: '' }, { b: '', a: 'x' }, true],
    ['empty text against none', { a: '' }, { a: null }, false],
    ['a flag ticked', { b: false }, { b: true }, false],
    ['a key more', { a: 'x' }, { a: 'x', b: '' }, false],
    ['rows alike', { r: { s1: { n: '1' } } }, { r: { s1: { n: '1' } } }, true],
    ['one row typed', { r: { s1: { n: '1' }, s2: { n: '' } } }, { r: { s1: { n: '1' }, s2: { n: '150' } } }, false],
    ['arrays', ['a', 'b'], ['a', 'b'], true],
    ['an array against an object', ['a'], { 0: 'a' }, false],
  ])('%s', (_, a, b, same) => {
    expect(sameInput(a, b)).toBe(same);
  });

  test('the registry holds a form while it reports unsaved input, and forgets it when it stops', () => {
    const registry = createUnsavedRegistry();
    const crop = {};
    const measure = {};
    expect(registry.any()).toBe(false);
    registry.set(crop, true);
    registry.set(measure, true);
    registry.set(crop, false);
    expect(registry.any()).toBe(true);
    registry.set(measure, false);
    registry.set(measure, false);
    expect(registry.any()).toBe(false);
  });
});
