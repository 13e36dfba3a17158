// The Teilflächen shape reader on shape sets written with shapelib's own
// writer: which records become valid rows, their names, codes, areas and
// warnings, the workbook fill-in, the outlines with their failures, and the
// failures that end the whole reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <stdexcept>

#include "core/text.h"
#include "importexport/formats/shape_values.h"
#include "importexport/shape_rows.h"
#include "register/geometry.h"
#include "support/shape_import_fixtures.h"

namespace tessavon::importexport {
namespace {

using testing::DbfColumn;
using testing::ShapeRecord;
using testing::utm_rect;

// Stands in fehler, not in warnungen, of a record that is no main-use area. The tests compare the
// whole text, so a change of the reader's wording has to be made here as well.
constexpr std::string_view kSkip = "Nur Hauptnutzungsflächen (.01) werden importiert — LE/NBF/Streifen übersprungen.";
// Expected as the last warning of a row when neither the record nor the workbook gives an area.
// Records that are not main use go without it.
constexpr std::string_view kNoArea = "Keine gemeldete Fläche in den Quelldaten — Geometriefläche wird verwendet.";

// The helpers build on each other: one() calls rows(), which calls read(), which writes real files
// and parses them. googletest makes a new object for each test, so the directory and the counter
// start afresh every time.
class ShapeReader : public ::testing::Test {
 protected:
  // Writes the set and reads it back.
  Result<std::vector<ShapeImportRow>> read(const std::vector<DbfColumn>& columns,
                                           const std::vector<ShapeRecord>& records, int file_type = SHPT_POLYGON,
                                           const FlaechenuebersichtTable& table = {}) {
    // The counter gives each set its own base name, set1, set2 and so on, so that several readings
    // in one test do not overwrite or pick up each other's files.
    const auto base = dir_ / ("set" + std::to_string(++sets_));
    testing::write_shape_set(base, file_type, columns, records);
    return parse_teilflaechen_shape(base.string() + ".shp", table);
  }

  std::vector<ShapeImportRow> rows(const std::vector<ShapeRecord>& records, const FlaechenuebersichtTable& table = {},
                                   const std::vector<DbfColumn>& columns = testing::teilflaechen_columns()) {
    // A function that returns a value cannot use ASSERT, so a failed reading is reported here and
    // the test runs on with an empty list. Callers have to check the size before they index into
    // it.
    auto r = read(columns, records, SHPT_POLYGON, table);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::vector<ShapeImportRow>{};
  }

  ShapeImportRow one(const ShapeRecord& record,
                     const std::vector<DbfColumn>& columns = testing::teilflaechen_columns()) {
    auto r = rows({record}, {}, columns);
    // After a failed reading there is no first row, and front() on an empty vector is undefined.
    // The default row lets the caller's comparisons fail in an orderly way instead.
    return r.empty() ? ShapeImportRow{} : r.front();
  }

  testing::TempDir dir_;
  int sets_ = 0;
};

ShapeRecord record(std::optional<std::string> nummer, std::optional<std::string> art, std::optional<std::string> flik,
                   std::optional<std::string> nc, std::optional<std::string> area) {
  // The values go to the columns by position, so their order has to stay that of
  // testing::teilflaechen_columns(). The rectangle of 100 m by 200 m is 20,000 m² or 2 ha, which
  // is why an area of "2.0" agrees with the geometry and gives no deviation warning.
  return ShapeRecord{SHPT_POLYGON, {utm_rect(400000, 5800000, 100, 200)}, {nummer, art, flik, nc, area}};
}

std::string fixed4(double v) {
  char buf[32];
  // to_chars writes no terminating zero, so the string ends at the returned pointer. It ignores
  // the locale, which keeps the decimal point: 2.5 becomes "2.5000".
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4).ptr);
}

// The workbooks and shape sets below are written as tables, by hand.
// clang-format off
TEST_F(ShapeReader, MainUseDecisionNamesAndCrops) {
  // There is no field for the failure text because it follows from gueltig: none for a valid row,
  // kSkip for the others.
  struct Case {
    ShapeRecord record;
    std::string name;
    std::optional<std::string> kultur;
    bool gueltig;
  };
  // A number ending in ".01" is main use by itself, even with the kind "LE". Any other number
  // needs "HNF", in either letter case, or the full word. The ending is compared as text, so
  // "1.010" is skipped while the bare ".01" counts. The name comes from the number, else from the
  // trimmed flik, else it is the fixed text; blanks count as missing. Code and crop do not affect
  // the decision.
  const std::vector<Case> cases = {
      {record("12.01", {}, "DEBBLI01", "112", "2.0"), "GP 12.01", "Winterweizen", true},
      {record("12.01", "LE", {}, "141", "2.0"), "GP 12.01", "Mais", true},
      {record("12.02", "HNF", {}, " 141 ", "2.0"), "GP 12.02", "Mais", true},
      {record("12.02", "hnf", {}, "171", "2.0"), "GP 12.02", "Dauergrünland", true},
      {record("12.02", "Hauptnutzungsfläche", {}, "172", "2.0"), "GP 12.02", "Dauergrünland", true},
      {record("12.02", "LE", {}, "112", "2.0"), "GP 12.02", "Winterweizen", false},
      {record("12.02", {}, {}, "112", "2.0"), "GP 12.02", "Winterweizen", false},
      {record("1.010", {}, {}, "112", "2.0"), "GP 1.010", "Winterweizen", false},
      {record(".01", {}, {}, "112", "2.0"), "GP .01", "Winterweizen", true},
      {record({}, "HNF", "  DEBBLI0999  ", "112", "2.0"), "DEBBLI0999", "Winterweizen", true},
      {record({}, {}, {}, "112", "2.0"), "Unbenannter Schlag", "Winterweizen", false},
      {record("   ", "HNF", "", "112", "2.0"), "Unbenannter Schlag", "Winterweizen", true},
  };
  for (const auto& c : cases) {
    const auto row = one(c.record);
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.name, c.name);
    EXPECT_EQ(row.kultur, c.kultur);
    EXPECT_EQ(row.gueltig, c.gueltig);
    EXPECT_EQ(row.fehler, c.gueltig ? std::nullopt : std::optional<std::string>(kSkip));
    EXPECT_TRUE(row.geometrie);  // a skipped record still gets its outline
  }
}

