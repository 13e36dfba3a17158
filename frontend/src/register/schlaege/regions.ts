// The map's data by federal state: aerial image, cadastral parcels and field
// blocks of each state, the background choices, the states' bounding boxes
// and the rule that finds the state of a point. Pure tables and functions;
// the service addresses come from the settings in mapSettings.ts.

import { MAP_LINKS, MAP_SERVICE_SETTINGS } from './mapSettings';

/** The two-letter codes of the federal states, as the farm's default region stores them. */
export type RegionCode =
  'BW' | 'BY' | 'BE' | 'BB' | 'HB' | 'HH' | 'HE' | 'MV' | 'NI' | 'NW' | 'RP' | 'SL' | 'SN' | 'ST' | 'SH' | 'TH';

/** One WMS layer of an outside service. */
export interface WmsEntry {
  url: string;
  layer: string;
  attribution: string;
  styles?: string;
  version?: string;
}

export interface RegionLayers {
  label: string;
  dop?: WmsEntry;
  alkis?: WmsEntry;
  feldblock?: WmsEntry;
}

export const DEFAULT_REGION: RegionCode = 'NI';

/** The INSPIRE cadastral-parcel layer that several states publish in the same form. */
export function cadastralParcelLayer(url: string, authority: string): WmsEntry {
  return {
    url,
    layer: 'CP.CadastralParcel',
    styles: 'CP.CadastralParcel.OutlinesOnly',
    attribution: `Flurstücke © GeoBasis-DE / ${authority} (ALKIS, INSPIRE), dl-de/by-2.0`,
  };
}

const s = MAP_SERVICE_SETTINGS;

