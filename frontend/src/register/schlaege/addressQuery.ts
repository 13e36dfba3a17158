// The address search over the OpenStreetMap Nominatim service: the request
// it sends, how an answer becomes search results, and its texts. Only the
// typed search words leave the computer.

import { MAP_SERVICE_SETTINGS } from './mapSettings';

export interface SearchResult {
  label: string;
  lon: number;
  lat: number;
  /** west, south, east, north in degrees */
  bbox?: [number, number, number, number];
}

export const SEARCH_RESULT_LIMIT = 5;

export const SEARCH_TEXTS = {
  offline: 'Adresssuche ist offline nicht verfügbar. Bitte später erneut versuchen.',
  noHits: 'Keine Treffer gefunden. Bitte Suchbegriff anpassen.',
  failed: 'Adresssuche fehlgeschlagen. Bitte Internetverbindung prüfen und erneut versuchen.',
} as const;

/** The GET request of a search for the trimmed text. */
export function searchRequest(
  text: string,
  endpoint: string = MAP_SERVICE_SETTINGS.nominatimSearch,
): { url: string; headers: Record<string, string> } {
  const url = new URL(endpoint);
  url.searchParams.set('format', 'jsonv2');
  url.searchParams.set('limit', String(SEARCH_RESULT_LIMIT));
  url.searchParams.set('q', text);
  return { url: url.toString(), headers: { Accept: 'application/json', 'Accept-Language': 'de' } };
}

const finite = (value: unknown): number | null => {
  if (value === null || value === undefined || value === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
};

/** One element of the answer as a result; none when its position does not read as two finite numbers. */
export function toSearchResult(element: unknown): SearchResult | null {
  if (!element || typeof element !== 'object') return null;
  const e = element as { lon?: unknown; lat?: unknown; boundingbox?: unknown; display_name?: unknown };
  const lon = finite(e.lon);
  const lat = finite(e.lat);
  if (lon === null || lat === null) return null;
  const result: SearchResult = { label: String(e.display_name ?? ''), lon, lat };
  if (Array.isArray(e.boundingbox) && e.boundingbox.length === 4) {
    const [south, north, west, east] = e.boundingbox.map(finite);
    if (south !== null && north !== null && west !== null && east !== null) {
      result.bbox = [west, south, east, north];
    }
  }
  return result;
}

/** The results of an answer body; throws for a body that is not a JSON array. */
export function parseSearchAnswer(body: unknown): SearchResult[] {
  if (!Array.isArray(body)) throw new Error('Die Antwort der Adresssuche ist keine Liste.');
  const results: SearchResult[] = [];
  for (const element of body) {
    const result = toSearchResult(element);
    if (result) results.push(result);
  }
  return results;
}