TEST_F(ShapeReader, WarningsInTheirOrder) {
  // The converted outline is not exactly 2 ha, so its area is read first and then quoted in the
  // expected deviation text. A missing area turns into 0 and stops the test at the next check.
  const auto geo = one(record("1.01", {}, {}, "112", "2.0")).geo_flaeche_ha.value_or(0);
  ASSERT_NEAR(geo, 2.0, 0.01);
  struct Case {
    ShapeRecord record;
    std::vector<std::string> warnungen;
  };
  // Both areas appear with four decimals, so the measured one has to be formatted the same way
  // here.
  const std::string deviation = "Gemeldete Fläche (2.5000 ha) weicht von der Geometrie (" + fixed4(geo) + " ha) ab.";
  // About 2 ha measured against 2.1 reported is a difference of some 5 % and passes; 2.5 is some
  // 25 % off and warns. An area of "0" gives neither a deviation nor a no-area warning. The
  // deviation comes before the unknown code, and that before the missing area. The code is quoted
  // trimmed, so " Raps" appears as "Raps".
  const std::vector<Case> cases = {
      {record("1.01", {}, {}, "112", "2.1"), {}},
      {record("1.01", {}, {}, "112", "0"), {}},
      {record("1.01", {}, {}, "1411", "2.5"),
       {deviation, "Unbekannter Nutzungscode \"1411\" — Kultur muss manuell ergänzt werden."}},
      {record("1.01", {}, {}, " Raps", {}),
       {"Unbekannter Nutzungscode \"Raps\" — Kultur muss manuell ergänzt werden.", std::string(kNoArea)}},
      {record("1.01", {}, {}, {}, {}), {std::string(kNoArea)}},
      // A record that is not a main-use area gets no no-area warning.
      {record("1.02", {}, {}, "11", {}), {"Unbekannter Nutzungscode \"11\" — Kultur muss manuell ergänzt werden."}},
  };
  for (const auto& c : cases) {
    const auto row = one(c.record);
    // The whole lists are compared, so a wrong order or an additional warning fails as well as a
    // missing one.
    EXPECT_EQ(row.warnungen, c.warnungen) << row.nc_roh.value_or("-");
  }
}

TEST_F(ShapeReader, ValuesFromNumericCharacterAndOtherColumns) {
  // Numbers in numeric columns read as their shortest text; areas in text
  // columns the German way; a column of another kind counts as absent.
  const std::vector<DbfColumn> columns = {{"NR", 'N', 10, 2},         {"NC", 'N', 5},
                                          {"Gem_Teilfl", 'C', 12},    {"FLAECHE", 'N', 12, 4},
                                          {"GEM_FL", 'F', 12, 4},     {"Flaeche", 'C', 12},
                                          {"flik", 'C', 16},          {"Nutzung", 'L', 1}};
  // The values stand in the order of the columns above. The code 111 in NC wins over the "T" in
  // Nutzung, which is only reached when NC is empty, as in the two records below.
  const auto a = one(ShapeRecord{SHPT_POLYGON, {utm_rect(400000, 5800000, 100, 200)},
                                 {"3.01", "111", "ca. 3", "2.0", "9.0", {}, {}, "T"}},
                     columns);
  EXPECT_EQ(a.name, "GP 3.01");
  EXPECT_TRUE(a.gueltig);
  EXPECT_EQ(a.kultur, "Sommerweizen");
  EXPECT_EQ(a.groesse_ha, 2.0);  // "ca. 3" passes on, the float column is ignored
  const auto b = one(ShapeRecord{SHPT_POLYGON, {utm_rect(400000, 5800000, 100, 200)},
                                 {"7.00", {}, "1.234,5", {}, {}, {}, {}, "?"}},
                     columns);
  // A numeric column gives a number and not the digits as stored, so trailing zeros are lost: 7.00
  // becomes "7" and, further down, 0.10 becomes "0.1".
  EXPECT_EQ(b.nummer, "7");
  EXPECT_EQ(b.nc_roh, std::nullopt);  // an unset logical gives no text
  // In a text column the point separates thousands and the comma marks the decimals, so "1.234,5"
  // is 1234.5.
  EXPECT_EQ(b.groesse_ha, 1234.5);
  const auto c = one(ShapeRecord{SHPT_POLYGON, {utm_rect(400000, 5800000, 100, 200)},
                                 {"0.10", {}, "12.5", {}, {}, {}, "\xe4pfel", "F"}},
                     columns);
  EXPECT_EQ(c.nummer, "0.1");
  // NC is empty here, so Nutzung supplies the code. A logical value that is set reads as a word,
  // which makes F the text "false" and not a missing value.
  EXPECT_EQ(c.nc_roh, "false");
  EXPECT_EQ(c.groesse_ha, 125.0);  // every point is a thousands separator
  // The stray byte is replaced by U+FFFD, written here as its three UTF-8 bytes, and the rest of
  // the text is kept. The escape ends before the p because p is no hexadecimal digit.
  EXPECT_EQ(c.flik, "\xef\xbf\xbdpfel");  // a single-byte ä is no UTF-8
}

