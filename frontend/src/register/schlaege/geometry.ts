// Outlines between the map and the back end: GeoJSON text in longitude and
// latitude (EPSG:4326) on the wire, geometries in web-mercator metres
// (EPSG:3857) on the map. Also the outline's area, the deviation rule against
// the parcels' recorded size, the region of an outline and the context
// shapes of the farm's other fields. No DOM, no map: plain functions over
// OpenLayers geometries.

import Feature from 'ol/Feature';
import GeoJSON from 'ol/format/GeoJSON';
import type Geometry from 'ol/geom/Geometry';
import Point from 'ol/geom/Point';
import { getCenter, isEmpty } from 'ol/extent';
import { fromLonLat } from 'ol/proj';
import { getArea } from 'ol/sphere';
import type { KarteSchlag } from '../../api/types';
import { formatHa } from '../../shared/format';
import { regionForPoint, type RegionCode } from './regions';

export const VIEW_PROJECTION = 'EPSG:3857';
export const DATA_PROJECTION = 'EPSG:4326';
export const SQUARE_METRES_PER_HECTARE = 10000;
/** The outline's area may differ from the parcels' recorded size by this share before the editor warns. */
export const DEVIATION_LIMIT = 0.1;

const viewFormat = new GeoJSON({ dataProjection: DATA_PROJECTION, featureProjection: VIEW_PROJECTION });
const degreeFormat = new GeoJSON();

/**
 * Reads an outline text (a bare geometry, a Feature or a FeatureCollection) into one
 * geometry in view coordinates; none for a text that is empty or cannot be read.
 */
export function readOutline(text: string | null | undefined): Geometry | null {
  if (!text || !text.trim()) return null;
  try {
    const object: unknown = JSON.parse(text);
    if (!object || typeof object !== 'object') return null;
    const type = (object as { type?: unknown }).type;
    // Stored outlines are bare geometries: read without a feature around them,
    // which counts when the map reads every field of the farm at once.
    if (type !== 'Feature' && type !== 'FeatureCollection') return viewFormat.readGeometry(object) ?? null;
    const features = viewFormat.readFeatures(object);
    return features.find((f) => f.getGeometry())?.getGeometry() ?? null;
  } catch {
    return null;
  }
}

/** The outline as GeoJSON geometry text in degrees, unrounded, rings in drawing order. */
export function writeOutline(geometry: Geometry): string {
  return viewFormat.writeGeometry(geometry);
}

/** Spherical area of a view geometry in hectares (outer ring less the holes, whatever the orientation). */
export function areaHa(geometry: Geometry): number {
  return getArea(geometry, { projection: VIEW_PROJECTION }) / SQUARE_METRES_PER_HECTARE;
}

/** The outline's area lies more than 10 % away from the recorded size; never without a size or an area. */
export function deviationExceeded(area: number | null | undefined, groesseHa: number | null | undefined): boolean {
  if (area == null || groesseHa == null) return false;
  if (!(groesseHa > 0) || !(area > 0)) return false;
  return Math.abs(area - groesseHa) / groesseHa > DEVIATION_LIMIT;
}

/** No field is larger than this; an outline beyond it was drawn at the wrong zoom or by a slip. */
export const PLAUSIBLE_FIELD_HA = 1000;
/** An outline this many times larger than the parcels it holds is not their field. */
export const PLAUSIBLE_PARCEL_FACTOR = 10;

/**
 * The question before an outline of implausible area is saved: more than
 * 1.000 ha, or more than ten times the parcels' area (when the field has
 * parcels); null when the area is plausible.
 */
export function implausibleOutlineQuestion(area: number | null, parcelsHa: number | null | undefined): string | null {
  if (area == null || !Number.isFinite(area)) return null;
  const shown = `${formatHa(area)} ha`;
  if (area > PLAUSIBLE_FIELD_HA) {
    return `Die gezeichnete Umrisslinie umfasst ${shown}, mehr als ${formatHa(PLAUSIBLE_FIELD_HA)} ha — für einen Schlag unplausibel. Trotzdem speichern?`;
  }
  if (parcelsHa != null && parcelsHa > 0 && area > PLAUSIBLE_PARCEL_FACTOR * parcelsHa) {
    return (
      `Die gezeichnete Umrisslinie umfasst ${shown}, mehr als das Zehnfache der zugeordneten Flurstücke ` +
      `(${formatHa(parcelsHa)} ha). Trotzdem speichern?`
    );
  }
  return null;
}

/** The area of an outline text in hectares; none for no outline or one that cannot be read. */
export function outlineAreaHa(text: string | null | undefined): number | null {
  const geometry = readOutline(text);
  return geometry ? areaHa(geometry) : null;
}

/** The state in which the centre of the outline's extent lies; none for an unreadable outline. */
export function regionFromGeometry(text: string | null | undefined): RegionCode | null {
  if (!text || !text.trim()) return null;
  let extent: number[];
  try {
    const features = degreeFormat.readFeatures(text);
    const geometry = features.find((f) => f.getGeometry())?.getGeometry();
    if (!geometry) return null;
    extent = geometry.getExtent();
  } catch {
    return null;
  }
  if (isEmpty(extent) || !extent.every(Number.isFinite)) return null;
  const [lon, lat] = getCenter(extent);
  return regionForPoint(lon, lat);
}

/** The tooltip of a context field: name, size and, when set, the year's crop. */
export function karteTooltip(k: Pick<KarteSchlag, 'schlagName' | 'groesseHa' | 'kultur'>): string {
  const base = `${k.schlagName} · ${formatHa(k.groesseHa)} ha`;
  return k.kultur ? `${base} · ${k.kultur}` : base;
}

/** A context shape of another field: its outline, else its position as a point, else nothing. */
export function karteFeature(k: KarteSchlag): Feature | null {
  let geometry: Geometry | null = readOutline(k.geometrie);
  if (!geometry && typeof k.longitude === 'number' && typeof k.latitude === 'number') {
    geometry = new Point(fromLonLat([k.longitude, k.latitude]));
  }
  if (!geometry) return null;
  return new Feature({ geometry, tooltip: karteTooltip(k), schlagId: k.schlagId });
}

/** The fields of a `get_karte` answer; also accepts a bare list. */
export function karteSchlaege(answer: unknown): KarteSchlag[] {
  if (Array.isArray(answer)) return answer as KarteSchlag[];
  if (answer && typeof answer === 'object' && Array.isArray((answer as { schlaege?: unknown }).schlaege)) {
    return (answer as { schlaege: KarteSchlag[] }).schlaege;
  }
  return [];
}
