#include "register/geometry.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/PolygonArea.hpp>
#include <cmath>

#include "core/json_reader.h"
#include "core/text.h"

namespace tessavon::registry {
namespace {

constexpr std::string_view kInvalidGeoJson = "Ungültiges GeoJSON: ";
constexpr std::string_view kRingTooShort = "Ein Polygonring benötigt mindestens vier Punkte.";
constexpr std::string_view kRingNotClosed = "Der Polygonring muss geschlossen sein (erster und letzter Punkt gleich).";

std::string invalid_geojson(std::string_view why) { return std::string(kInvalidGeoJson) + std::string(why); }

// nlohmann prefixes its messages with an exception id ("[json.exception.
// parse_error.101] "); the user only needs the description after it.
std::string parser_description(const std::string& message) {
  if (!message.empty() && message.front() == '[') {
    if (const auto end = message.find("] "); end != std::string::npos) return message.substr(end + 2);
  }
  return message;
}

bool is_geometry_type(std::string_view type) {
  return type == "Point" || type == "MultiPoint" || type == "LineString" || type == "MultiLineString" ||
         type == "Polygon" || type == "MultiPolygon" || type == "GeometryCollection";
}

const std::string* type_of(const SortedJson& v) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find("type");
  if (it == v.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// A geometry object as the GeoJSON grammar demands it: a known type with its
// coordinates (or member geometries). Polygon positions are only required to
// be lists here; their numbers are the ring check's business.
Result<const SortedJson*> read_geometry(const SortedJson& v) {
  const std::string* type = type_of(v);
  if (!type) return fail(invalid_geojson("Geometrie ohne gültigen \"type\"."));
  if (!is_geometry_type(*type)) return fail(invalid_geojson("unbekannter Geometrietyp \"" + *type + "\"."));
  if (*type == "GeometryCollection") {
    const auto it = v.find("geometries");
    if (it == v.end() || !it->is_array()) return fail(invalid_geojson("GeometryCollection ohne \"geometries\"."));
    for (const auto& member : *it) {
      if (auto g = read_geometry(member); !g) return fail(std::move(g.error()));
    }
    return &v;
  }
  const auto it = v.find("coordinates");
  if (it == v.end() || !it->is_array()) return fail(invalid_geojson(*type + " ohne \"coordinates\"."));
  if (*type == "Polygon") {
    for (const auto& ring : *it) {
      if (!ring.is_array()) return fail(invalid_geojson("Polygonring ist keine Liste von Positionen."));
      for (const auto& position : ring) {
        if (!position.is_array()) return fail(invalid_geojson("Position ist keine Liste von Zahlen."));
      }
    }
  }
  return &v;
}

// The geometry of a Feature, or none when it has none.
Result<const SortedJson*> read_feature_geometry(const SortedJson& feature) {
  const std::string* type = type_of(feature);
  if (!type || *type != "Feature") return fail(invalid_geojson("Element der FeatureCollection ist kein Feature."));
  const auto it = feature.find("geometry");
  if (it == feature.end() || it->is_null()) return static_cast<const SortedJson*>(nullptr);
  return read_geometry(*it);
}

// Closes a non-empty ring whose ends differ.
Ring closed(Ring ring) {
  if (!ring.empty() && !(ring.front() == ring.back())) ring.push_back(ring.front());
  return ring;
}

Polygon build_polygon(std::vector<Ring> rings) {
  Polygon p;
  for (std::size_t i = 0; i < rings.size(); ++i) {
    if (i == 0) {
      p.outer = closed(std::move(rings[0]));
    } else {
      p.holes.push_back(closed(std::move(rings[i])));
    }
  }
  return p;
}

bool within(double value, double limit) { return std::abs(value) <= limit; }  // false for NaN

struct RingMoments {
  Point centroid;
  double weight;  // |signed area|
};

// Signed-area centroid of a closed ring, taken relative to its first point so
// that large coordinates do not swamp the cross products. None when the ring
// is not closed, too short, or encloses no area.
std::optional<RingMoments> ring_moments(const Ring& ring) {
  if (ring.size() <= 2 || !(ring.front() == ring.back())) return std::nullopt;
  const Point p0 = ring.front();
  double sum_k = 0.0, sum_x = 0.0, sum_y = 0.0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    const double xi = ring[i].x - p0.x, yi = ring[i].y - p0.y;
    const double xj = ring[i + 1].x - p0.x, yj = ring[i + 1].y - p0.y;
    const double k = xi * yj - xj * yi;
    sum_k += k;
    sum_x += k * (xi + xj);
    sum_y += k * (yi + yj);
  }
  const double area = 0.5 * sum_k;
  if (area == 0.0) return std::nullopt;
  return RingMoments{Point{p0.x + sum_x / (6.0 * area), p0.y + sum_y / (6.0 * area)}, std::abs(area)};
}

Point segment_centroid(const Ring& ring) {
  double length = 0.0, sx = 0.0, sy = 0.0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    const double dx = ring[i + 1].x - ring[i].x, dy = ring[i + 1].y - ring[i].y;
    const double len = std::hypot(dx, dy);
    if (len == 0.0) continue;
    sx += len * (ring[i].x + ring[i + 1].x) / 2.0;
    sy += len * (ring[i].y + ring[i + 1].y) / 2.0;
    length += len;
  }
  if (length == 0.0) return ring.front();
  return Point{sx / length, sy / length};
}

double ring_area_m2(const Ring& ring) {
  GeographicLib::PolygonArea area(GeographicLib::Geodesic::WGS84());
  std::size_t n = ring.size();
  // The library closes the ring itself; the repeated closing point would
  // only add an edge of length zero.
  if (n > 1 && ring.front() == ring.back()) --n;
  for (std::size_t i = 0; i < n; ++i) area.AddPoint(ring[i].y, ring[i].x);
  double perimeter = 0.0, signed_area = 0.0;
  // Signed: a clockwise ring gives its own area negated rather than the
  // rest of the ellipsoid, so the absolute value serves both orientations.
  area.Compute(false, true, perimeter, signed_area);
  return std::abs(signed_area);
}

// The form every outline is stored in, {"type":"Polygon","coordinates":…}
// with exactly these two members in this order, read straight off the text
// without a tree: the map reads every field's outline on each call, and the
// tree costs several times the numbers' own reading. Read with the options
// of `parse_json` and checked as `check_polygon_ring` checks, it gives the
// polygon the full reading gives. None for any other text and for every
// ring the checks refuse, so that the full reading answers those, with its
// error texts.
std::optional<Polygon> read_stored_form(std::string_view text) {
  static constexpr JsonReadOptions kLikeParseJson{.max_depth = static_cast<int>(kMaxJsonDepth),
                                                  .byte_order_mark = true,
                                                  .nul_ends_text = true,
                                                  .underflow_to_zero = true,
                                                  .unsigned_integers = true};
  JsonReader in(text, kLikeParseJson);
  const auto key_is = [&](std::string_view name) {
    auto key = in.next_key();
    return key && *key && **key == name;
  };
  // Steps into the next element of the open array; false at its end or on
  // any fault.
  bool fault = false;
  const auto next = [&] {
    auto more = in.next_element();
    if (!more) fault = true;
    return more && *more;
  };
  if (!in.begin_object() || !key_is("type")) return std::nullopt;
  if (auto type = in.read_string(); !type || *type != "Polygon") return std::nullopt;
  if (!key_is("coordinates") || !in.begin_array()) return std::nullopt;
  std::vector<Ring> rings;
  while (next()) {
    if (!in.begin_array()) return std::nullopt;
    Ring ring;
    while (next()) {
      if (!in.begin_array()) return std::nullopt;
      double lon_lat[2] = {0.0, 0.0};
      for (double& v : lon_lat) {
        if (!next()) return std::nullopt;
        auto number = in.read_number();
        if (!number) return std::nullopt;
        v = number->real;
      }
      // Further numbers of a position (a height) are dropped.
      while (next()) {
        if (!in.skip_value()) return std::nullopt;
      }
      if (fault || !within(lon_lat[0], 180.0) || !within(lon_lat[1], 90.0)) return std::nullopt;
      ring.push_back(Point{lon_lat[0], lon_lat[1]});
    }
    if (fault || ring.size() < 4 || !(ring.front() == ring.back())) return std::nullopt;
    rings.push_back(std::move(ring));
  }
  if (fault || rings.empty()) return std::nullopt;
  auto end = in.next_key();
  if (!end || *end || !in.finish()) return std::nullopt;
  return build_polygon(std::move(rings));
}

}  // namespace