TEST_F(ShapeReader, WorkbookFillsOnlyWhatTheRecordLacks) {
  // Area and code are filled in separately: 5.01 with its own area takes only the code 141, and
  // 5.01 with its own code takes only the 3.5 ha. The leading blank in " 5.01" does not hinder the
  // match, but an entry under "gp 6.01" does not serve the record 6.01.
  FlaechenuebersichtTable table;
  table["4.01"] = FlaechenuebersichtEntry{3.5, "112"};
  table["5.01"] = FlaechenuebersichtEntry{3.5, "141"};
  table["gp 6.01"] = FlaechenuebersichtEntry{1.0, "113"};
  const auto r = rows({record("4.01", {}, {}, {}, {}), record("5.01", {}, {}, {}, "2.0"),
                       record(" 5.01", {}, {}, "121", {}), record("6.01", {}, {}, {}, {})},
                      table);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].groesse_ha, 3.5);
  EXPECT_EQ(r[0].nc_roh, "112");
  EXPECT_EQ(r[0].kultur, "Winterweizen");
  EXPECT_EQ(r[0].warnungen.size(), 1u);  // 3.5 ha against about 2: only the deviation
  EXPECT_EQ(r[1].groesse_ha, 2.0);
  EXPECT_EQ(r[1].nc_roh, "141");
  EXPECT_EQ(r[2].groesse_ha, 3.5);
  EXPECT_EQ(r[2].nc_roh, "121");
  EXPECT_EQ(r[3].groesse_ha, std::nullopt);
  // Without a code there is nothing unknown to warn about, so the missing area is the only
  // warning.
  EXPECT_EQ(r[3].warnungen, std::vector<std::string>{std::string(kNoArea)});
}

TEST_F(ShapeReader, OutlinesAreConvertedFromUtmWithTheirAreaWhateverTheWinding) {
  const auto outer = utm_rect(400000, 5800000, 300, 300);
  // The hole runs against the outer ring, as the shapefile format has it. The square of 300 m is 9
  // ha and the hole of 100 m is 1 ha.
  const auto hole = testing::reversed(utm_rect(400100, 5800100, 100, 100));
  auto with_hole = record("1.01", {}, {}, "112", "9");
  with_hole.rings = {outer, hole};
  auto wound_the_other_way = with_hole;
  // Both rings are turned, so they still run against each other. The hole has to be recognised
  // although neither ring has its usual direction.
  wound_the_other_way.rings = {testing::reversed(outer), testing::reversed(hole)};
  auto open_ring = record("1.01", {}, {}, "112", "9");
  // Four corners without the first one repeated at the end. The reader adds the closing point,
  // which gives the five points checked below.
  open_ring.rings = {{{400000, 5800000}, {400000, 5800100}, {400100, 5800100}, {400100, 5800000}}};
  auto triangle = record("1.01", {}, {}, "112", "9");
  // The smallest ring that is accepted: three corners and the repeated first one make four points.
  // Half of 100 m by 100 m is 0.5 ha.
  triangle.rings = {{{400000, 5800000}, {400000, 5800100}, {400100, 5800000}, {400000, 5800000}}};

  const auto r = rows({with_hole, wound_the_other_way, open_ring, triangle});
  ASSERT_EQ(r.size(), 4u);
  for (const auto& row : r) ASSERT_TRUE(row.geometrie) << row.fehler.value_or("");
  auto polygon = registry::parse_single_polygon(*r[0].geometrie);
  ASSERT_TRUE(polygon);
  ASSERT_EQ(polygon->holes.size(), 1u);
  const auto corner = registry::utm33_to_wgs84(400000, 5800000);
  // Compared without tolerance, although the outline went through its GeoJSON text: the text has
  // to carry enough digits to give back the same numbers.
  EXPECT_EQ(polygon->outer.front(), corner);
  // The corner above comes from the project's own conversion, so a fixed number checks the
  // conversion too. Zone 33 has its middle at 15° east and easting 500,000; 400,000 lies 100 km
  // west of it, about 1.47° at this latitude, which gives 13.53. So x is the longitude.
  EXPECT_NEAR(polygon->outer.front().x, 13.532122, 1e-6);
  EXPECT_NEAR(*r[0].geo_flaeche_ha, 8.0, 0.01);  // 9 ha less the 1 ha hole
  // The same points summed in another order can differ in the last bits, so a few units in the
  // last place are allowed here.
  EXPECT_DOUBLE_EQ(*r[1].geo_flaeche_ha, *r[0].geo_flaeche_ha);
  EXPECT_EQ(registry::parse_single_polygon(*r[2].geometrie)->outer.size(), 5u);  // closed when read
  EXPECT_NEAR(*r[2].geo_flaeche_ha, 1.0, 0.01);
  EXPECT_NEAR(*r[3].geo_flaeche_ha, 0.5, 0.01);
}

