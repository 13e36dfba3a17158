// The addresses of the outside map services that the field map may call.
//
// They are settings, kept in this one place: the layer tables read them from
// here, and the window's content-security policy must allow exactly the hosts
// that `mapServiceHosts` derives from them (tiles and WMS images as images,
// the address search as a connection). Nothing else in the front end names an
// outside map host. The map works without any of them: drawing, editing and
// the area need no network.

/** Links shown to the user; they are opened by the system, never loaded by the page. */
export const MAP_LINKS = {
  osmCopyright: 'https://www.openstreetmap.org/copyright',
  nominatimHome: 'https://nominatim.org/',
  basemapHome: 'https://basemap.de/',
} as const;

/** Services whose answers the page loads itself. */
export const MAP_SERVICE_SETTINGS = {
  osmTiles: 'https://tile.openstreetmap.org/{z}/{x}/{y}.png',
  nominatimSearch: 'https://nominatim.openstreetmap.org/search',
  federalBasemapWms: 'https://sgx.geodatenzentrum.de/wms_basemapde',

  dopBW: 'https://owsproxy.lgl-bw.de/owsproxy/ows/WMS_LGL-BW_ATKIS_DOP_20_C',
  dopBY: 'https://geoservices.bayern.de/od/wms/dop/v1/dop40',
  dopBE: 'https://gdi.berlin.de/services/wms/truedop_2024',
  dopNW: 'https://www.wms.nrw.de/geobasis/wms_nw_dop',
  dopNI: 'https://opendata.lgln.niedersachsen.de/doorman/noauth/dop_wms',
  dopBB: 'https://isk.geobasis-bb.de/mapproxy/dop20_2022_2024/service/wms',
  dopMV: 'https://www.geodaten-mv.de/dienste/adv_dop',
  dopSN: 'https://geodienste.sachsen.de/wms_geosn_dop-rgb/guest',
  dopSH: 'https://dienste.gdi-sh.de/WMS_SH_DOP20col_OpenGBD',
  dopHB: 'https://geodienste.bremen.de/wms_dop_lb',
  dopHH: 'https://geodienste.hamburg.de/wms_dop_zeitreihe_unbelaubt',
  dopHE: 'https://www.gds-srv.hessen.de/cgi-bin/lika-services/ogc-free-images.ows',
  dopRP: 'https://geo4.service24.rlp.de/wms/rp_dop20.fcgi',
  dopSL: 'https://geoportal.saarland.de/freewms/dop2023',
  dopST: 'https://www.geodatenportal.sachsen-anhalt.de/wss/service/ST_LVermGeo_DOP_WMS_OpenData/guest',
  dopTH: 'https://www.geoproxy.geoportal-th.de/geoproxy/services/DOP20',

  alkisBE: 'https://gdi.berlin.de/services/wms/alkis_flurstuecke',
  alkisNW: 'https://www.wms.nrw.de/geobasis/wms_nw_alkis',
  alkisNI: 'https://opendata.lgln.niedersachsen.de/doorman/noauth/alkis_inspire_cp_wms',
  alkisBB: 'https://inspire.brandenburg.de/services/cp_alkis_wms',
  alkisMV: 'https://www.geodaten-mv.de/dienste/inspire_cp_alkis_view',

  feldblockBW: 'https://owsproxy.lgl-bw.de/owsproxy/ows/WMS_LW-BW_GISELA_landw_Parzellen',
  feldblockBY: 'https://geoservices.bayern.de/od/wms/invekos/v1/referenzparzellen',
  feldblockSN: 'https://luis.sachsen.de/arcgis/services/landwirtschaft/feldbloecke/MapServer/WMSServer',
  feldblockSH: 'https://dienste.gdi-sh.de/WMS_SH_INVEKOS_Referenzparzellen',
  feldblockST: 'https://geodatenportal.sachsen-anhalt.de/ows_INSPIRE_MWL_LC',
  feldblockTH: 'https://www.geoproxy.geoportal-th.de/geoproxy/services/DFK',
} as const;

export type MapServiceKey = keyof typeof MAP_SERVICE_SETTINGS;

/** The host part of an address ("tile.openstreetmap.org"); none for a text that is no URL. */
export function hostOf(address: string): string | null {
  try {
    return new URL(address.replace(/\{[a-z]\}/g, '0')).host || null;
  } catch {
    return null;
  }
}

/** Every host the page may load map data from, sorted and without repeats. */
export function mapServiceHosts(settings: Readonly<Record<string, string>> = MAP_SERVICE_SETTINGS): string[] {
  const hosts = new Set<string>();
  for (const address of Object.values(settings)) {
    const host = hostOf(address);
    if (host) hosts.add(host);
  }
  return [...hosts].sort();
}
