// The address search's request and how an answer becomes results.
import { describe, expect, test } from 'vitest';
import { parseSearchAnswer, searchRequest, toSearchResult } from './addressQuery';

describe('address search', () => {
  test('the request asks for five jsonv2 hits in German and carries only the search words', () => {
    const { url, headers } = searchRequest('Pelkow 3, Kyritz', 'https://search.example/search');
    const parsed = new URL(url);
    expect(parsed.origin + parsed.pathname).toBe('https://search.example/search');
    expect([...parsed.searchParams.entries()]).toEqual([
      ['format', 'jsonv2'],
      ['limit', '5'],
      ['q', 'Pelkow 3, Kyritz'],
    ]);
    expect(headers).toEqual({ Accept: 'application/json', 'Accept-Language': 'de' });
  });

  test('a hit with a four-number bounding box (south, north, west, east) gets bbox [west, south, east, north]', () => {
    expect(
      toSearchResult({
        lat: '52.95',
        lon: '12.40',
        display_name: 'Kyritz',
        boundingbox: ['52.9', '53.0', '12.3', '12.5'],
      }),
    ).toEqual({ label: 'Kyritz', lon: 12.4, lat: 52.95, bbox: [12.3, 52.9, 12.5, 53.0] });
  });

  test.each([
    ['a box of three numbers', { lat: '1', lon: '2', display_name: 'a', boundingbox: ['1', '2', '3'] }],
    ['a box with a word', { lat: '1', lon: '2', display_name: 'a', boundingbox: ['1', '2', 'x', '4'] }],
  ])('%s is dropped, the hit stays', (_, element) => {
    expect(toSearchResult(element)).toEqual({ label: 'a', lon: 2, lat: 1 });
  });

  test('hits whose position does not read as numbers are skipped', () => {
    const results = parseSearchAnswer([
      { lat: 'x', lon: '1', display_name: 'kaputt' },
      { lat: '52', display_name: 'ohne Länge' },
      null,
      { lat: 52.1, lon: 13.2, display_name: 'gut' },
    ]);
    expect(results).toEqual([{ label: 'gut', lon: 13.2, lat: 52.1 }]);
  });

  test('an answer that is no list is a failure; an empty list is no hit', () => {
    expect(() => parseSearchAnswer({ error: 'rate limit' })).toThrow();
    expect(parseSearchAnswer([])).toEqual([]);
  });
});