TEST_F(ShapeReader, RecordsWhoseGeometryCannotServeFailAlone) {
  auto null_shape = record("1.01", {}, {}, "112", "2");
  null_shape.type = SHPT_NULL;
  auto three_points = record("2.01", {}, {}, "112", "2");
  // The points are counted before a ring is closed. Closing this one first would give four points,
  // and it would pass like the triangle in the test above.
  three_points.rings = {{{400000, 5800000}, {400000, 5800100}, {400100, 5800000}}};
  auto short_hole = record("3.01", {}, {}, "112", "2");
  // The outer ring is sound and only the hole is too short. The record fails as a whole; the hole
  // is not dropped, as that would make the field larger than it is.
  short_hole.rings = {utm_rect(400000, 5800000, 300, 300), {{400100, 5800100}, {400200, 5800100}, {400100, 5800100}}};
  // Two parts, each with its own outer ring: no single outline.
  auto two_fields = record("4.01", {}, {}, "112", "2");
  two_fields.rings = {utm_rect(400000, 5800000, 100, 100), utm_rect(401000, 5800000, 100, 100)};
  auto two_fields_other_winding = two_fields;
  // With the direction turned, the same two fields have to give the same failure, so the answer
  // cannot depend on which way outer rings run.
  two_fields_other_winding.rings = {testing::reversed(two_fields.rings[0]), testing::reversed(two_fields.rings[1])};
  auto far_north = record("5.01", {}, {}, "112", "2");
  // From the equator to the pole it is about 10,000 km or 1e7 m, so a northing of 1e9 lies far
  // beyond any latitude.
  far_north.rings = {utm_rect(400000, 1e9, 100, 100)};
  auto degrees = record("6.01", {}, {}, "112", "2");
  degrees.rings = {utm_rect(13.4, 52.5, 0.01, 0.01)};

  // The sound record comes last, to show that the failures before it do not carry over to a later
  // row.
  const auto r = rows({null_shape, three_points, short_hole, two_fields, two_fields_other_winding, far_north, degrees,
                       record("7.01", {}, {}, "112", "2.0")});
  ASSERT_EQ(r.size(), 8u);
  const std::vector<std::optional<std::string>> expected = {
      "Leere oder nicht unterstützte Geometrie.",
      "Polygonring hat zu wenige Punkte.",
      "Polygonring hat zu wenige Punkte.",
      "Mehrteilige Teilfläche — nur einteilige Flächen werden importiert.",
      "Mehrteilige Teilfläche — nur einteilige Flächen werden importiert.",
      "Breitengrad außerhalb des gültigen Bereichs nach Transformation.",
      std::nullopt,  // converted all the same: it lands far from any field
      std::nullopt,
  };
  for (std::size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r[i].fehler, expected[i]);
    // A row is valid exactly when it has no failure text.
    EXPECT_EQ(r[i].gueltig, !expected[i]);
    if (expected[i]) {
      EXPECT_EQ(r[i].geometrie, std::nullopt);
      EXPECT_EQ(r[i].geo_flaeche_ha, std::nullopt);
      // The code 112 is known, yet a geometry failure leaves the crop empty and the warnings too.
      // A caller must not expect them on such a row.
      EXPECT_EQ(r[i].kultur, std::nullopt);
      EXPECT_TRUE(r[i].warnungen.empty());
      EXPECT_EQ(r[i].groesse_ha, 2.0);  // the values are still read
    }
  }
}

TEST_F(ShapeReader, PolygonZReadsLikePolygon) {
  const std::vector<ShapeRecord> records = {record("1.01", {}, "F1", "112", "2.0"), record("2.02", "LE", {}, {}, {})};
  // The copies differ only in their type, so a difference between the two readings can only come
  // from the handling of Z shapes. The second record is a skipped one, so both outcomes are
  // covered.
  auto z_records = records;
  for (auto& r : z_records) r.type = SHPT_POLYGONZ;
  const auto plain = read(testing::teilflaechen_columns(), records);
  const auto z = read(testing::teilflaechen_columns(), z_records, SHPT_POLYGONZ);
  ASSERT_TRUE(plain && z);
  ASSERT_EQ(plain->size(), z->size());
  // record_text gives the whole row as JSON, so names, areas, outline, warnings and failure are
  // all compared at once.
  for (std::size_t i = 0; i < plain->size(); ++i) EXPECT_EQ(record_text((*plain)[i]), record_text((*z)[i]));
}

