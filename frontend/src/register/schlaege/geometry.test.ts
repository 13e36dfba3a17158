// Outlines between the back end's GeoJSON text and the map: reading,
// writing, the area shown under the map and the deviation badge's rule.
import { describe, expect, test } from 'vitest';
import Polygon from 'ol/geom/Polygon';
import { fromLonLat } from 'ol/proj';
import type { KarteSchlag } from '../../api/types';
import {
  areaHa,
  deviationExceeded,
  implausibleOutlineQuestion,
  karteFeature,
  karteSchlaege,
  karteTooltip,
  outlineAreaHa,
  readOutline,
  regionFromGeometry,
  writeOutline,
} from './geometry';

const R = 6371008.8;
const rad = (deg: number) => (deg * Math.PI) / 180;

/** A longitude/latitude box as a GeoJSON Polygon text, counter-clockwise unless told otherwise. */
function box(west: number, south: number, east: number, north: number, clockwise = false): string {
  const ring = [
    [west, south],
    [east, south],
    [east, north],
    [west, north],
    [west, south],
  ];
  return JSON.stringify({ type: 'Polygon', coordinates: [clockwise ? ring.slice().reverse() : ring] });
}

/** The exact spherical area of such a box in hectares: R² · Δλ · (sin φ2 − sin φ1). */
function boxHa(west: number, south: number, east: number, north: number): number {
  return (R * R * rad(east - west) * (Math.sin(rad(north)) - Math.sin(rad(south)))) / 10000;
}

describe('outline text and area', () => {
  test('the area of a box is its spherical area, in either orientation', () => {
    const expected = boxHa(13.0, 52.0, 13.01, 52.01);
    expect(expected).toBeGreaterThan(70);
    for (const clockwise of [false, true]) {
      const geometry = readOutline(box(13.0, 52.0, 13.01, 52.01, clockwise));
      expect(geometry).not.toBeNull();
      expect(areaHa(geometry!)).toBeCloseTo(expected, 6);
    }
  });

  test('a hole is taken off the outer ring', () => {
    const outer = JSON.parse(box(13.0, 52.0, 13.02, 52.02)).coordinates[0];
    const hole = JSON.parse(box(13.005, 52.005, 13.01, 52.01, true)).coordinates[0];
    const text = JSON.stringify({ type: 'Polygon', coordinates: [outer, hole] });
    expect(areaHa(readOutline(text)!)).toBeCloseTo(
      boxHa(13.0, 52.0, 13.02, 52.02) - boxHa(13.005, 52.005, 13.01, 52.01),
      6,
    );
  });

  test('Feature and FeatureCollection wrappers are read like the bare geometry', () => {
    const geometry = JSON.parse(box(12.0, 51.7, 12.01, 51.71));
    const feature = { type: 'Feature', properties: { name: 'x' }, geometry };
    const collection = {
      type: 'FeatureCollection',
      features: [{ type: 'Feature', properties: {}, geometry: null }, feature],
    };
    const expected = areaHa(readOutline(JSON.stringify(geometry))!);
    expect(areaHa(readOutline(JSON.stringify(feature))!)).toBeCloseTo(expected, 9);
    expect(areaHa(readOutline(JSON.stringify(collection))!)).toBeCloseTo(expected, 9);
  });

  test.each([
    null,
    '',
    '   ',
    'kein json',
    '{"type":"Feature","geometry":null}',
    '{"type":"FeatureCollection","features":[]}',
    '{"type":"Kreis","coordinates":[13,52]}',
    '[[13,52],[13.01,52.01]]',
    'null',
    '42',
  ])('an unreadable outline %j gives none', (text) => {
    expect(readOutline(text)).toBeNull();
  });

  test('a drawn polygon is written in degrees, unrounded, with its rings in drawing order', () => {
    const ring = [
      [12.001234567, 51.78],
      [12.0, 51.781],
      [12.003, 51.7815],
      [12.001234567, 51.78],
    ];
    const drawn = new Polygon([ring.map((c) => fromLonLat(c))]);
    const written = JSON.parse(writeOutline(drawn));
    expect(written.type).toBe('Polygon');
    expect(written.coordinates).toHaveLength(1);
    written.coordinates[0].forEach((c: number[], i: number) => {
      expect(c[0]).toBeCloseTo(ring[i][0], 9);
      expect(c[1]).toBeCloseTo(ring[i][1], 9);
    });
    // no rounding: the transform's own digits survive
    expect(String(written.coordinates[0][0][0]).length).toBeGreaterThan(10);
    // and it reads back to the same area
    expect(areaHa(readOutline(writeOutline(drawn))!)).toBeCloseTo(areaHa(drawn), 9);
  });
});

