import { useCallback, useEffect, useRef, useState } from 'react';
import Feature from 'ol/Feature';
import OlMap from 'ol/Map';
import Overlay from 'ol/Overlay';
import View from 'ol/View';
import type { EventsKey } from 'ol/events';
import { isEmpty, type Extent } from 'ol/extent';
import type Geometry from 'ol/geom/Geometry';
import Point from 'ol/geom/Point';
import Draw from 'ol/interaction/Draw';
import Modify from 'ol/interaction/Modify';
import Snap from 'ol/interaction/Snap';
import TileLayer from 'ol/layer/Tile';
import VectorLayer from 'ol/layer/Vector';
import { unByKey } from 'ol/Observable';
import { fromLonLat, transformExtent } from 'ol/proj';
import OSM from 'ol/source/OSM';
import TileWMS from 'ol/source/TileWMS';
import VectorSource from 'ol/source/Vector';
import 'ol/ol.css';
import { getBetrieb, getKarte } from '../../api/commands';
import { confirmStep } from '../../shared/confirm';
import { formatHa } from '../../shared/format';
import { dangerButtonClass, inputClass, secondaryButtonClass } from '../../shared/styles';
import { AddressSearch } from './AddressSearch';
import type { SearchResult } from './addressSearch';
import {
  DATA_PROJECTION,
  VIEW_PROJECTION,
  areaHa,
  deviationExceeded,
  karteFeature,
  karteSchlaege,
  readOutline,
  regionFromGeometry,
  writeOutline,
} from './geometry';
import { MAP_SERVICE_SETTINGS } from './mapSettings';
import { MAP_LAYER_Z, contextStyle, drawStyle, editStyle, markerStyle, vertexStyle } from './mapStyles';
import {
  BASEMAP_OPTIONS,
  DEFAULT_REGION,
  FEDERAL_BASEMAP_NAME,
  OSM_ATTRIBUTION,
  OVERLAY_UNAVAILABLE_HINT,
  REGION_LAYERS,
  REGION_OPTIONS,
  basemapAvailable,
  basemapSource,
  isRegionCode,
  overlayEntry,
  overlaySource,
  wmsParams,
  type BasemapChoice,
  type LayerSlot,
  type OverlayKind,
  type RegionCode,
  type SlotSource,
} from './regions';

export interface SchlagMapProps {
  /** none for a field that is not saved yet */
  schlagId: string | null;
  jahr: number;
  /** the outline when the map is created; later changes are not read */
  initialGeometry: string | null;
  groesseHa: number;
  onChange: (geometrie: string | null) => void;
}

const INITIAL_CENTER = [10.4515, 51.1657];
const INITIAL_ZOOM = 6;
const FIT_PADDING = [32, 32, 32, 32];
const FIT_MAX_ZOOM = 17;
const SEARCH_MAX_ZOOM = 16;
const SEARCH_DURATION_MS = 400;

interface SlotLayer {
  layer: TileLayer;
  listener: EventsKey;
}

/** The map objects of one mounted map; they live outside React's state. */
interface MapParts {
  map: OlMap;
  editSource: VectorSource;
  contextSource: VectorSource;
  markerSource: VectorSource;
  modify: Modify;
  snap: Snap;
  draw: Draw | null;
  slots: Record<LayerSlot, SlotLayer | null>;
}

function finiteExtent(extent: Extent): boolean {
  return !isEmpty(extent) && extent.every(Number.isFinite);
}

function tileSource(source: SlotSource) {
  if (source.kind === 'osm') {
    return new OSM({ url: MAP_SERVICE_SETTINGS.osmTiles, attributions: OSM_ATTRIBUTION });
  }
  return new TileWMS({
    url: source.entry.url,
    params: wmsParams(source.entry, source.transparent),
    attributions: source.entry.attribution,
  });
}