TEST_F(ShapeReader, FailuresThatEndTheReading) {
  const auto columns = testing::teilflaechen_columns();
  auto polygon_m = record("1.01", {}, {}, "112", "2");
  // Unlike PolygonZ, the variant with measures is refused for the whole file and not record by
  // record.
  polygon_m.type = SHPT_POLYGONM;
  EXPECT_EQ(read(columns, {polygon_m}, SHPT_POLYGONM).error(),
            "Unerwarteter Shape-Typ PolygonM — es wird ein Polygon erwartet.");
  // This file has no records either, but the type is reported: it is checked before the file is
  // found to be empty.
  EXPECT_EQ(read(columns, {}, SHPT_POINT).error(), "Unerwarteter Shape-Typ Point — es wird ein Polygon erwartet.");
  EXPECT_EQ(read(columns, {}).error(), "Die Teilflächen-Shape-Datei enthält keine Datensätze.");

  // A damaged number in a numeric column, "nan" and "inf" included, makes
  // its row unreadable; the rows read so far are dropped.
  for (const std::string bad : {"12,5", "nan", "inf", "1e", "--1"}) {
    const auto r = read(columns, {record("1.01", {}, {}, "112", "2"), record("2.01", {}, {}, "112", bad)});
    ASSERT_FALSE(r) << bad;
    // Records are counted from 1 in the message, and it quotes the damaged text so that the user
    // can find it in the table.
    EXPECT_EQ(r.error(), "Shape-Datensatz 2 konnte nicht gelesen werden: Spalte „GEM_FL“ enthält keine gültige Zahl („" +
                             bad + "“).");
  }
  // A blank or starred (NULL) numeric field is simply no value.
  const auto blank = read(columns, {record("1.01", {}, {}, "112", "    "), record("2.01", {}, {}, "112", {})});
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ((*blank)[0].groesse_ha, std::nullopt);
  EXPECT_EQ((*blank)[1].groesse_ha, std::nullopt);

  testing::write_shape_set(dir_ / "ohne", SHPT_POLYGON, columns, {record("1.01", {}, {}, "112", "2")});
  std::filesystem::remove(dir_ / "ohne.dbf");
  EXPECT_EQ(parse_teilflaechen_shape(dir_ / "ohne.shp", {}).error(),
            "Shape-Datei konnte nicht gelesen werden: Die Attributtabelle (.dbf) fehlt.");
  // The last part is the system's own text for a missing file, not one of the reader's German
  // messages.
  EXPECT_EQ(parse_teilflaechen_shape(dir_ / "fehlt.shp", {}).error(),
            "Shape-Datei konnte nicht gelesen werden: No such file or directory");
}

TEST_F(ShapeReader, RecordsAndRowsArePairedByPositionUntilEitherEnds) {
  const auto columns = testing::teilflaechen_columns();
  testing::write_shape_set(dir_ / "drei", SHPT_POLYGON, columns,
                           {record("1.01", {}, {}, "112", "2"), record("2.01", {}, {}, "121", "2"),
                            record("3.01", {}, {}, "141", "2")});
  testing::write_shape_set(dir_ / "zwei", SHPT_POLYGON, columns,
                           {record("8.01", {}, {}, "112", "2"), record("9.01", {}, {}, "121", "2")});
  const auto shp3 = testing::read_file(dir_ / "drei.shp"), shx3 = testing::read_file(dir_ / "drei.shx");
  const auto shp2 = testing::read_file(dir_ / "zwei.shp"), shx2 = testing::read_file(dir_ / "zwei.shx");
  const auto dbf3 = testing::read_file(dir_ / "drei.dbf"), dbf2 = testing::read_file(dir_ / "zwei.dbf");
  const auto names = [](const Result<std::vector<ShapeImportRow>>& r) {
    std::vector<std::string> out;
    // The name comes from the attribute table and zeile from the position, so the joined text
    // shows which table row met which record.
    if (r) for (const auto& row : *r) out.push_back(row.name + "#" + std::to_string(row.zeile));
    return out;
  };
  // Three shapes and two table rows give two rows. The third shape is left out without a failure,
  // and the next check shows the same for a surplus table row.
  EXPECT_EQ(names(parse_teilflaechen_shape_bytes(shp3, shx3, dbf2, {})),
            (std::vector<std::string>{"GP 8.01#1", "GP 9.01#2"}));
  EXPECT_EQ(names(parse_teilflaechen_shape_bytes(shp2, shx2, dbf3, {})),
            (std::vector<std::string>{"GP 1.01#1", "GP 2.01#2"}));
  // Without an index the records are found by walking the .shp; and the
  // path entry finds companions whatever their letter case.
  EXPECT_EQ(names(parse_teilflaechen_shape_bytes(shp3, std::nullopt, dbf3, {})),
            names(parse_teilflaechen_shape_bytes(shp3, shx3, dbf3, {})));
  // The bytes used above are already in memory, so renaming the files does not disturb those
  // checks. Only the .shp keeps its name, because that is the path handed in.
  std::filesystem::rename(dir_ / "drei.dbf", dir_ / "DREI.DBF");
  std::filesystem::rename(dir_ / "drei.shx", dir_ / "Drei.Shx");
  EXPECT_EQ(names(parse_teilflaechen_shape(dir_ / "drei.shp", {})),
            (std::vector<std::string>{"GP 1.01#1", "GP 2.01#2", "GP 3.01#3"}));
}