describe('an outline of implausible size', () => {
  const over1000 =
    'Die gezeichnete Umrisslinie umfasst 1.000,01 ha, mehr als 1.000,00 ha — für einen Schlag unplausibel. Trotzdem speichern?';
  test.each<[number | null, number | null, string | null]>([
    [1000, null, null],
    [1000.01, null, over1000],
    [1000.01, 500, over1000],
    [50, 5, null],
    [
      50.01,
      5,
      'Die gezeichnete Umrisslinie umfasst 50,01 ha, mehr als das Zehnfache der zugeordneten Flurstücke (5,00 ha). Trotzdem speichern?',
    ],
    [50.01, 0, null],
    [50.01, null, null],
    [null, 5, null],
    [Number.NaN, 5, null],
  ])('%s ha over parcels of %s ha', (area, parcels, question) => {
    expect(implausibleOutlineQuestion(area, parcels)).toBe(question);
  });

  test('a whole-degree box is asked about; the area comes from the outline text', () => {
    const big = outlineAreaHa(box(14, 52, 15, 53));
    expect(big).toBeCloseTo(boxHa(14, 52, 15, 53), -2);
    expect(implausibleOutlineQuestion(big, null)).toMatch(
      /^Die gezeichnete Umrisslinie umfasst 7\d{2}\.\d{3},\d\d ha, mehr als 1\.000,00 ha/,
    );
    expect(outlineAreaHa(null)).toBeNull();
    expect(outlineAreaHa('kein Umriss')).toBeNull();
  });
});

describe('deviation badge', () => {
  test.each<[number | null, number | null, boolean]>([
    [11.0, 10, false],
    [11.5, 10, true],
    [8.9, 10, true],
    [9.0, 10, false],
    [25, 0, false],
    [0, 10, false],
    [null, 10, false],
    [12, null, false],
  ])('area %s ha against %s ha: %s', (area, groesse, expected) => {
    expect(deviationExceeded(area, groesse)).toBe(expected);
  });
});

describe('region of an outline', () => {
  test('the centre of the extent decides', () => {
    expect(regionFromGeometry(box(11.99, 51.77, 12.01, 51.79))).toBe('ST');
    expect(regionFromGeometry(box(13.39, 52.49, 13.41, 52.51))).toBe('BE');
  });

  test('an unreadable outline or one outside every state gives none', () => {
    expect(regionFromGeometry('{"type":"Polygon"')).toBeNull();
    expect(regionFromGeometry(null)).toBeNull();
    expect(regionFromGeometry(box(2.0, 40.0, 2.1, 40.1))).toBeNull();
  });
});

describe('context fields', () => {
  const base: KarteSchlag = {
    schlagId: 'schlag-1',
    schlagName: 'Nordweizen',
    groesseHa: 2.9065,
    geometrie: null,
    geoFlaecheHa: null,
    flaecheAbweichung: false,
    latitude: null,
    longitude: null,
    kultur: null,
  };

  test('the tooltip names the field, its size and the crop when set', () => {
    expect(karteTooltip(base)).toBe('Nordweizen · 2,91 ha');
    expect(karteTooltip({ ...base, kultur: 'Winterweizen' })).toBe('Nordweizen · 2,91 ha · Winterweizen');
  });

  test('an outline wins over the position; a position alone is a point; neither gives nothing', () => {
    const outline = karteFeature({
      ...base,
      geometrie: box(12.0, 51.78, 12.01, 51.79),
      latitude: 51.78,
      longitude: 12,
    });
    expect(outline?.getGeometry()?.getType()).toBe('Polygon');
    expect(outline?.get('tooltip')).toBe('Nordweizen · 2,91 ha');
    const point = karteFeature({ ...base, geometrie: 'kaputt', latitude: 51.7837, longitude: 12.0094 });
    expect(point?.getGeometry()?.getType()).toBe('Point');
    expect(karteFeature({ ...base, latitude: 51.7 })).toBeNull();
  });

  test('the fields are taken from the map record', () => {
    expect(karteSchlaege({ jahr: 2024, schlaege: [base] })).toEqual([base]);
    expect(karteSchlaege([base])).toEqual([base]);
    expect(karteSchlaege(null)).toEqual([]);
  });
});