export const REGION_LAYERS: Readonly<Record<RegionCode, RegionLayers>> = {
  BW: {
    label: 'Baden-Württemberg',
    dop: {
      url: s.dopBW,
      layer: 'IMAGES_DOP_20_RGB',
      attribution: 'Luftbild © LGL Baden-Württemberg (DOP20), dl-de/by-2.0',
    },
    feldblock: {
      url: s.feldblockBW,
      layer: 'lw:v_gisela_landw_parzellen_2022',
      attribution: 'Referenzparzellen © MLR Baden-Württemberg (GISELa/InVeKoS), Open Data',
    },
  },
  BY: {
    label: 'Bayern',
    dop: {
      url: s.dopBY,
      layer: 'by_dop40c',
      attribution: 'Luftbild © Bayerische Vermessungsverwaltung (DOP40), CC BY 4.0',
    },
    feldblock: {
      url: s.feldblockBY,
      layer: 'ReferenceParcel',
      attribution: 'Referenzparzellen © StMELF Bayern (InVeKoS/LPIS), CC BY 4.0',
    },
  },
  BE: {
    label: 'Berlin',
    dop: {
      url: s.dopBE,
      layer: 'truedop_2024',
      attribution: 'Luftbild © GeoBasis-DE / SenStadt Berlin (TrueDOP 2024), dl-de/zero-2.0',
    },
    alkis: {
      url: s.alkisBE,
      layer: 'flurstuecke',
      attribution: 'Flurstücke © GeoBasis-DE / SenStadt Berlin (ALKIS), dl-de/zero-2.0',
    },
  },
  NW: {
    label: 'Nordrhein-Westfalen',
    dop: { url: s.dopNW, layer: 'nw_dop_rgb', attribution: 'Luftbild © GeoBasis-NRW, dl-de/zero-2.0' },
    alkis: {
      url: s.alkisNW,
      layer: 'adv_alkis_flurstuecke',
      attribution: 'Flurstücke © GeoBasis-NRW (ALKIS), dl-de/zero-2.0',
    },
  },
  NI: {
    label: 'Niedersachsen',
    dop: { url: s.dopNI, layer: 'ni_dop20', attribution: 'Luftbild © GeoBasis-DE / LGLN (DOP20), CC BY 4.0' },
    alkis: cadastralParcelLayer(s.alkisNI, 'LGLN Niedersachsen'),
  },
  BB: {
    label: 'Brandenburg',
    dop: {
      url: s.dopBB,
      layer: 'dop20_bebb_2022_2024_farbe',
      attribution: 'Luftbild © GeoBasis-DE/LGB (DOP20), dl-de/by-2.0',
    },
    alkis: cadastralParcelLayer(s.alkisBB, 'LGB Brandenburg'),
  },
  MV: {
    label: 'Mecklenburg-Vorpommern',
    dop: { url: s.dopMV, layer: 'mv_dop', attribution: 'Luftbild © GeoBasis-DE/M-V (DOP), dl-de/by-2.0' },
    alkis: cadastralParcelLayer(s.alkisMV, 'Amt für Geoinformation M-V'),
  },
  SN: {
    label: 'Sachsen',
    dop: { url: s.dopSN, layer: 'sn_dop_020', attribution: 'Luftbild © GeoSN (DOP), dl-de/by-2.0' },
    feldblock: {
      url: s.feldblockSN,
      layer: '0',
      attribution: 'Feldblöcke © Sächsisches Landesamt für Umwelt, Landwirtschaft und Geologie (LfULG), dl-de/by-2.0',
    },
  },
  SH: {
    label: 'Schleswig-Holstein',
    dop: {
      url: s.dopSH,
      layer: 'sh_dop20_rgb',
      attribution: 'Luftbild © GeoBasis-DE/LVermGeo SH (DOP20), dl-de/by-2.0',
    },
    feldblock: {
      url: s.feldblockSH,
      layer: 'lcv:LandCoverUnit_Referenzparzelle',
      attribution: 'Referenzparzellen © Land Schleswig-Holstein, LVermGeo SH (InVeKoS), dl-de/by-2.0',
    },
  },
  HB: {
    label: 'Bremen',
    dop: {
      url: s.dopHB,
      layer: 'dop10_2025_HB',
      attribution: 'Luftbild © GeoInformation Bremen (DOP10 2025), CC BY 4.0',
    },
  },
  HH: {
    label: 'Hamburg',
    dop: {
      url: s.dopHH,
      layer: 'dop_zeitreihe_unbelaubt',
      attribution: 'Luftbild © Freie und Hansestadt Hamburg, LGV (DOP), dl-de/by-2.0',
    },
  },
  HE: {
    label: 'Hessen',
    dop: { url: s.dopHE, layer: 'wms_he_dop', attribution: 'Luftbild © HVBG Hessen (DOP), dl-de/zero-2.0' },
  },
  RP: {
    label: 'Rheinland-Pfalz',
    dop: { url: s.dopRP, layer: 'rp_dop20', attribution: 'Luftbild © GeoBasis-DE / LVermGeoRP (DOP20), dl-de/by-2.0' },
  },
  SL: {
    label: 'Saarland',
    dop: {
      url: s.dopSL,
      layer: 'sl_dop20_rgb',
      attribution: 'Luftbild © GeoBasis-DE / LVGL Saarland (DOP20 2023), dl-de/by-2.0',
    },
  },
  ST: {
    label: 'Sachsen-Anhalt',
    dop: {
      url: s.dopST,
      layer: 'lsa_lvermgeo_dop20_2',
      attribution: 'Luftbild © GeoBasis-DE / LVermGeo LSA (DOP20), dl-de/by-2.0',
    },
    feldblock: {
      url: s.feldblockST,
      layer: 'LC.LandCoverSurfaces.Feldbloecke',
      attribution: 'Feldblöcke © MWL Sachsen-Anhalt (InVeKoS), dl-de/by-2.0',
    },
  },
  TH: {
    label: 'Thüringen',
    dop: { url: s.dopTH, layer: 'th_dop20cir', attribution: 'Luftbild © GDI-Th / TLBG (DOP20 CIR), dl-de/by-2.0' },
    feldblock: {
      url: s.feldblockTH,
      layer: 'dfk_view_f',
      attribution: 'Feldblöcke © TLLLR Thüringen (InVeKoS), dl-de/by-2.0',
    },
  },
};

export function isRegionCode(value: unknown): value is RegionCode {
  return typeof value === 'string' && Object.prototype.hasOwnProperty.call(REGION_LAYERS, value);
}

export interface RegionOption {
  id: RegionCode;
  label: string;
}

/** The states by label in German collation; also the farm editor's default-region choices. */
export const REGION_OPTIONS: readonly RegionOption[] = (Object.keys(REGION_LAYERS) as RegionCode[])
  .map((id) => ({ id, label: REGION_LAYERS[id].label }))
  .sort((a, b) => a.label.localeCompare(b.label, 'de'));

/** Bounding boxes in degrees: west, south, east, north. The order is the order `regionForPoint` walks. */
export const REGION_BOUNDS: readonly (readonly [RegionCode, number, number, number, number])[] = [
  ['BW', 7.5, 47.53, 10.5, 49.79],
  ['BY', 8.98, 47.27, 13.84, 50.56],
  ['BE', 13.09, 52.34, 13.77, 52.68],
  ['BB', 11.27, 51.36, 14.77, 53.56],
  ['HB', 8.48, 53.01, 8.99, 53.61],
  ['HH', 9.73, 53.39, 10.33, 53.74],
  ['HE', 7.77, 49.39, 10.24, 51.66],
  ['MV', 10.59, 53.11, 14.41, 54.68],
  ['NI', 6.65, 51.29, 11.6, 53.89],
  ['NW', 5.87, 50.32, 9.46, 52.53],
  ['RP', 6.11, 48.97, 8.51, 50.94],
  ['SL', 6.36, 49.11, 7.4, 49.64],
  ['SN', 11.87, 50.17, 15.04, 51.69],
  ['ST', 10.56, 50.94, 13.19, 53.04],
  ['SH', 7.86, 53.36, 11.31, 55.06],
  ['TH', 9.88, 50.2, 12.65, 51.65],
];

