/*
 * Checks the geometry functions that bring a parcel outline from GeoJSON text or UTM zone 33
 * coordinates into one stored form. parse_single_polygon reads text into a Polygon with x as
 * longitude and y as latitude, polygon_to_geojson writes it back, and normalize_geometrie goes
 * from sent text to stored text. A valid ring repeats its first point at the end. The conversion
 * tests lean on the parser, as they read the written text back and want the same numbers. Centroid
 * and area work on a Polygon directly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "register/geometry.h"

namespace tessavon::registry {
namespace {

// A small closed square near Berlin in the bare Polygon form.
constexpr const char* kSquare =
    R"({"type":"Polygon","coordinates":[[[13.0,52.0],[13.01,52.0],[13.01,52.01],[13.0,52.01],[13.0,52.0]]]})";

std::string feature(const std::string& geometry) {
  return R"({"type":"Feature","properties":{"name":"x"},"geometry":)" + geometry + "}";
}

std::string collection(const std::string& features) {
  return R"({"type":"FeatureCollection","features":[)" + features + "]}";
}

// Both windings start at x0, y0 and cover the same area, so a result that differs between them
// depends on orientation.
Polygon square(double x0, double y0, double x1, double y1, bool clockwise = false) {
  Ring ring = clockwise ? Ring{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}}
                        : Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  return Polygon{ring, {}};
}

TEST(ParseSinglePolygon, AcceptsTheThreeGeoJsonForms) {
  // The collection's feature with a null geometry is skipped, which leaves exactly one polygon. In
  // the last form the third number of a position, the bbox and the unknown member foo are dropped.
  const std::string forms[] = {
      kSquare,
      feature(kSquare),
      collection(R"({"type":"Feature","properties":null,"geometry":null},)" + feature(kSquare)),
      R"({"type":"Polygon","bbox":[0,0,1,1],"foo":1,"coordinates":[[[13.0,52.0,40.0],[13.01,52.0],[13.01,52.01],[13.0,52.01],[13.0,52.0]]]})",
  };
  for (const auto& text : forms) {
    auto p = parse_single_polygon("  " + text + "\n");
    ASSERT_TRUE(p) << text << ": " << p.error();
    // Comparing text works because kSquare is already spelled the way the writer does it, with
    // type first and 13.0 rather than 13.
    EXPECT_EQ(polygon_to_geojson(*p), kSquare) << text;
  }
}

TEST(ParseSinglePolygon, RefusesWithTheUsersText) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string ring4 = "[[13,52],[14,52],[14,53],[13,52]]";
  // Several cases fix which message wins. A polygon next to a point reports several geometries,
  // not a wrong type, and "14" as a string gets the range message. A no-break space counts as
  // blank. The last case has a good outer ring and an open hole, ending at 13.1, 52.3 instead of
  // 13.1, 52.1, so holes go through the ring checks too.
  const Case cases[] = {
      {"", "Geometrie ist leer."},
      {" \t\n\u00a0", "Geometrie ist leer."},
      {R"({"type":"Feature","properties":{},"geometry":null})", "Das Feature enthält keine Geometrie."},
      {collection(R"({"type":"Feature","properties":{},"geometry":null})"),
       "Die FeatureCollection enthält keine Geometrie."},
      {collection(""), "Die FeatureCollection enthält keine Geometrie."},
      {collection(feature(kSquare) + "," + feature(kSquare)), "Es wird genau ein Polygon erwartet, nicht mehrere."},
      {collection(feature(kSquare) + "," + feature(R"({"type":"Point","coordinates":[1,2]})")),
       "Es wird genau ein Polygon erwartet, nicht mehrere."},
      {R"({"type":"Point","coordinates":[13,52]})", "Es wird ein Polygon erwartet, gefunden: Point."},
      {R"({"type":"LineString","coordinates":[[13,52],[14,52]]})",
       "Es wird ein Polygon erwartet, gefunden: LineString."},
      {R"({"type":"MultiPolygon","coordinates":[[)" + ring4 + "]]}",
       "Es wird ein Polygon erwartet, gefunden: MultiPolygon."},
      {R"({"type":"GeometryCollection","geometries":[]})",
       "Es wird ein Polygon erwartet, gefunden: GeometryCollection."},
      {R"({"type":"Polygon","coordinates":[]})", "Das Polygon hat keinen äußeren Ring."},
      {R"({"type":"Polygon","coordinates":[[[13,52],[14,52],[13,52]]]})",
       "Ein Polygonring benötigt mindestens vier Punkte."},
      {R"({"type":"Polygon","coordinates":[[[13,52],[14,52],[14,53],[13,53]]]})",
       "Der Polygonring muss geschlossen sein (erster und letzter Punkt gleich)."},
      {R"({"type":"Polygon","coordinates":[[[13,52],[],[14,53],[13,52]]]})", "Koordinate ohne Längengrad."},
      {R"({"type":"Polygon","coordinates":[[[13,52],[14],[14,53],[13,52]]]})", "Koordinate ohne Breitengrad."},
      {R"({"type":"Polygon","coordinates":[[[13,52],[180.0001,52],[14,53],[13,52]]]})",
       "Längengrad muss zwischen -180 und 180 liegen."},
      {R"({"type":"Polygon","coordinates":[[[13,52],["14",52],[14,53],[13,52]]]})",
       "Längengrad muss zwischen -180 und 180 liegen."},
      {R"({"type":"Polygon","coordinates":[[[13,52],[14,-90.5],[14,53],[13,52]]]})",
       "Breitengrad muss zwischen -90 und 90 liegen."},
      {R"({"type":"Polygon","coordinates":[)" + ring4 + R"(,[[13.1,52.1],[13.2,52.1],[13.2,52.2],[13.1,52.3]]]})",
       "Der Polygonring muss geschlossen sein (erster und letzter Punkt gleich)."},
  };
  for (const auto& c : cases) {
    auto p = parse_single_polygon(c.text);
    ASSERT_FALSE(p) << c.text;
    EXPECT_EQ(p.error(), c.message) << c.text;
  }
}

TEST(ParseSinglePolygon, BrokenJsonAndGrammarGiveTheInvalidGeoJsonPrefix) {
  for (const char* text : {"{", "[1,2]", R"({"type":"Polygon"})", R"({"type":"Circle","coordinates":[]})",
                           R"({"type":"Polygon","coordinates":[[1,2,3,4]]})", "nonsense"}) {
    auto p = parse_single_polygon(text);
    ASSERT_FALSE(p) << text;
    // rfind with position 0 can match only at the very start, so this tests for the prefix; the
    // next check demands some detail after it.
    EXPECT_EQ(p.error().rfind("Ungültiges GeoJSON: ", 0), 0u) << p.error();
    EXPECT_GT(p.error().size(), std::string("Ungültiges GeoJSON: ").size()) << text;
  }
}

TEST(ParseSinglePolygon, CoordinateLimitsAreInclusive) {
  auto p = parse_single_polygon(R"({"type":"Polygon","coordinates":[[[-180,-90],[180,-90],[180,90],[-180,-90]]]})");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->outer.size(), 4u);
}

// The stored member order is read without a tree; any other order takes
// the full reading. Both must give the very same numbers, or the same error.
TEST(ParseSinglePolygon, TheStoredMemberOrderReadsAsAnyOtherOrder) {
  // Chosen for where two ways of reading numbers could drift apart: a negative zero, exponents,
  // 1e-400, which is too small for a double, and 9007199254740993e-15, whose digits are 2^53 + 1
  // and would be rounded twice if first turned into a double. The others cover extra members in a
  // position and rings that must fail with equal messages.
  const std::string coordinates[] = {
      "[[[13.0,52.0],[13.01,52.0],[13.01,52.01],[13.0,52.01],[13.0,52.0]]]",
      "[[[13,52],[14,52],[14,53],[13,52]],[[13.1,52.1],[13.2,52.1],[13.2,52.2],[13.1,52.1]]]",
      "[[[13,52,40.5,\"x\"],[14,52,[1]],[14,53],[13,52]]]",
      "[[[-0,52],[1.3e1,5.2E1],[1e-400,53],[-0,52]]]",
      "[[[9007199254740993e-15,52],[14,52],[14,53],[9007199254740993e-15,52]]]",
      "[[[13,52],[14,52],[14,53],[13,53]]]",
      "[[[13,52],[14,52],[13,52]]]",
      "[[[13,52],[14],[14,53],[13,52]]]",
      "[[[13,52],[true,52],[14,53],[13,52]]]",
      "[[[13,52],[14,90.000001],[14,53],[13,52]]]",
      "[]",
      "[[]]",
  };
  // Every coordinate's bits, rings apart (-0 is not 0 here).
  const auto bits = [](const Polygon& p) {
    std::vector<std::uint64_t> out;
    const auto add = [&](const Ring& ring) {
      for (const auto& point : ring) {
        out.push_back(std::bit_cast<std::uint64_t>(point.x));
        out.push_back(std::bit_cast<std::uint64_t>(point.y));
      }
      // Marks the end of a ring, so that the same points split differently into rings do not
      // compare equal. All bits set is a NaN, which no coordinate within the limits can be.
      out.push_back(~0ull);
    };
    add(p.outer);
    for (const auto& hole : p.holes) add(hole);
    return out;
  };
  for (const auto& c : coordinates) {
    const auto stored = parse_single_polygon(R"({"type":"Polygon","coordinates":)" + c + "}");
    const auto other = parse_single_polygon(R"({"coordinates":)" + c + R"(,"type":"Polygon"})");
    ASSERT_EQ(stored.has_value(), other.has_value()) << c;
    if (stored) {
      EXPECT_EQ(bits(*stored), bits(*other)) << c;
    } else {
      EXPECT_EQ(stored.error(), other.error()) << c;
    }
  }
}

TEST(NormalizeGeometrie, BlankIsNoneAndTextBecomesTheStoredForm) {
  // Having no geometry is a success with an empty optional, not an error, so value() can be read
  // here; the refused point further down has an error().
  EXPECT_EQ(normalize_geometrie(std::nullopt).value(), std::nullopt);
  EXPECT_EQ(normalize_geometrie(std::string("")).value(), std::nullopt);
  EXPECT_EQ(normalize_geometrie(std::string("  \n")).value(), std::nullopt);
  EXPECT_EQ(normalize_geometrie(feature(kSquare)).value(), std::optional<std::string>(kSquare));
  EXPECT_EQ(normalize_geometrie(std::string("{\"type\":\"Point\",\"coordinates\":[1,2]}")).error(),
            "Es wird ein Polygon erwartet, gefunden: Point.");
}

TEST(NormalizeGeometrie, KeepsOrientationPointsAndNumbersAsSent) {
  // Clockwise, integers, a value without a short decimal form, and a hole.
  const std::string sent =
      R"({"coordinates":[[[13,52],[13,53],[14,53],[14,52],[13,52]],[[13.1,52.1],[13.2,52.1],[13.2,52.2],[13.1,52.1]]],"type":"Polygon"})";
  const std::string stored =
      R"({"type":"Polygon","coordinates":[[[13.0,52.0],[13.0,53.0],[14.0,53.0],[14.0,52.0],[13.0,52.0]],[[13.1,52.1],[13.2,52.1],[13.2,52.2],[13.1,52.1]]]})";
  // Only the spelling changes: type moves to the front and 13 becomes 13.0, while the clockwise
  // outer ring is not turned round.
  EXPECT_EQ(normalize_geometrie(sent).value(), std::optional<std::string>(stored));
  const std::string precise =
      R"({"type":"Polygon","coordinates":[[[13.123456789012344,52.1],[13.2,52.1],[13.2,52.2],[13.123456789012344,52.1]]]})";
  auto once = normalize_geometrie(precise).value();
  ASSERT_TRUE(once);
  EXPECT_EQ(*once, precise);
  EXPECT_EQ(normalize_geometrie(*once).value(), once);
}

TEST(PolygonCentroid, AreaWeightedWithHolesAndSegmentsWithoutArea) {
  struct Case {
    Polygon polygon;
    double x, y;
  };
  // Winds the same way as the outer ring, so it is subtracted for its place in holes, not for its
  // direction.
  const Ring hole{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
  // For the 4 by 4 square with the hole, areas 16 and 4 give (16 * 2 - 4 * 1) / 12 = 7/3. The flat
  // ring has no area, so its segments count by length: (2 * 1 + 2 * 3 + 4 * 2) / 8 = 2. With no
  // length either, the point itself is the answer. The last square has an area of just 0.0001
  // beside products near 13 * 52 = 676, where rounding could use up the tolerance.
  const Case cases[] = {
      {square(0, 0, 4, 4), 2.0, 2.0},
      {square(0, 0, 4, 4, true), 2.0, 2.0},
      {Polygon{square(0, 0, 4, 4).outer, {hole}}, 7.0 / 3.0, 7.0 / 3.0},
      {Polygon{Ring{{0, 0}, {2, 0}, {4, 0}, {0, 0}}, {}}, 2.0, 0.0},
      {Polygon{Ring{{5, 5}, {5, 5}, {5, 5}, {5, 5}}, {}}, 5.0, 5.0},
      // The hole cancels the outer ring: the outer ring's segments decide.
      {Polygon{square(0, 0, 2, 2).outer, {hole}}, 1.0, 1.0},
      {square(13.0, 52.0, 13.01, 52.01), 13.005, 52.005},
  };
  for (const auto& c : cases) {
    auto p = polygon_centroid(c.polygon);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x, c.x, 1e-12);
    EXPECT_NEAR(p->y, c.y, 1e-12);
  }
  EXPECT_FALSE(polygon_centroid(Polygon{}));
}

TEST(GeodesicArea, KnownCellInBothOrientations) {
  // The cell spans one degree each way, and 10000 turns square metres into hectares. The area is
  // positive for both windings, so a ring need not be turned first.
  const double ccw = geodesic_area_m2(square(15, 52, 16, 53)) / 10000.0;
  const double cw = geodesic_area_m2(square(15, 52, 16, 53, true)) / 10000.0;
  EXPECT_NEAR(ccw, 755656.57, 0.05);
  EXPECT_DOUBLE_EQ(ccw, cw);
}

TEST(GeodesicArea, HolesAreSubtracted) {
  const Polygon outer = square(15, 52, 15.01, 52.01);
  const Polygon inner = square(15.002, 52.002, 15.004, 52.004, true);
  const Polygon with_hole{outer.outer, {inner.outer}};
  EXPECT_NEAR(geodesic_area_m2(with_hole), geodesic_area_m2(outer) - geodesic_area_m2(inner), 1e-6);
  // Guards the line above, which would also hold if the clockwise inner square counted as zero.
  EXPECT_GT(geodesic_area_m2(inner), 0.0);
}

TEST(Utm33ToWgs84, KnownPoints) {
  struct Case {
    double e, n, lon, lat;
  };
  // Easting 500000 is the central meridian at 15 degrees east and northing 0 the equator, so the
  // last point must give 15, 0. The tolerance of 5e-7 degrees is about 5.5 cm of latitude.
  const Case cases[] = {
      {500000, 5761038.21, 15.000000, 52.000000},
      {389917.83, 5819701.92, 13.377700, 52.516300},
      {400000, 5800000, 13.532122, 52.341175},
      {500000, 0, 15.0, 0.0},
  };
  for (const auto& c : cases) {
    const Point p = utm33_to_wgs84(c.e, c.n);
    EXPECT_NEAR(p.x, c.lon, 5e-7) << c.e << " " << c.n;
    EXPECT_NEAR(p.y, c.lat, 5e-7) << c.e << " " << c.n;
  }
}

TEST(Utm33Polygon, ConvertsChecksAndReadsBack) {
  const Ring outer{{400000, 5800000}, {400100, 5800000}, {400100, 5800100}, {400000, 5800100}, {400000, 5800000}};
  auto p = utm33_polygon_to_geojson(outer, {});
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->outer.size(), 5u);
  EXPECT_NEAR(p->outer[0].x, 13.532122, 5e-7);
  // What the caller gets is what a later read of the stored text gives.
  auto again = parse_single_polygon(polygon_to_geojson(*p));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->outer, p->outer);
  // A grid square of 100 by 100 m is not quite 10000 m² on the ground: UTM scales lengths by
  // 0.9996 at the central meridian, and at this easting the true area is about 5 m² larger. Hence
  // the wide tolerance.
  EXPECT_NEAR(geodesic_area_m2(*p), 10000.0, 20.0);

  struct Case {
    Ring ring;
    std::string message;
  };
  // The first three cases fail on the shape of the ring, with the messages of
  // parse_single_polygon. The last two are closed and long enough, and their 1e9 is caught only
  // after the conversion, as a latitude or longitude out of range.
  const Case refused[] = {
      {{}, "Ein Polygonring benötigt mindestens vier Punkte."},
      {{{400000, 5800000}, {400100, 5800000}, {400000, 5800000}}, "Ein Polygonring benötigt mindestens vier Punkte."},
      {{{400000, 5800000}, {400100, 5800000}, {400100, 5800100}, {400000, 5800100}},
       "Der Polygonring muss geschlossen sein (erster und letzter Punkt gleich)."},
      {{{400000, 5800000}, {400100, 5800000}, {400100, 1e9}, {400000, 5800000}},
       "Breitengrad außerhalb des gültigen Bereichs nach Transformation."},
      {{{400000, 5800000}, {1e9, 5800000}, {400100, 5800100}, {400000, 5800000}},
       "Längengrad außerhalb des gültigen Bereichs nach Transformation."},
  };
  for (const auto& c : refused) {
    auto r = utm33_polygon_to_geojson(c.ring, {});
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  auto bad_hole = utm33_polygon_to_geojson(outer, {Ring{{400010, 5800010}, {400020, 5800010}, {400010, 5800010}}});
  ASSERT_FALSE(bad_hole);
  EXPECT_EQ(bad_hole.error(), "Ein Polygonring benötigt mindestens vier Punkte.");
}

TEST(Utm33Polygon, TheStoredTextReadsBackAsTheVeryNumbersBitForBit) {
  // The converted polygon is handed on without reading its text back, so
  // writing and reading must give every coordinate back unchanged: awkward
  // values first, then many converted points.
  const double awkward[] = {-0.0,
                            0.0,
                            5e-324,
                            -2.2250738585072014e-308,
                            1e-7,
                            0.000001,
                            0.00001,
                            0.1 + 0.2,
                            179.99999999999997,
                            -180.0,
                            89.99999999999999,
                            1.0 / 3.0,
                            15.000000000000002,
                            123456.78901234567e-3,
                            9.999999999999999e-5};
  Ring ring;
  // fmod keeps the sign and brings each value inside the latitude limits: 179.99999999999997 gives
  // about 89.99999999999997 and -180 gives -0.0.
  for (const double v : awkward) ring.push_back(Point{v, std::fmod(v, 90.0)});
  ring.push_back(ring.front());
  Polygon polygon{ring, {}};
  for (int i = 0; i < 5000; ++i) {
    const Point p = utm33_to_wgs84(280000.0 + 97.31 * i, 5200000.0 + 211.7 * i + 0.000123 * i * i);
    polygon.outer.push_back(p);
  }
  // Points were added after the ring was closed above, so it has to be closed again. The earlier
  // copy of the first point stays in the middle of the ring, where the parser accepts it.
  polygon.outer.push_back(polygon.outer.front());
  auto again = parse_single_polygon(polygon_to_geojson(polygon));
  ASSERT_TRUE(again) << again.error();
  ASSERT_EQ(again->outer.size(), polygon.outer.size());
  for (std::size_t i = 0; i < polygon.outer.size(); ++i) {
    // Bits are compared because == takes -0.0 and 0.0 as equal and would miss a lost sign.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(again->outer[i].x), std::bit_cast<std::uint64_t>(polygon.outer[i].x)) << i;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(again->outer[i].y), std::bit_cast<std::uint64_t>(polygon.outer[i].y)) << i;
  }

  const Ring outer{{400000, 5800000}, {400000, 5800100}, {400100, 5800100}, {400100, 5800000}, {400000, 5800000}};
  const Ring hole{{400010, 5800010}, {400020, 5800010}, {400020, 5800020}, {400010, 5800020}, {400010, 5800010}};
  auto stored = utm33_polygon_to_stored(outer, {hole});
  ASSERT_TRUE(stored) << stored.error();
  // Text and polygon come back together, so they must describe the same numbers, hole included,
  // whichever of the two a caller uses.
  EXPECT_EQ(stored->geojson, polygon_to_geojson(stored->polygon));
  auto read = parse_single_polygon(stored->geojson);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->outer, stored->polygon.outer);
  ASSERT_EQ(read->holes.size(), 1u);
  EXPECT_EQ(read->holes[0], stored->polygon.holes[0]);
}

}  // namespace
}  // namespace tessavon::registry
