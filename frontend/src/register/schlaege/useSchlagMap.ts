// The OpenLayers side of the field map: creates the map once per mount, keeps
// its layers, interactions and sources outside React's state, loads the
// farm's other fields of the year as context, swaps the online background and
// overlay layers and notes which of them fail, and runs drawing, editing and
// removing the field's outline. SchlagMap draws the controls around it.
// Contract: the outline handed in at creation is the only one read; every
// change after that is reported through `onChange` as the stored text form
// (null when removed).

import { QueryObserver, useQuery, useQueryClient, type QueryObserverResult } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import Feature from 'ol/Feature';
import OlMap from 'ol/Map';
import Overlay from 'ol/Overlay';
import View from 'ol/View';
import { defaults as defaultControls } from 'ol/control/defaults';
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
import { queries } from '../../api/queries';
import type { SearchResult } from './addressQuery';
import {
  DATA_PROJECTION,
  VIEW_PROJECTION,
  areaHa,
  karteFeature,
  karteSchlaege,
  readOutline,
  regionFromGeometry,
  writeOutline,
} from './geometry';
import { MAP_SERVICE_SETTINGS } from './mapSettings';
import { MAP_LAYER_Z, contextStyle, drawStyle, editStyle, markerStyle, vertexStyle } from './mapStyles';
import {
  DEFAULT_REGION,
  OSM_ATTRIBUTION,
  basemapSource,
  isRegionCode,
  overlaySource,
  wmsParams,
  type BasemapChoice,
  type LayerSlot,
  type RegionCode,
  type SlotSource,
} from './regions';

export interface SchlagMapOptions {
  /** none for a field that is not saved yet */
  schlagId: string | null;
  jahr: number;
  /** the outline when the map is created; later changes are not read */
  initialGeometry: string | null;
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
  /** how many other fields the context layer holds once they have come (null before) */
  contextCount: number | null;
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

/** The map of one field: attach `targetRef` to the element the map fills. */
// The map's own buttons, titled in the program's language.
const MAP_CONTROL_TITLES = {
  zoomOptions: { zoomInTipLabel: 'Vergrößern', zoomOutTipLabel: 'Verkleinern' },
  rotateOptions: { tipLabel: 'Drehung zurücksetzen' },
  attributionOptions: { tipLabel: 'Quellen' },
};

export function useSchlagMap({ schlagId, jahr, initialGeometry, onChange }: SchlagMapOptions) {
  const targetRef = useRef<HTMLDivElement>(null);
  const partsRef = useRef<MapParts | null>(null);
  const onChangeRef = useRef(onChange);
  const userChoseRegion = useRef(false);

  // Only the outline handed in at creation counts; afterwards the map owns the polygon.
  const [initial] = useState(() => {
    const geometry = readOutline(initialGeometry);
    return { geometry, region: regionFromGeometry(initialGeometry) };
  });
  const [basemap, setBasemap] = useState<BasemapChoice>('none');
  const client = useQueryClient();
  // The farm's default region is mostly known already: the map then starts
  // in it instead of drawing its controls once more when the read answers.
  const [region, setRegion] = useState<RegionCode>(() => {
    const known = client.getQueryData(queries.betrieb().queryKey)?.defaultRegion;
    return initial.region ?? (isRegionCode(known) ? known : DEFAULT_REGION);
  });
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
      controls: defaultControls(MAP_CONTROL_TITLES),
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
      const hit = map.forEachFeatureAtPixel(event.pixel, (f) => (f.get('tooltip') ? f : undefined), {
        hitTolerance: 4,
      });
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
      contextCount: null,
    };
    // The map tells when the other fields are on it: at its first complete
    // render after they came, the element names their number (tests and the
    // window bench wait for it).
    map.on('rendercomplete', () => {
      const count = partsRef.current?.contextCount;
      if (count != null && target.dataset.contextDrawn !== String(count)) target.dataset.contextDrawn = String(count);
    });
    const sizeTimer = window.setTimeout(() => map.updateSize(), 0);
    return () => {
      window.clearTimeout(sizeTimer);
      partsRef.current = null;
      map.setTarget(undefined);
      map.dispose();
    };
  }, [initial, report]);

  // The farm's other fields of the year. Without them (a failed read) the
  // map still shows and edits the outline. The first answer is taken in the
  // very task that brings it, so the paint that follows shows the fields;
  // through React, or through the query library's own notice (a timer), they
  // would come a frame or two later. Later answers (a refresh) come through
  // the notice.
  useEffect(() => {
    let shown: { data: unknown } | null = null;
    let ended = false;
    const show = (data: unknown) => {
      const parts = partsRef.current;
      if (ended || !parts || (shown && shown.data === data)) return;
      shown = { data };
      if (data !== undefined) {
        // All at once: the source then indexes them in one go and the map
        // draws once, instead of an event and an index insert per field.
        const features: Feature[] = [];
        for (const k of karteSchlaege(data)) {
          if (k.schlagId === schlagId) continue;
          const feature = karteFeature(k);
          if (feature) features.push(feature);
        }
        parts.contextSource.clear(true);
        parts.contextSource.addFeatures(features);
        parts.contextCount = features.length;
        delete targetRef.current?.dataset.contextDrawn;
      }
      fitToFeatures();
      parts.map.renderSync();
    };
    const observer = new QueryObserver(client, queries.karte(jahr));
    const stop = observer.subscribe((result: QueryObserverResult) => {
      if (!result.isPending) show(result.data);
    });
    client.ensureQueryData(queries.karte(jahr)).then(show, () => show(undefined));
    return () => {
      ended = true;
      stop();
    };
  }, [client, jahr, schlagId, fitToFeatures]);

  // The farm's default region, when the outline does not tell the state; without it the default stays.
  const betrieb = useQuery({ ...queries.betrieb(), enabled: !initial.region });
  const defaultRegion = betrieb.data?.defaultRegion;
  useEffect(() => {
    if (!initial.region && isRegionCode(defaultRegion) && !userChoseRegion.current) setRegion(defaultRegion);
  }, [initial, defaultRegion]);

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
  useEffect(
    () => setSlot('feldblock', overlaySource('feldblock', feldblockOn, region)),
    [setSlot, feldblockOn, region],
  );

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

  /** Drops the outline (the caller asks first). */
  const removeOutline = () => {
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

  /** The user's own choice of region; the farm's default no longer replaces it. */
  const chooseRegion = (code: RegionCode) => {
    userChoseRegion.current = true;
    setRegion(code);
  };

  return {
    targetRef,
    basemap,
    setBasemap,
    region,
    chooseRegion,
    alkisOn,
    setAlkisOn,
    feldblockOn,
    setFeldblockOn,
    /** the layer slots whose tiles failed to load */
    failing,
    drawing,
    hasPolygon,
    /** the outline's area in hectares, null without one */
    area,
    startDrawing,
    cancelDrawing,
    removeOutline,
    locate,
  };
}