/** The state whose box holds the point; where boxes overlap the smallest wins, on a tie the earlier one. */
export function regionForPoint(lon: number, lat: number): RegionCode | null {
  if (!Number.isFinite(lon) || !Number.isFinite(lat)) return null;
  let best: RegionCode | null = null;
  let bestArea = Infinity;
  for (const [code, west, south, east, north] of REGION_BOUNDS) {
    if (lon < west || lon > east || lat < south || lat > north) continue;
    const area = (east - west) * (north - south);
    if (area < bestArea) {
      best = code;
      bestArea = area;
    }
  }
  return best;
}

/** The colour web raster layer of the federal web basemap. */
export const FEDERAL_BASEMAP_NAME = 'basemap.de';
export const FEDERAL_BASEMAP_LAYER: WmsEntry = {
  url: MAP_SERVICE_SETTINGS.federalBasemapWms,
  layer: 'de_basemapde_web_raster_farbe',
  attribution: `Karte © <a href="${MAP_LINKS.basemapHome}" target="_blank" rel="noreferrer">${FEDERAL_BASEMAP_NAME}</a> / BKG, dl-de/by-2.0`,
};

export const OSM_ATTRIBUTION = `© <a href="${MAP_LINKS.osmCopyright}" target="_blank" rel="noreferrer">OpenStreetMap</a>-Mitwirkende`;

export type BasemapChoice = 'none' | 'osm' | 'dop' | 'basemap';

export const BASEMAP_OPTIONS: readonly { id: BasemapChoice; label: string }[] = [
  { id: 'none', label: 'Keine' },
  { id: 'osm', label: 'OpenStreetMap' },
  { id: 'dop', label: 'Luftbild (DOP)' },
  { id: 'basemap', label: FEDERAL_BASEMAP_NAME },
];

/** Whether a background choice can be made for the region (the aerial image needs the state's service). */
export function basemapAvailable(choice: BasemapChoice, region: RegionCode): boolean {
  return choice !== 'dop' || REGION_LAYERS[region].dop !== undefined;
}

export type OverlayKind = 'alkis' | 'feldblock';

export const OVERLAY_UNAVAILABLE_HINT: Readonly<Record<OverlayKind, string>> = {
  alkis: 'Für diese Region ist kein freier ALKIS-Dienst hinterlegt.',
  feldblock: 'Für diese Region ist kein freier Feldblock-Dienst hinterlegt.',
};

export function overlayEntry(kind: OverlayKind, region: RegionCode): WmsEntry | undefined {
  return REGION_LAYERS[region][kind];
}

/** The request parameters of a tiled WMS layer; VERSION is left to the map component when the entry has none. */
export function wmsParams(entry: WmsEntry, transparent: boolean): Record<string, string | boolean> {
  const params: Record<string, string | boolean> = {
    LAYERS: entry.layer,
    FORMAT: 'image/png',
    TRANSPARENT: transparent,
  };
  if (entry.styles !== undefined) params.STYLES = entry.styles;
  if (entry.version !== undefined) params.VERSION = entry.version;
  return params;
}

/** The layer slots, what each one shows for the current choices, and how opaque it is. */
export type LayerSlot = 'basemap' | 'alkis' | 'feldblock';

export type SlotSource =
  { kind: 'osm'; opacity: number } | { kind: 'wms'; entry: WmsEntry; transparent: boolean; opacity: number };

export const OVERLAY_OPACITY = 0.7;

export function basemapSource(choice: BasemapChoice, region: RegionCode): SlotSource | null {
  switch (choice) {
    case 'none':
      return null;
    case 'osm':
      return { kind: 'osm', opacity: 1 };
    case 'dop': {
      const entry = REGION_LAYERS[region].dop;
      return entry ? { kind: 'wms', entry, transparent: false, opacity: 1 } : null;
    }
    case 'basemap':
      return { kind: 'wms', entry: FEDERAL_BASEMAP_LAYER, transparent: false, opacity: 1 };
  }
}

export function overlaySource(kind: OverlayKind, checked: boolean, region: RegionCode): SlotSource | null {
  const entry = overlayEntry(kind, region);
  if (!checked || !entry) return null;
  return { kind: 'wms', entry, transparent: true, opacity: OVERLAY_OPACITY };
}
