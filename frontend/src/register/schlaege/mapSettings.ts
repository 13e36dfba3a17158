// The addresses of the outside map services that the field map may call.
//
// They are settings, kept in one place, map-services.json: the layer tables
// read them from here, and the window's build derives its content-security
// policy from the same file, so the window allows exactly these hosts (map
// images as images, the address search as a connection). Nothing else in the
// front end names an outside map host. The map works without any of them: drawing, editing and
// the area need no network.

import mapServices from './map-services.json';

/** Links shown to the user; they are opened by the system, never loaded by the page. */
export const MAP_LINKS = {
  osmCopyright: 'https://www.openstreetmap.org/copyright',
  nominatimHome: 'https://nominatim.org/',
  basemapHome: 'https://basemap.de/',
} as const;

/** Services whose answers the page loads itself: map images (tiles and WMS) and the address search. */
export const MAP_SERVICE_SETTINGS = { ...mapServices.images, ...mapServices.search } as const;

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