// The bits of every coordinate, so that -0.0 and 0.0 differ.
std::vector<std::uint64_t> bits_of(const registry::Polygon& p) {
  std::vector<std::uint64_t> out;
  const auto add = [&](const registry::Ring& ring) {
    for (const auto& pt : ring) {
      out.push_back(std::bit_cast<std::uint64_t>(pt.x));
      out.push_back(std::bit_cast<std::uint64_t>(pt.y));
    }
    // Without a mark between the rings, an outline with a hole could compare equal to a single
    // ring that has the points of both.
    out.push_back(0);  // ring separator
  };
  add(p.outer);
  for (const auto& h : p.holes) add(h);
  return out;
}

TEST_F(ShapeReader, OutlinesBuiltOnSeveralThreadsGiveTheRowsOfOne) {
  // More records than the reader builds in one batch, of every outcome in
  // turn: each row must land at its own place with its own values.
  std::vector<ShapeRecord> records;
  // Each of the five outcomes occurs 140 times. They alternate, so neighbouring records differ in
  // kind and a row put in the wrong place shows up.
  for (int i = 0; i < 700; ++i) {
    const std::string n = std::to_string(i + 1);
    // A grid of 40 columns at 150 m: i = 43 is column 3 of row 1, so x is 400,450 and y is
    // 5,800,150.
    const double x = 400000 + 150.0 * (i % 40), y = 5800000 + 150.0 * (i / 40);
    switch (i % 5) {
      case 0:  // valid, its crop from the code
        records.push_back(record(n + ".01", {}, "F" + n, "112", "1.5"));
        // The width grows with i, so each of these outlines has its own area: 100 m by 90 m is 0.9
        // ha for i = 0, and 105 m by 90 m is 0.945 ha for i = 5. A mix-up between two valid rows
        // cannot go unseen.
        records.back().rings = {utm_rect(x, y, 100 + i, 90)};
        break;
      case 1:  // not a main-use area, with its outline
        records.push_back(record(n + ".02", "LE", {}, "141", {}));
        records.back().rings = {utm_rect(x, y, 50, 40 + i)};
        break;
      case 2:  // no geometry
        records.push_back(ShapeRecord{SHPT_NULL, {}, {n + ".01", {}, {}, "121", "2"}});
        break;
      case 3:  // a ring too short
        records.push_back(record(n + ".01", {}, {}, "999", "2"));
        records.back().rings = {{{x, y}, {x, y + 10}, {x + 10, y}}};
        break;
      default:  // with a hole
        records.push_back(record(n + ".01", "HNF", {}, {}, "0.7"));
        // The hole starts 10 m inside the square of 120 m and is at most 36 m high, so it stays
        // within the outer ring for every i.
        records.back().rings = {utm_rect(x, y, 120, 120), testing::reversed(utm_rect(x + 10, y + 10, 30, 30 + i % 7))};
    }
  }
  const auto base = dir_ / "viele";
  testing::write_shape_set(base, SHPT_POLYGON, testing::teilflaechen_columns(), records);
  const auto shp = base.string() + ".shp";
  // The reading on one thread is the reference for all the others, so its size is checked before
  // any row is compared.
  auto one = parse_teilflaechen_shape(shp, {}, ShapeReadOptions{1});
  ASSERT_TRUE(one) << one.error();
  ASSERT_EQ(one->size(), records.size());
  for (const unsigned threads : {0u, 3u, 8u}) {
    auto many = parse_teilflaechen_shape(shp, {}, ShapeReadOptions{threads});
    ASSERT_TRUE(many) << many.error();
    ASSERT_EQ(many->size(), one->size());
    for (std::size_t i = 0; i < one->size(); ++i) {
      ASSERT_EQ(record_text((*many)[i]), record_text((*one)[i])) << "row " << i << ", threads " << threads;
      ASSERT_EQ((*many)[i].outline.has_value(), (*one)[i].outline.has_value());
      if ((*one)[i].outline) {
        // The JSON text carries the outline only as geometrie, so the polygon handed on beside it
        // is compared separately, bit for bit.
        ASSERT_EQ(bits_of(*(*many)[i].outline), bits_of(*(*one)[i].outline));
      }
    }
  }
  // The polygon handed on with a row is the one its text reads back as.
  std::size_t with_outline = 0;
  for (const auto& row : *one) {
    // A row has both forms of its outline or neither, so a caller may test either one.
    ASSERT_EQ(row.outline.has_value(), row.geometrie.has_value()) << row.zeile;
    if (!row.outline) continue;
    ++with_outline;
    auto again = registry::parse_single_polygon(*row.geometrie);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(bits_of(*again), bits_of(*row.outline)) << row.zeile;
    // Together with the check above this covers both directions, text to polygon and polygon to
    // text. A caller can use the polygon without parsing the text again.
    EXPECT_EQ(registry::polygon_to_geojson(*row.outline), *row.geometrie) << row.zeile;
  }
  // Three of the five outcomes have an outline: valid, not main use, and with a hole. That is 3
  // times 140, or 420. The count has to follow any change to the loop above.
  EXPECT_EQ(with_outline, 420u);
}

