import { describe, expect, test, vi } from 'vitest';
import { describeError, installGlobalErrorHandlers, isMobile } from './bootstrap';
import { areaFigures } from '../recordbook/cockpit/areaFigures';

describe('isMobile', () => {
  test.each([
    ['?mobile', 'Mozilla/5.0 (X11; Linux x86_64)', true],
    ['?x=1&mobile=0', 'Mozilla/5.0 (X11; Linux x86_64)', true],
    ['', 'Mozilla/5.0 (Linux; ANDROID 14)', true],
    ['', 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', true],
    ['', 'Mozilla/5.0 (iPad; CPU OS 17_0)', true],
    ['', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', false],
    ['?mobiles=1', 'Mozilla/5.0 (X11; Linux x86_64)', false],
  ])('%s with %s → %s', (search, ua, expected) => {
    expect(isMobile(search, ua)).toBe(expected);
  });

  test('without a window the desktop root is chosen', () => {
    expect(isMobile(undefined, undefined)).toBe(false);
  });
});

describe('describeError', () => {
  test('texts, errors, objects and the rest', () => {
    const err = new Error('kaputt');
    expect(describeError(undefined)).toBeUndefined();
    expect(describeError(null)).toBeUndefined();
    expect(describeError('nur Text')).toBe('nur Text');
    expect(describeError(err)).toBe(err.stack);
    const stackless = new Error('ohne Stack');
    stackless.stack = '';
    expect(describeError(stackless)).toBe('ohne Stack');
    expect(describeError({ code: 7 })).toBe('{"code":7}');
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    expect(describeError(circular)).toBe('[object Object]');
    expect(describeError(() => 1)).toContain('=> 1');
  });
});

describe('global error handlers', () => {
  function fire(target: EventTarget, type: string, props: Record<string, unknown>) {
    const event = new Event(type);
    Object.assign(event, props);
    target.dispatchEvent(event);
  }

  test('errors and rejections are reported with message and detail; a failing report is swallowed', async () => {
    const target = new EventTarget();
    const log = vi.fn().mockRejectedValue('log unavailable');
    const uninstall = installGlobalErrorHandlers(log, target as unknown as Window);
    const boom = new Error('boom');
    fire(target, 'error', { message: 'Uncaught Error: boom', error: boom });
    fire(target, 'unhandledrejection', { reason: new Error('abgelehnt') });
    fire(target, 'unhandledrejection', { reason: 'Schlag nicht gefunden.' });
    fire(target, 'unhandledrejection', { reason: 42 });
    await Promise.resolve();
    expect(log.mock.calls).toEqual([
      ['Uncaught Error: boom', boom.stack],
      ['abgelehnt', expect.stringContaining('abgelehnt')],
      ['Schlag nicht gefunden.', 'Schlag nicht gefunden.'],
      ['Unhandled promise rejection', '42'],
    ]);
    uninstall();
    fire(target, 'error', { message: 'after', error: null });
    expect(log).toHaveBeenCalledTimes(4);
  });
});

describe('dashboard area figures', () => {
  test('managed and organic areas, parcels without a field and fields without parcels', () => {
    const parcel = (ha: number | null, art: string, bio: string, schlagId: string | null) => ({
      groesseHa: ha,
      bewirtschaftungsart: art,
      bioStatus: bio,
      schlagId,
    });
    const figures = areaFigures(
      [
        parcel(2.42, 'EIGEN', 'BIO', 's1'),
        parcel(3.298, 'GEPACHTET', 'BIO', 's1'),
        parcel(2.4843, 'GETAUSCHT', 'KONVENTIONELL', null),
        parcel(2.1, 'VERTAUSCHT', 'BIO', null),
        parcel(1, 'VERPACHTET', 'IN_UMSTELLUNG', 's2'),
        parcel(null, 'EIGEN', 'BIO', 's2'),
      ],
      [{ flaecheCount: 2 }, { flaecheCount: 0 }, { flaecheCount: 0 }],
    );
    expect(figures.flaechenCount).toBe(6);
    expect(figures.bewirtschafteteFlaecheHa).toBeCloseTo(2.42 + 3.298 + 2.4843, 10);
    expect(figures.bioFlaecheHa).toBeCloseTo(2.42 + 3.298 + 2.1, 10);
    expect(figures.flaechenOhneSchlagCount).toBe(2);
    expect(figures.schlaegeOhneFlaechenCount).toBe(2);
  });
});
