// The state tables of the field map: which state a point lies in, which
// layers each state offers, and which outside hosts the map may reach.
import { describe, expect, test } from 'vitest';
import { mapServiceHosts } from './mapSettings';
import {
  BASEMAP_OPTIONS,
  REGION_LAYERS,
  REGION_OPTIONS,
  basemapAvailable,
  basemapSource,
  isRegionCode,
  overlaySource,
  regionForPoint,
  wmsParams,
  type RegionCode,
} from './regions';

describe('regionForPoint', () => {
  test.each<[string, number, number, RegionCode | null]>([
    ['Berlin lies in the boxes of Berlin and Brandenburg; the smaller wins', 13.4, 52.5, 'BE'],
    ['Halle lies in the boxes of Brandenburg and Sachsen-Anhalt; the smaller wins', 12.0, 51.78, 'ST'],
    ['Hamburg inside Niedersachsen and Schleswig-Holstein', 10.0, 53.55, 'HH'],
    ['Munich', 11.58, 48.14, 'BY'],
    ['a box edge counts as inside', 7.5, 47.53, 'BW'],
    ['south of Germany', 6.0, 45.0, null],
    ['not a number', Number.NaN, 52.0, null],
    ['infinite', 13.0, Number.POSITIVE_INFINITY, null],
  ])('%s', (_, lon, lat, expected) => {
    expect(regionForPoint(lon, lat)).toBe(expected);
  });
});

describe('state layer tables', () => {
  test('the region choices are the sixteen states by German label', () => {
    expect(REGION_OPTIONS.map((o) => o.id)).toEqual([
      'BW',
      'BY',
      'BE',
      'BB',
      'HB',
      'HH',
      'HE',
      'MV',
      'NI',
      'NW',
      'RP',
      'SL',
      'SN',
      'ST',
      'SH',
      'TH',
    ]);
    expect(REGION_OPTIONS[0]).toEqual({ id: 'BW', label: 'Baden-Württemberg' });
    expect(REGION_OPTIONS.at(-1)).toEqual({ id: 'TH', label: 'Thüringen' });
  });

  test.each<[RegionCode, boolean, boolean]>([
    ['HH', false, false],
    ['HB', false, false],
    ['HE', false, false],
    ['RP', false, false],
    ['SL', false, false],
    ['BE', true, false],
    ['SN', false, true],
    ['NI', true, false],
    ['ST', false, true],
  ])('%s offers cadastral parcels: %s, field blocks: %s', (region, alkis, feldblock) => {
    expect(overlaySource('alkis', true, region) !== null).toBe(alkis);
    expect(overlaySource('feldblock', true, region) !== null).toBe(feldblock);
  });

  test('every state has an aerial image, so no background choice is ever disabled', () => {
    for (const option of REGION_OPTIONS) {
      for (const choice of BASEMAP_OPTIONS) expect(basemapAvailable(choice.id, option.id)).toBe(true);
    }
  });

  test('an unchecked overlay shows nothing; a checked one is transparent at 0.7', () => {
    expect(overlaySource('alkis', false, 'BE')).toBeNull();
    expect(overlaySource('alkis', true, 'BE')).toMatchObject({ kind: 'wms', transparent: true, opacity: 0.7 });
  });

  test('background slots: none, the tiles, the state aerial image or the federal basemap, all opaque', () => {
    expect(basemapSource('none', 'NI')).toBeNull();
    expect(basemapSource('osm', 'NI')).toEqual({ kind: 'osm', opacity: 1 });
    expect(basemapSource('dop', 'BY')).toMatchObject({ entry: { layer: 'by_dop40c' }, transparent: false, opacity: 1 });
    expect(basemapSource('basemap', 'BY')).toMatchObject({ entry: { layer: 'de_basemapde_web_raster_farbe' } });
  });

  test('the INSPIRE cadastral entries draw outlines only and name their authority', () => {
    expect(REGION_LAYERS.BB.alkis).toMatchObject({
      layer: 'CP.CadastralParcel',
      styles: 'CP.CadastralParcel.OutlinesOnly',
      attribution: 'Flurstücke © GeoBasis-DE / LGB Brandenburg (ALKIS, INSPIRE), dl-de/by-2.0',
    });
  });

  test('WMS parameters carry STYLES and VERSION only when the entry has them', () => {
    expect(wmsParams({ url: 'u', layer: 'l', attribution: 'a' }, false)).toEqual({
      LAYERS: 'l',
      FORMAT: 'image/png',
      TRANSPARENT: false,
    });
    expect(wmsParams({ url: 'u', layer: 'l', attribution: 'a', styles: '', version: '1.1.1' }, true)).toEqual({
      LAYERS: 'l',
      FORMAT: 'image/png',
      TRANSPARENT: true,
      STYLES: '',
      VERSION: '1.1.1',
    });
  });

  test('only the sixteen codes are regions', () => {
    expect(['NI', 'TH'].every(isRegionCode)).toBe(true);
    expect(['ni', 'DE', '', null, 'toString'].some(isRegionCode)).toBe(false);
  });
});

test('the map reaches exactly these outside hosts (the window must allow them)', () => {
  expect(mapServiceHosts()).toEqual([
    'dienste.gdi-sh.de',
    'gdi.berlin.de',
    'geo4.service24.rlp.de',
    'geodatenportal.sachsen-anhalt.de',
    'geodienste.bremen.de',
    'geodienste.hamburg.de',
    'geodienste.sachsen.de',
    'geoportal.saarland.de',
    'geoservices.bayern.de',
    'inspire.brandenburg.de',
    'isk.geobasis-bb.de',
    'luis.sachsen.de',
    'nominatim.openstreetmap.org',
    'opendata.lgln.niedersachsen.de',
    'owsproxy.lgl-bw.de',
    'sgx.geodatenzentrum.de',
    'tile.openstreetmap.org',
    'www.gds-srv.hessen.de',
    'www.geodaten-mv.de',
    'www.geodatenportal.sachsen-anhalt.de',
    'www.geoproxy.geoportal-th.de',
    'www.wms.nrw.de',
  ]);
});
