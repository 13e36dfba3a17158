// Looks and stacking of the field map's layers.

import CircleStyle from 'ol/style/Circle';
import Fill from 'ol/style/Fill';
import Stroke from 'ol/style/Stroke';
import Style from 'ol/style/Style';

/** Stacking order of the layers, higher on top. */
export const MAP_LAYER_Z = {
  basemap: 0,
  feldblock: 10,
  alkis: 11,
  context: 20,
  edit: 30,
  marker: 40,
} as const;

/** A hex colour with an opacity as CSS rgba ("#4a7222", 0.3 → "rgba(74, 114, 34, 0.3)"). */
export function rgba(hex: string, opacity: number): string {
  const value = hex.replace('#', '');
  const r = parseInt(value.slice(0, 2), 16);
  const g = parseInt(value.slice(2, 4), 16);
  const b = parseInt(value.slice(4, 6), 16);
  return `rgba(${r}, ${g}, ${b}, ${opacity})`;
}

const CONTEXT = '#9ca3af';
const EDIT = '#4a7222';
const MARKER = '#dc2626';

const contextStroke = new Stroke({ color: CONTEXT, width: 2 });

/** Other fields: grey shapes; a field known only by its position is a grey dot. */
export const contextStyle = new Style({
  fill: new Fill({ color: rgba(CONTEXT, 0.25) }),
  stroke: contextStroke,
  image: new CircleStyle({ radius: 6, fill: new Fill({ color: rgba(CONTEXT, 0.5) }), stroke: contextStroke }),
});

/** The field being edited. */
export const editStyle = new Style({
  fill: new Fill({ color: rgba(EDIT, 0.3) }),
  stroke: new Stroke({ color: EDIT, width: 3 }),
});

/** The place found by the address search. */
export const markerStyle = new Style({
  image: new CircleStyle({
    radius: 7,
    fill: new Fill({ color: rgba(MARKER, 0.85) }),
    stroke: new Stroke({ color: '#ffffff', width: 2 }),
  }),
});

/** The polygon being drawn and the pointer's vertex while drawing. */
export const drawStyle = new Style({
  fill: new Fill({ color: rgba(EDIT, 0.15) }),
  stroke: new Stroke({ color: EDIT, width: 2, lineDash: [6, 4] }),
  image: new CircleStyle({
    radius: 5,
    fill: new Fill({ color: '#ffffff' }),
    stroke: new Stroke({ color: EDIT, width: 2 }),
  }),
});

/** The corner under the pointer that can be moved. */
export const vertexStyle = new Style({
  image: new CircleStyle({
    radius: 6,
    fill: new Fill({ color: '#ffffff' }),
    stroke: new Stroke({ color: EDIT, width: 2.5 }),
  }),
});