Result<Ring> check_polygon_ring(const SortedJson& positions) {
  if (!positions.is_array() || positions.size() < 4) return fail(std::string(kRingTooShort));
  Ring ring;
  ring.reserve(positions.size());
  for (const auto& position : positions) {
    const std::size_t n = position.is_array() ? position.size() : 0;
    if (n == 0) return fail("Koordinate ohne Längengrad.");
    if (n == 1) return fail("Koordinate ohne Breitengrad.");
    const auto& lon = position[0];
    const auto& lat = position[1];
    const double x = lon.is_number() ? lon.get<double>() : NAN;
    const double y = lat.is_number() ? lat.get<double>() : NAN;
    if (!within(x, 180.0)) return fail("Längengrad muss zwischen -180 und 180 liegen.");
    if (!within(y, 90.0)) return fail("Breitengrad muss zwischen -90 und 90 liegen.");
    ring.push_back(Point{x, y});
  }
  if (!(ring.front() == ring.back())) return fail(std::string(kRingNotClosed));
  return ring;
}

Result<Polygon> parse_single_polygon(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty()) return fail("Geometrie ist leer.");
  if (auto stored = read_stored_form(trimmed)) return std::move(*stored);
  auto parsed = parse_json(trimmed);
  if (!parsed) return fail(invalid_geojson(parser_description(parsed.error())));
  const SortedJson& root = *parsed;

  const std::string* type = type_of(root);
  if (!type) return fail(invalid_geojson("Objekt ohne gültigen \"type\"."));
  const SortedJson* geometry = nullptr;
  if (*type == "Feature") {
    auto g = read_feature_geometry(root);
    if (!g) return fail(std::move(g.error()));
    if (!*g) return fail("Das Feature enthält keine Geometrie.");
    geometry = *g;
  } else if (*type == "FeatureCollection") {
    const auto features = root.find("features");
    if (features == root.end() || !features->is_array()) {
      return fail(invalid_geojson("FeatureCollection ohne \"features\"."));
    }
    std::vector<const SortedJson*> found;
    for (const auto& feature : *features) {
      auto g = read_feature_geometry(feature);
      if (!g) return fail(std::move(g.error()));
      if (*g) found.push_back(*g);
    }
    if (found.empty()) return fail("Die FeatureCollection enthält keine Geometrie.");
    if (found.size() > 1) return fail("Es wird genau ein Polygon erwartet, nicht mehrere.");
    geometry = found.front();
  } else {
    auto g = read_geometry(root);
    if (!g) return fail(std::move(g.error()));
    geometry = *g;
  }

  const std::string& geometry_type = *type_of(*geometry);
  if (geometry_type != "Polygon") return fail("Es wird ein Polygon erwartet, gefunden: " + geometry_type + ".");
  const SortedJson& rings = (*geometry)["coordinates"];
  if (rings.empty()) return fail("Das Polygon hat keinen äußeren Ring.");
  std::vector<Ring> checked;
  checked.reserve(rings.size());
  for (const auto& ring : rings) {
    auto r = check_polygon_ring(ring);
    if (!r) return fail(std::move(r.error()));
    checked.push_back(std::move(*r));
  }
  return build_polygon(std::move(checked));
}

