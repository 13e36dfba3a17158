// The field map's controls around the OpenLayers map that useSchlagMap runs:
// address search, draw and remove buttons, background and cadastre choices,
// the hints and the area of the drawn outline.

import 'ol/ol.css';
import { memo } from 'react';
import { confirmStep } from '../../shared/confirm';
import { formatHa } from '../../shared/format';
import { dangerButtonClass, inputClass, secondaryButtonClass } from '../../shared/styles';
import { AddressSearch } from './AddressSearch';
import { deviationExceeded } from './geometry';
import {
  BASEMAP_OPTIONS,
  FEDERAL_BASEMAP_NAME,
  OVERLAY_UNAVAILABLE_HINT,
  REGION_LAYERS,
  REGION_OPTIONS,
  basemapAvailable,
  overlayEntry,
  type BasemapChoice,
  type OverlayKind,
  type RegionCode,
} from './regions';
import { useSchlagMap, type SchlagMapOptions } from './useSchlagMap';

export interface SchlagMapProps extends SchlagMapOptions {
  groesseHa: number;
}

const selectClass = `${inputClass} w-auto min-w-40`;
const amberLine = 'rounded-md border border-amber-200 bg-amber-50 px-3 py-1.5 text-xs text-amber-800';
const failedTag = 'whitespace-nowrap rounded bg-amber-100 px-1.5 py-0.5 text-[10px] font-medium text-amber-800';

/**
 * The field's outline over optional online backgrounds and overlays, with the farm's other fields for context.
 * The editor renders again as its form starts and changes; the map and its controls only when their props do.
 */
export const SchlagMap = memo(function SchlagMap({
  schlagId,
  jahr,
  initialGeometry,
  groesseHa,
  onChange,
}: SchlagMapProps) {
  const {
    targetRef,
    basemap,
    setBasemap,
    region,
    chooseRegion,
    alkisOn,
    setAlkisOn,
    feldblockOn,
    setFeldblockOn,
    failing,
    drawing,
    hasPolygon,
    area,
    startDrawing,
    cancelDrawing,
    removeOutline,
    locate,
  } = useSchlagMap({ schlagId, jahr, initialGeometry, onChange });

  const removePolygon = async () => {
    if (!(await confirmStep('Polygon dieses Schlags wirklich entfernen?'))) return;
    removeOutline();
  };

  const regionLabel = REGION_LAYERS[region].label;
  const showDeviation = area !== null && deviationExceeded(area, groesseHa);

  const overlayCheckbox = (kind: OverlayKind, label: string, checked: boolean, set: (on: boolean) => void) => {
    const available = overlayEntry(kind, region) !== undefined;
    return (
      <label
        className={`inline-flex items-center gap-1.5 ${available ? 'text-gray-700' : 'cursor-not-allowed text-gray-600'}`}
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
            <button
              type="button"
              className={dangerButtonClass}
              onClick={() => void removePolygon()}
              data-testid="map-remove"
            >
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
        <span className="font-semibold uppercase tracking-wide text-gray-600">Kataster (online)</span>
        <label className="flex items-center gap-2 font-medium text-gray-600">
          Region
          <select
            className={selectClass}
            value={region}
            onChange={(e) => chooseRegion(e.target.value as RegionCode)}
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
          Für {regionLabel} ist kein freies Luftbild (DOP) hinterlegt. Bitte eine andere Region oder{' '}
          {FEDERAL_BASEMAP_NAME} als Hintergrund wählen.
        </p>
      ) : null}
      {failing.size > 0 ? (
        <p className={amberLine} data-testid="map-layers-failed">
          Karten- oder Katasterdaten konnten nicht geladen werden (offline oder Dienst nicht erreichbar). Das Zeichnen
          funktioniert weiterhin.
        </p>
      ) : null}

      {/* The rounded frame is laid over the map instead of clipping it: a
          canvas clipped to rounded corners goes through a mask on every frame
          of a pan or zoom, which WebKit's software compositor pays dearly
          for. Beyond the curve the frame paints the card's white. */}
      <div className="relative h-[420px] w-full overflow-hidden">
        <div
          ref={targetRef}
          className="absolute inset-0 bg-[#e9ece3]"
          data-testid="map-canvas"
          data-drawing={drawing ? 'true' : 'false'}
        />
        <div
          aria-hidden="true"
          className="pointer-events-none absolute inset-0 rounded-lg border border-farm-200 shadow-[0_0_0_8px_#ffffff]"
        />
      </div>

      <p className="text-xs text-gray-600" data-testid="map-hint">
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

      <p className="text-[11px] leading-relaxed text-gray-600">
        Quellen: Hintergrundkarte {FEDERAL_BASEMAP_NAME} © BKG; Luftbilder © Vermessungsverwaltungen der Länder;
        Flurstücke © GeoBasis-DE (ALKIS); Feldblöcke © Agrarverwaltungen der Länder (InVeKoS). Online-Ebenen sind
        optional; es wird nur der Kartenausschnitt abgefragt, keine Schlag-Geometrie übertragen.
      </p>
    </div>
  );
});