const withSlot = (set: ReadonlySet<LayerSlot>, slot: LayerSlot, on: boolean): ReadonlySet<LayerSlot> => {
  if (set.has(slot) === on) return set;
  const next = new Set(set);
  if (on) next.add(slot);
  else next.delete(slot);
  return next;
};

const selectClass = `${inputClass} w-auto min-w-40`;
const amberLine = 'rounded-md border border-amber-200 bg-amber-50 px-3 py-1.5 text-xs text-amber-800';
const failedTag = 'whitespace-nowrap rounded bg-amber-100 px-1.5 py-0.5 text-[10px] font-medium text-amber-800';

/** The field's outline over optional online backgrounds and overlays, with the farm's other fields for context. */
export function SchlagMap({ schlagId, jahr, initialGeometry, groesseHa, onChange }: SchlagMapProps) {
  const targetRef = useRef<HTMLDivElement>(null);
  const partsRef = useRef<MapParts | null>(null);
  const onChangeRef = useRef(onChange);
  const userChoseRegion = useRef(false);
  const karteLoads = useRef(0);

  // Only the outline handed in at creation counts; afterwards the map owns the polygon.
  const [initial] = useState(() => {
    const geometry = readOutline(initialGeometry);
    return { geometry, region: regionFromGeometry(initialGeometry) };
  });
  const [basemap, setBasemap] = useState<BasemapChoice>('none');
  const [region, setRegion] = useState<RegionCode>(initial.region ?? DEFAULT_REGION);
  const [alkisOn, setAlkisOn] = useState(false);
  const [feldblockOn, setFeldblockOn] = useState(false);
  const [failing, setFailing] = useState<ReadonlySet<LayerSlot>>(() => new Set());
  const [drawing, setDrawing] = useState(false);
  const [hasPolygon, setHasPolygon] = useState(initial.geometry !== null);
  const [area, setArea] = useState<number | null>(initial.geometry ? areaHa(initial.geometry) : null);

  useEffect(() => {
    onChangeRef.current = onChange;
  }, [onChange]);

  const report = useCallback((geometry: Geometry | null | undefined) => {
    if (!geometry) {
      setHasPolygon(false);
      setArea(null);
      onChangeRef.current(null);
      return;
    }
    setHasPolygon(true);
    setArea(areaHa(geometry));
    onChangeRef.current(writeOutline(geometry));
  }, []);

  const fitToFeatures = useCallback(() => {
    const parts = partsRef.current;
    if (!parts) return;
    let extent: Extent | null = null;
    if (parts.editSource.getFeatures().length > 0) extent = parts.editSource.getExtent();
    else if (parts.contextSource.getFeatures().length > 0) extent = parts.contextSource.getExtent();
    if (!extent || !finiteExtent(extent)) return;
    parts.map.updateSize();
    parts.map.getView().fit(extent, { padding: FIT_PADDING, maxZoom: FIT_MAX_ZOOM, size: parts.map.getSize() });
  }, []);

  // Creation, once per mounted map.
  useEffect(() => {
    const target = targetRef.current;
    if (!target) return;
    const editSource = new VectorSource();
    const contextSource = new VectorSource();
    const markerSource = new VectorSource();
    const tooltip = document.createElement('div');
    tooltip.className =
      'pointer-events-none whitespace-nowrap rounded bg-gray-900/90 px-2 py-1 text-[11px] font-medium text-white shadow';
    tooltip.dataset.testid = 'map-tooltip';
    const overlay = new Overlay({ element: tooltip, offset: [0, -12], positioning: 'bottom-center', stopEvent: false });

    const map = new OlMap({
      target,
      layers: [
        new VectorLayer({ source: contextSource, style: contextStyle, zIndex: MAP_LAYER_Z.context }),
        new VectorLayer({ source: editSource, style: editStyle, zIndex: MAP_LAYER_Z.edit }),
        new VectorLayer({ source: markerSource, style: markerStyle, zIndex: MAP_LAYER_Z.marker }),
      ],
      overlays: [overlay],
      view: new View({ projection: VIEW_PROJECTION, center: fromLonLat(INITIAL_CENTER), zoom: INITIAL_ZOOM }),
    });

    const modify = new Modify({ source: editSource, style: vertexStyle });
    modify.on('modifyend', () => report(editSource.getFeatures()[0]?.getGeometry()));
    map.addInteraction(modify);
    // Snapping works only when it is the last interaction added.
    const snap = new Snap({ source: editSource });
    map.addInteraction(snap);

    if (initial.geometry) editSource.addFeature(new Feature({ geometry: initial.geometry.clone() }));

    map.on('pointermove', (event) => {
      if (event.dragging) return;
      const hit = map.forEachFeatureAtPixel(event.pixel, (f) => (f.get('tooltip') ? f : undefined), { hitTolerance: 4 });
      if (hit) {
        tooltip.textContent = String(hit.get('tooltip'));
        overlay.setPosition(event.coordinate);
      } else {
        overlay.setPosition(undefined);
      }
    });

    partsRef.current = {
      map,
      editSource,
      contextSource,
      markerSource,
      modify,
      snap,
      draw: null,
      slots: { basemap: null, alkis: null, feldblock: null },
    };
    const sizeTimer = window.setTimeout(() => map.updateSize(), 0);
    return () => {
      window.clearTimeout(sizeTimer);
      partsRef.current = null;
      map.setTarget(undefined);
      map.dispose();
    };
  }, [initial, report]);

  // The farm's other fields of the year.
  useEffect(() => {
    const load = ++karteLoads.current;
    getKarte(jahr)
      .then((answer) => {
        const parts = partsRef.current;
        if (load !== karteLoads.current || !parts) return;
        parts.contextSource.clear();
        for (const k of karteSchlaege(answer)) {
          if (k.schlagId === schlagId) continue;
          const feature = karteFeature(k);
          if (feature) parts.contextSource.addFeature(feature);
        }
        fitToFeatures();
      })
      .catch(() => {
        // Without context shapes the map still shows and edits the outline.
        if (load === karteLoads.current) fitToFeatures();
      });
  }, [jahr, schlagId, fitToFeatures]);

  // The farm's default region, when the outline does not tell the state.
  useEffect(() => {
    if (initial.region) return;
    let live = true;
    getBetrieb()
      .then((betrieb) => {
        const code = betrieb?.defaultRegion;
        if (live && isRegionCode(code) && !userChoseRegion.current) setRegion(code);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [initial]);

  const setSlot = useCallback((slot: LayerSlot, source: SlotSource | null) => {
    const parts = partsRef.current;
    if (!parts) return;
    const current = parts.slots[slot];
    if (current) {
      unByKey(current.listener);
      parts.map.removeLayer(current.layer);
      parts.slots[slot] = null;
    }
    setFailing((set) => withSlot(set, slot, false));
    if (!source) return;
    const tiles = tileSource(source);
    const listener = tiles.on('tileloaderror', () => setFailing((set) => withSlot(set, slot, true)));
    const layer = new TileLayer({ source: tiles, zIndex: MAP_LAYER_Z[slot], opacity: source.opacity });
    parts.map.addLayer(layer);
    parts.slots[slot] = { layer, listener };
  }, []);

  useEffect(() => setSlot('basemap', basemapSource(basemap, region)), [setSlot, basemap, region]);
  useEffect(() => setSlot('alkis', overlaySource('alkis', alkisOn, region)), [setSlot, alkisOn, region]);
  useEffect(() => setSlot('feldblock', overlaySource('feldblock', feldblockOn, region)), [setSlot, feldblockOn, region]);

  const finishDrawing = useCallback((parts: MapParts) => {
    if (parts.draw) parts.map.removeInteraction(parts.draw);
    parts.draw = null;
    parts.modify.setActive(true);
  }, []);

  const startDrawing = () => {
    const parts = partsRef.current;
    if (!parts || parts.draw) return;
    parts.modify.setActive(false);
    const draw = new Draw({ source: parts.editSource, type: 'Polygon', style: drawStyle });
    draw.on('drawend', (event) => {
      // The new polygon is added right after this event: it becomes the only one.
      parts.editSource.clear();
      report(event.feature.getGeometry());
      setDrawing(false);
      // The double click that finished the drawing is still on its way through
      // the map; while the drawing interaction is there it keeps the map from zooming.
      window.setTimeout(() => finishDrawing(parts), 0);
    });
    parts.map.removeInteraction(parts.snap);
    parts.map.addInteraction(draw);
    parts.map.addInteraction(parts.snap);
    parts.draw = draw;
    setDrawing(true);
  };

  const cancelDrawing = () => {
    const parts = partsRef.current;
    if (!parts) return;
    parts.draw?.abortDrawing();
    finishDrawing(parts);
    setDrawing(false);
  };

  const removePolygon = async () => {
    if (!(await confirmStep('Polygon dieses Schlags wirklich entfernen?'))) return;
    const parts = partsRef.current;
    if (!parts) return;
    parts.editSource.clear();
    report(null);
  };

  const locate = useCallback((result: SearchResult) => {
    const parts = partsRef.current;
    if (!parts) return;
    const at = fromLonLat([result.lon, result.lat]);
    parts.markerSource.clear();
    parts.markerSource.addFeature(new Feature({ geometry: new Point(at) }));
    const view = parts.map.getView();
    if (result.bbox) {
      const extent = transformExtent(result.bbox, DATA_PROJECTION, VIEW_PROJECTION);
      view.fit(extent, { padding: FIT_PADDING, maxZoom: SEARCH_MAX_ZOOM, duration: SEARCH_DURATION_MS });
    } else {
      view.animate({ center: at, zoom: SEARCH_MAX_ZOOM, duration: SEARCH_DURATION_MS });
    }
  }, []);

  const regionLabel = REGION_LAYERS[region].label;
  const showDeviation = area !== null && deviationExceeded(area, groesseHa);

  const overlayCheckbox = (kind: OverlayKind, label: string, checked: boolean, set: (on: boolean) => void) => {
    const available = overlayEntry(kind, region) !== undefined;
    return (
      <label
        className={`inline-flex items-center gap-1.5 ${available ? 'text-gray-700' : 'cursor-not-allowed text-gray-400'}`}
        title={available ? undefined : OVERLAY_UNAVAILABLE_HINT[kind]}
      >
        <input
          type="checkbox"
          className="h-3.5 w-3.5 accent-farm-600"
          checked={available && checked}
          disabled={!available}
          onChange={(e) => set(e.target.checked)}
          data-testid={`overlay-${kind}`}
        />
        {label}
        {failing.has(kind) ? <span className={failedTag}>nicht erreichbar</span> : null}
      </label>
    );
  };

  return (
    <div className="flex flex-col gap-3" data-testid="schlag-map">
      <AddressSearch onLocate={locate} />

      <div className="flex flex-wrap items-center justify-between gap-3">
        <div className="flex flex-wrap items-center gap-2">
          {drawing ? (
            <button type="button" className={secondaryButtonClass} onClick={cancelDrawing} data-testid="map-draw">
              Zeichnen abbrechen
            </button>
          ) : (
            <button type="button" className={secondaryButtonClass} onClick={startDrawing} data-testid="map-draw">
              {hasPolygon ? 'Polygon neu zeichnen' : 'Polygon zeichnen'}
            </button>
          )}
          {hasPolygon && !drawing ? (
            <button type="button" className={dangerButtonClass} onClick={() => void removePolygon()} data-testid="map-remove">
              Polygon entfernen
            </button>
          ) : null}
        </div>
        <label className="flex items-center gap-2 text-xs font-medium text-gray-600">
          Hintergrund
          <select
            className={selectClass}
            value={basemap}
            onChange={(e) => setBasemap(e.target.value as BasemapChoice)}
            data-testid="map-basemap"
          >
            {BASEMAP_OPTIONS.map((option) => (
              <option key={option.id} value={option.id} disabled={!basemapAvailable(option.id, region)}>
                {option.label}
              </option>
            ))}
          </select>
          {failing.has('basemap') ? (
            <span className={failedTag} data-testid="map-basemap-failed">
              nicht erreichbar
            </span>
          ) : null}
        </label>
      </div>

      <div className="flex flex-wrap items-center gap-x-5 gap-y-2 rounded-md border border-farm-100 bg-farm-50 px-3 py-2 text-xs">
        <span className="font-semibold uppercase tracking-wide text-gray-500">Kataster (online)</span>
        <label className="flex items-center gap-2 font-medium text-gray-600">
          Region
          <select
            className={selectClass}
            value={region}
            onChange={(e) => {
              userChoseRegion.current = true;
              setRegion(e.target.value as RegionCode);
            }}
            data-testid="map-region"
          >
            {REGION_OPTIONS.map((option) => (
              <option key={option.id} value={option.id}>
                {option.label}
              </option>
            ))}
          </select>
        </label>
        {overlayCheckbox('alkis', 'Flurstücke (ALKIS)', alkisOn, setAlkisOn)}
        {overlayCheckbox('feldblock', 'Feldblöcke (InVeKoS)', feldblockOn, setFeldblockOn)}
      </div>

      {basemap === 'dop' && !REGION_LAYERS[region].dop ? (
        <p className={amberLine}>
          Für {regionLabel} ist kein freies Luftbild (DOP) hinterlegt. Bitte eine andere Region oder {FEDERAL_BASEMAP_NAME}{' '}
          als Hintergrund wählen.
        </p>
      ) : null}
      {failing.size > 0 ? (
        <p className={amberLine} data-testid="map-layers-failed">
          Karten- oder Katasterdaten konnten nicht geladen werden (offline oder Dienst nicht erreichbar). Das Zeichnen
          funktioniert weiterhin.
        </p>
      ) : null}

      <div
        ref={targetRef}
        className="relative h-[420px] w-full overflow-hidden rounded-lg border border-farm-200 bg-[#e9ece3]"
        data-testid="map-canvas"
        data-drawing={drawing ? 'true' : 'false'}
      />

      <p className="text-xs text-gray-500" data-testid="map-hint">
        {drawing
          ? 'Klicke auf die Karte, um die Ecken des Polygons zu setzen. Doppelklick beendet die Zeichnung. Anschließend lassen sich die Eckpunkte verschieben.'
          : 'Zeichne die Schlaggrenze auf der Karte. Die Position wird daraus abgeleitet — ohne Hintergrundkarte vollständig offline nutzbar.'}
      </p>

      {area !== null ? (
        <div className="flex flex-wrap items-center gap-2 text-sm" data-testid="map-area">
          <span className="text-gray-700">
            Fläche aus Geometrie: <span className="font-semibold tabular-nums">{formatHa(area)} ha</span>
          </span>
          {showDeviation ? (
            <span
              className="rounded-full border border-amber-300 bg-amber-50 px-2 py-0.5 text-xs font-medium text-amber-800"
              data-testid="map-deviation"
            >
              Abweichung zur erfassten Größe &gt; 10 %
            </span>
          ) : null}
        </div>
      ) : null}

      <p className="text-[11px] leading-relaxed text-gray-400">
        Quellen: Hintergrundkarte {FEDERAL_BASEMAP_NAME} © BKG; Luftbilder © Vermessungsverwaltungen der Länder;
        Flurstücke © GeoBasis-DE (ALKIS); Feldblöcke © Agrarverwaltungen der Länder (InVeKoS). Online-Ebenen sind
        optional; es wird nur der Kartenausschnitt abgefragt, keine Schlag-Geometrie übertragen.
      </p>
    </div>
  );
}