TEST_F(ShapeReader, TheFirstRecordThatCannotBeReadEndsTheRowsOnEveryNumberOfThreads) {
  // Past the read-ahead window twice over, with a second damaged record
  // after the first: the rows come in their order up to the first damaged
  // one, then its failure, then nothing, however many threads build them.
  std::vector<ShapeRecord> records;
  for (int i = 1; i <= 700; ++i) {
    // The comma is no valid number in the numeric area column, so records 520 and 602 are the
    // damaged ones.
    records.push_back(record(std::to_string(i) + ".01", {}, {}, "112", i == 520 || i == 602 ? "12,5" : "2"));
  }
  const auto base = dir_ / "beschaedigt";
  testing::write_shape_set(base, SHPT_POLYGON, testing::teilflaechen_columns(), records);
  // The rows 1 to 519 are what may be handed out before the failure at 520.
  std::vector<std::uint64_t> before(519);
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = i + 1;
  const FlaechenuebersichtTable no_overview;
  for (const unsigned threads : {1u, 2u, 3u, 8u, 0u}) {
    auto stream = ShapeRowStream::open(base.string() + ".shp", no_overview, ShapeReadOptions{threads});
    ASSERT_TRUE(stream) << stream.error();
    std::vector<std::uint64_t> zeilen;
    std::string failure;
    for (;;) {
      // next() has three answers: a failure, an empty value at the end, or a row. The failure has
      // to be checked first, because only a good result may be opened to see whether it holds a
      // row.
      auto row = (*stream)->next();
      if (!row) {
        failure = row.error();
        break;
      }
      if (!*row) break;
      zeilen.push_back((*row)->zeile);
    }
    EXPECT_EQ(zeilen, before) << threads << " threads";
    EXPECT_EQ(failure,
              "Shape-Datensatz 520 konnte nicht gelesen werden: Spalte „GEM_FL“ enthält keine gültige Zahl („12,5“).")
        << threads << " threads";
    // Once the failure has been reported the stream is at its end: the next call gives an empty
    // value and no second failure. The damaged record 602 must not appear, even if a thread has
    // already reached it.
    auto after = (*stream)->next();
    ASSERT_TRUE(after) << after.error();
    EXPECT_FALSE(*after) << threads << " threads";
  }
}

TEST_F(ShapeReader, TheCallersStepRunsOnceOnEachRowBeforeItIsHandedOut) {
  // Past the read-ahead window: the step marks each row with its own number,
  // so a row handed out before its step ran, marked twice or marked as
  // another shows; a step that throws at one row ends the reading there,
  // after the rows before it.
  std::vector<ShapeRecord> records;
  for (int i = 1; i <= 600; ++i) records.push_back(record(std::to_string(i) + ".01", {}, {}, "112", "2"));
  const auto base = dir_ / "vorbereitet";
  testing::write_shape_set(base, SHPT_POLYGON, testing::teilflaechen_columns(), records);
  const auto mark = [](const ShapeImportRow& row) { return "Schritt " + std::to_string(row.zeile); };
  const FlaechenuebersichtTable no_overview;
  for (const unsigned threads : {1u, 2u, 3u, 8u, 0u}) {
    // The step may run on several threads at once. This one needs no lock, because it changes only
    // the row it is given and mark keeps no state.
    ShapeReadOptions marking{threads, [&](ShapeImportRow& row) { row.warnungen.push_back(mark(row)); }};
    auto rows = parse_teilflaechen_shape(base.string() + ".shp", no_overview, marking);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), records.size());
    for (const auto& row : *rows) {
      ASSERT_EQ(std::count(row.warnungen.begin(), row.warnungen.end(), mark(row)), 1) << row.zeile;
      // The mark is the last entry, so nothing is appended to the warnings after the caller's step
      // has run.
      ASSERT_EQ(row.warnungen.back(), mark(row)) << threads << " threads";
    }

    ShapeReadOptions throwing{threads, [](ShapeImportRow& row) {
                                if (row.zeile == 450) throw std::runtime_error("Schritt gescheitert");
                              }};
    auto stream = ShapeRowStream::open(base.string() + ".shp", no_overview, throwing);
    ASSERT_TRUE(stream) << stream.error();
    // With read-ahead the step can throw at row 450 while earlier rows are still waiting. Those
    // 449 rows have to come out first, in order.
    for (std::uint64_t zeile = 1; zeile < 450; ++zeile) {
      auto row = (*stream)->next();
      ASSERT_TRUE(row && *row) << zeile;
      ASSERT_EQ((*row)->zeile, zeile) << threads << " threads";
    }
    // The exception reaches the caller with its own type. It is not turned into a failure text
    // like a damaged record.
    EXPECT_THROW((void)(*stream)->next(), std::runtime_error) << threads << " threads";
  }
}