std::string polygon_to_geojson(const Polygon& polygon) {
  // Written directly rather than through a JSON tree: this runs for every
  // imported shape and every saved outline. The text is the one the JSON
  // writer gives for the same structure.
  std::string out = R"({"type":"Polygon","coordinates":[)";
  // A point takes about 40 characters ("[13.532122123456789,52.34117512345678]").
  std::size_t points = polygon.outer.size();
  for (const Ring& hole : polygon.holes) points += hole.size();
  out.reserve(out.size() + 42 * points + 4 * polygon.holes.size() + 8);
  const auto write_ring = [&out](const Ring& ring) {
    out += '[';
    for (std::size_t i = 0; i < ring.size(); ++i) {
      if (i > 0) out += ',';
      out += '[';
      append_real(out, ring[i].x);
      out += ',';
      append_real(out, ring[i].y);
      out += ']';
    }
    out += ']';
  };
  write_ring(polygon.outer);
  for (const Ring& hole : polygon.holes) {
    out += ',';
    write_ring(hole);
  }
  out += "]}";
  return out;
}

Result<std::optional<std::string>> normalize_geometrie(const std::optional<std::string>& text) {
  if (!text || trim_unicode(*text).empty()) return std::optional<std::string>{};
  auto polygon = parse_single_polygon(*text);
  if (!polygon) return fail(std::move(polygon.error()));
  return std::optional<std::string>(polygon_to_geojson(*polygon));
}

std::optional<Point> polygon_centroid(const Polygon& polygon) {
  if (polygon.outer.empty()) return std::nullopt;
  double weight = 0.0, sx = 0.0, sy = 0.0;
  if (const auto outer = ring_moments(polygon.outer)) {
    weight = outer->weight;
    sx = outer->centroid.x * outer->weight;
    sy = outer->centroid.y * outer->weight;
  }
  for (const Ring& hole : polygon.holes) {
    if (const auto h = ring_moments(hole)) {
      weight -= h->weight;
      sx -= h->centroid.x * h->weight;
      sy -= h->centroid.y * h->weight;
    }
  }
  if (weight != 0.0) return Point{sx / weight, sy / weight};
  return segment_centroid(polygon.outer);
}

double geodesic_area_m2(const Polygon& polygon) {
  double area = ring_area_m2(polygon.outer);
  for (const Ring& hole : polygon.holes) area -= ring_area_m2(hole);
  return area;
}

