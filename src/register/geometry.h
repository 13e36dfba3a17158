// Field outlines: reading GeoJSON, checking rings, writing the one stored
// form, centroid, geodesic area, and the conversion of ETRS89 / UTM zone 33N
// rings into WGS84 longitude/latitude.
//
// Contract: pure functions without state, callable from any thread. Every
// failure is a German text for the user; nothing is logged. In WGS84 a
// point's x is the longitude and y the latitude in degrees. Rings keep their
// orientation, point order and closing point exactly as given: nothing is
// reversed, thinned or rounded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace tessavon::registry {

struct Point {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point&) const = default;
};

using Ring = std::vector<Point>;

// One outer ring followed by zero or more holes, in the order given.
struct Polygon {
  Ring outer;
  std::vector<Ring> holes;
};

// Reads a GeoJSON text (a bare geometry, a Feature or a FeatureCollection)
// that holds exactly one Polygon, checking every ring.
Result<Polygon> parse_single_polygon(std::string_view text);

// Checks one ring given as GeoJSON positions: at least four positions, each
// with a longitude within ±180 and a latitude within ±90 (further numbers
// are dropped), first and last point equal.
Result<Ring> check_polygon_ring(const SortedJson& positions);

// The stored text: {"type":"Polygon","coordinates":[…]} in compact JSON,
// every number in its shortest round-trip form. Never fails.
std::string polygon_to_geojson(const Polygon& polygon);

// None or blank gives none (the caller stores NULL); anything else is read
// by `parse_single_polygon` and written back by `polygon_to_geojson`.
Result<std::optional<std::string>> normalize_geometrie(const std::optional<std::string>& text);

// Area-weighted centroid; for an outline without area the length-weighted
// centroid of its segments. None only when the outer ring has no points.
std::optional<Point> polygon_centroid(const Polygon& polygon);

// Unsigned geodesic area on the WGS84 ellipsoid in square metres: the outer
// ring's area less the holes', whatever the rings' orientation.
double geodesic_area_m2(const Polygon& polygon);

// Inverse transverse Mercator of ETRS89 / UTM zone 33N (GRS80): easting and
// northing in metres to (longitude, latitude) in degrees. No range check.
Point utm33_to_wgs84(double easting, double northing);

// Converts a ring of (easting, northing) and checks it the way
// `check_polygon_ring` checks WGS84 rings.
Result<Ring> utm33_ring_to_wgs84(const Ring& ring);

// Converts and checks an outline given in UTM 33N; the result is the polygon
// exactly as it reads back from its stored text.
Result<Polygon> utm33_polygon_to_geojson(const Ring& outer, const std::vector<Ring>& holes);

// The same with the stored text it was read back from, for a caller that
// keeps both (`polygon_to_geojson` of the polygon gives that very text).
struct StoredPolygon {
  Polygon polygon;
  std::string geojson;
};
Result<StoredPolygon> utm33_polygon_to_stored(const Ring& outer, const std::vector<Ring>& holes);

}  // namespace tessavon::registry