TEST(ShapeImportRowJson, KeysInTheirOrderAndAbsentValuesAsNull) {
  ShapeImportRow row;
  row.zeile = 4;
  row.name = "Feld \"Nord\" \\ Süd";
  // JSON has no form for NaN, so it is written as null like an absent value; printing it as a
  // number would make the text invalid.
  row.groesse_ha = std::numeric_limits<double>::quiet_NaN();
  row.warnungen = {"a"};
  row.fehler = "x";
  // The text is compared as a whole, so the order of the keys counts, as do the missing spaces.
  // Quotes and backslashes are escaped, while the ü stays as it is. gueltig was not set above and
  // shows its default.
  EXPECT_EQ(record_text(row),
            R"({"zeile":4,"name":"Feld \"Nord\" \\ Süd","nummer":null,"flik":null,"ncRoh":null,"kultur":null,)"
            R"("groesseHa":null,"geoFlaecheHa":null,"geometrie":null,"warnungen":["a"],"fehler":"x","gueltig":false})");
}

TEST(ShapeValues, GermanDecimalsAndTheStrictGrammar) {
  struct Case {
    std::string text;
    std::optional<double> de;       // parse_de_decimal
    std::optional<double> decimal;  // parse_decimal
  };
  // The German reading drops every point and then takes the comma as the decimal mark, so "12.5"
  // is 125 and ".5" is 5; the strict one takes the point as decimal and refuses a comma. Both trim
  // blanks and accept a plus sign. A number too large gives no value, while one too small becomes
  // 0.
  const std::vector<Case> cases = {
      {"1.234,56", 1234.56, std::nullopt}, {"0,75", 0.75, std::nullopt}, {"12.5", 125, 12.5},
      {" 2,5 ", 2.5, std::nullopt},        {"1.000", 1000, 1.0},         {"   ", std::nullopt, std::nullopt},
      {"ca. 3", std::nullopt, std::nullopt}, {"-3", -3, -3},             {"+4", 4, 4},
      {"1e3", 1000, 1000},                 {".5", 5, 0.5},               {"3.", 3, 3},
      {"inf", std::nullopt, std::nullopt}, {"nan", std::nullopt, std::nullopt}, {"Infinity", std::nullopt, std::nullopt},
      {"1e999", std::nullopt, std::nullopt}, {"1e-999", 0, 0},           {"0x10", std::nullopt, std::nullopt},
      {"1 000", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_de_decimal(c.text), c.de) << c.text;
    EXPECT_EQ(parse_decimal(c.text), c.decimal) << c.text;
  }
}

TEST(ShapeValues, AttributesByAliasesAndRings) {
  const DbfRecord record = {
      {"Nummer", DbfValue{DbfValue::Kind::character, "   ", {}, {}}},
      {"NR", DbfValue{DbfValue::Kind::numeric, {}, 17.0, {}}},
      {"X", DbfValue{DbfValue::Kind::numeric, {}, 3.0, {}}},
      {"Y", DbfValue{DbfValue::Kind::numeric, {}, 0.1, {}}},
      {"Z", DbfValue{DbfValue::Kind::numeric, {}, {}, {}}},
  };
  const std::vector<std::string_view> nummer = {"nummer", "Nummer", "NR"};
  // The aliases are tried in their order. Nummer holds only blanks and is passed over, so NR
  // answers, and 17.0 is written as "17" without decimals.
  EXPECT_EQ(dbf_text_by_aliases(record, nummer), "17");
  // A numeric field without a number counts as absent, so the search goes on to X.
  EXPECT_EQ(dbf_text_by_aliases(record, std::vector<std::string_view>{"Z", "X"}), "3");
  EXPECT_EQ(dbf_text_by_aliases(record, std::vector<std::string_view>{"Y"}), "0.1");
  EXPECT_EQ(dbf_text_by_aliases(record, std::vector<std::string_view>{"Z", "fehlt"}), std::nullopt);

  // A closed triangle: the fourth point repeats the first. The check below cuts that point off and
  // is left with three, one fewer than a ring needs.
  const std::vector<double> xs = {0, 1, 1, 0}, ys = {0, 0, 1, 0};
  EXPECT_EQ(ring_to_points(xs, ys)->size(), 4u);
  EXPECT_EQ(ring_to_points(std::span(xs).first(3), std::span(ys).first(3)).error(), "Polygonring hat zu wenige Punkte.");
}

}  // namespace
}  // namespace tessavon::importexport
// clang-format on