Point utm33_to_wgs84(double easting, double northing) {
  // ETRS89 / UTM zone 33N on GRS80, Snyder's inverse series.
  constexpr double a = 6378137.0;
  constexpr double e2 = 0.006694380022900787;
  constexpr double ep2 = 0.006739496775478957;
  constexpr double a_one_minus_e2 = 6335439.327083875;
  constexpr double k0 = 0.9996;
  constexpr double false_easting = 500000.0;
  constexpr double lambda0 = 0.2617993877991494;
  constexpr double degrees = 57.29577951308232;
  constexpr double meridian_divisor = 6367449.145908449;
  constexpr double nine_ep2 = 0.060655470979310615;
  constexpr double ep2_252 = 1.6983531874206972;
  constexpr double eight_ep2 = 0.05391597420383166;

  const double x = easting - false_easting;
  const double m = northing / k0;
  const double mu = m / meridian_divisor;
  const double phi1 = mu + 0.0025188265967581876 * std::sin(2.0 * mu) + 3.700949071964013e-06 * std::sin(4.0 * mu) +
                      7.447813877211134e-09 * std::sin(6.0 * mu) + 1.7035993573185923e-11 * std::sin(8.0 * mu);
  const double sin_phi1 = std::sin(phi1);
  const double cos_phi1 = std::cos(phi1);
  const double tan_phi1 = std::tan(phi1);
  const double t1 = tan_phi1 * tan_phi1;
  const double c1 = ep2 * cos_phi1 * cos_phi1;
  const double w = 1.0 - e2 * sin_phi1 * sin_phi1;
  const double n1 = a / std::sqrt(w);
  const double r1 = a_one_minus_e2 / std::pow(w, 1.5);
  const double d = x / (n1 * k0);
  const double d2 = d * d, d3 = d2 * d, d4 = d3 * d, d5 = d4 * d, d6 = d5 * d;

  const double phi =
      phi1 -
      (n1 * tan_phi1 / r1) * (d2 / 2.0 - (5.0 + 3.0 * t1 + 10.0 * c1 - 4.0 * c1 * c1 - nine_ep2) * d4 / 24.0 +
                              (61.0 + 90.0 * t1 + 298.0 * c1 + 45.0 * t1 * t1 - ep2_252 - 3.0 * c1 * c1) * d6 / 720.0);
  const double lambda =
      lambda0 + (d - (1.0 + 2.0 * t1 + c1) * d3 / 6.0 +
                 (5.0 - 2.0 * c1 + 28.0 * t1 - 3.0 * c1 * c1 + eight_ep2 + 24.0 * t1 * t1) * d5 / 120.0) /
                    cos_phi1;
  return Point{lambda * degrees, phi * degrees};
}

Result<Ring> utm33_ring_to_wgs84(const Ring& ring) {
  Ring out;
  out.reserve(ring.size());
  for (const Point& p : ring) out.push_back(utm33_to_wgs84(p.x, p.y));
  if (out.size() < 4) return fail(std::string(kRingTooShort));
  for (const Point& p : out) {
    if (!within(p.x, 180.0)) return fail("Längengrad außerhalb des gültigen Bereichs nach Transformation.");
    if (!within(p.y, 90.0)) return fail("Breitengrad außerhalb des gültigen Bereichs nach Transformation.");
  }
  if (!(out.front() == out.back())) return fail(std::string(kRingNotClosed));
  return out;
}

Result<StoredPolygon> utm33_polygon_to_stored(const Ring& outer, const std::vector<Ring>& holes) {
  std::vector<Ring> rings;
  rings.reserve(holes.size() + 1);
  auto converted = utm33_ring_to_wgs84(outer);
  if (!converted) return fail(std::move(converted.error()));
  rings.push_back(std::move(*converted));
  for (const Ring& hole : holes) {
    auto h = utm33_ring_to_wgs84(hole);
    if (!h) return fail(std::move(h.error()));
    rings.push_back(std::move(*h));
  }
  // No read-back of the text is needed for the caller to hold the numbers a
  // later read of the stored outline gives: every coordinate is written in
  // its shortest round-trip form (negative zero keeps its sign), which reads
  // back as the very same double, and the rings were checked as the parser
  // checks them.
  Polygon polygon = build_polygon(std::move(rings));
  std::string text = polygon_to_geojson(polygon);
  return StoredPolygon{std::move(polygon), std::move(text)};
}

Result<Polygon> utm33_polygon_to_geojson(const Ring& outer, const std::vector<Ring>& holes) {
  auto stored = utm33_polygon_to_stored(outer, holes);
  if (!stored) return fail(std::move(stored.error()));
  return std::move(stored->polygon);
}

}  // namespace tessavon::registry
