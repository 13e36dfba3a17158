// The field commands through the dispatcher on a fresh database: the field
// record, its save with the input record's decoding, outline, delete, parcel
// assignment and the map.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "register/geometry.h"
#include "support/field_fixtures.h"

namespace tessavon {
namespace {

using testing::Parzelle;
using testing::TestFarm;

// Runs the field commands through a test backend and compares both the answers and the stored
// rows. Most tests first set up a `TestFarm` on `b`, which makes that farm the one the commands
// act for; the demo field `schlag-nordweizen` then counts as another farm's and is refused.
// Without a `TestFarm` the demo field is readable. Since gtest builds a new fixture for each test,
// rows and error-log entries from one test do not reach the next, and the exact log counts rely on
// that.
class FieldCommands : public ::testing::Test {
 protected:
  testing::Backend b;

  // Queries the database directly instead of through a command, so that a test can check what was
  // stored independently of what a command answered.
  std::int64_t count(std::string_view sql, db::Params params = {}) {
    return b.with_db([&](db::Connection& c) { return c.query_value<std::int64_t>(sql, params).value(); });
  }
  // Wraps the record under the `input` key the command requires. It goes through `ok`, so it is
  // for inputs that should succeed; refusals call `b.err` themselves.
  SortedJson save(const SortedJson& input) { return b.ok("save_schlag", {{"input", input}}); }
};

// Refusals while the arguments are decoded come before any work on the database: no row is added
// and, unlike the content refusals tested further down, no error-log entry is written.
TEST_F(FieldCommands, SaveSchlagInputDecodingRefusesWithTheDecoderText) {
  struct Case {
    SortedJson args;
    std::string reason;
  };
  // One element more than the nine the record has. Slot 1 is the name and gets a string, so that
  // the length is the reason for the refusal and not a null name.
  SortedJson ten = SortedJson::array();
  for (int i = 0; i < 10; ++i) ten.push_back(nullptr);
  ten[1] = "x";
  // A missing name and a null name give different texts, and null is refused for the boolean as
  // well. The array of four is too short, while the next test shows that five elements are enough.
  const Case cases[] = {
      {SortedJson::object(), "command save_schlag missing required key input"},
      {{{"input", SortedJson::object()}}, "missing field `name`"},
      {{{"input", {{"name", nullptr}}}}, "invalid type: null, expected a string"},
      {{{"input", {{"name", "A"}, {"gloezRelevant", nullptr}}}}, "invalid type: null, expected a boolean"},
      {{{"input", {{"name", "A"}, {"gloezRelevant", 1}}}}, "invalid type: integer `1`, expected a boolean"},
      {{{"input", {{"name", "A"}, {"latitude", "52"}}}}, "invalid type: string \"52\", expected f64"},
      {{{"input", {{"name", "A"}, {"geometrie", {{"type", "Polygon"}}}}}}, "invalid type: map, expected a string"},
      // Keys are visited in byte order: latitude before name.
      {{{"input", {{"name", true}, {"latitude", true}}}}, "invalid type: boolean `true`, expected f64"},
      {{{"input", 5}}, "invalid type: integer `5`, expected struct SaveSchlagInput"},
      {{{"input", SortedJson::array({nullptr, "A", nullptr, nullptr})}},
       "invalid length 4, expected struct SaveSchlagInput with 9 elements"},
      {{{"input", ten}}, "invalid length 10, expected fewer elements in array"},
  };
  // Compared with the count before the loop and not with zero, since the fresh database already
  // holds demo fields.
  const auto before = count("SELECT COUNT(*) FROM schlag");
  // The prefix naming `input` and the command is the same for each case, even where the `input`
  // key itself is absent.
  for (const auto& c : cases) {
    EXPECT_EQ(b.err("save_schlag", c.args), "invalid args `input` for command `save_schlag`: " + c.reason)
        << c.args.dump();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM schlag"), before);
  EXPECT_EQ(b.log_entries(), 0u);
}

// A record may also arrive as a positional array. Trailing elements may be left out and then take
// their defaults, here a null outline and a false flag.
TEST_F(FieldCommands, SaveSchlagAcceptsTheShortArrayAndSkipsUnknownKeys) {
  TestFarm farm(b);
  const auto five = save(SortedJson::array({nullptr, "Fünf", nullptr, 52, 13}));
  EXPECT_EQ(five["name"], "Fünf");
  // Checked as written text, because a numeric comparison would not tell the integer 52 from the
  // 52.0 it must become.
  EXPECT_EQ(write_json(five["latitude"]), "52.0");
  EXPECT_EQ(five["geometrie"], nullptr);
  EXPECT_EQ(five["gloezRelevant"], false);
  // The snake-case spelling is an unknown key: it is ignored without an error and the flag keeps
  // its default of false.
  const auto snake = save({{"name", "Snake"}, {"gloez_relevant", true}});
  EXPECT_EQ(snake["gloezRelevant"], false);
}

// These inputs decode properly and fail on their content. Each failure is logged, and neither the
// farm's own field nor the foreign one may change.
TEST_F(FieldCommands, SaveSchlagRefusesBadContentAndChangesNothing) {
  TestFarm farm(b);
  farm.schlag("schlag-a", "Acker A");
  struct Case {
    SortedJson input;
    std::string message;
  };
  // The first case has two faults, a blank name and a latitude just out of range, and pins that
  // the latitude is checked first. A no-break space counts as blank in a name. An empty `schlagId`
  // does not mean a new field; it is looked up and not found.
  const Case cases[] = {
      {{{"name", "  "}, {"latitude", 90.0001}}, "Breitengrad muss zwischen -90 und 90 liegen."},
      {{{"name", "X"}, {"latitude", -95}}, "Breitengrad muss zwischen -90 und 90 liegen."},
      {{{"name", "X"}, {"longitude", -180.5}}, "Längengrad muss zwischen -180 und 180 liegen."},
      {{{"name", " \u00a0\t"}}, "Name fehlt"},
      {{{"name", "X"}, {"geometrie", R"({"type":"Point","coordinates":[13,52]})"}},
       "Es wird ein Polygon erwartet, gefunden: Point."},
      {{{"name", "X"}, {"geometrie", R"({"type":"Polygon","coordinates":[[[13,52],[14,52],[13,52]]]})"}},
       "Ein Polygonring benötigt mindestens vier Punkte."},
      {{{"schlagId", "schlag-unbekannt"}, {"name", "X"}}, "Schlag nicht gefunden."},
      {{{"schlagId", ""}, {"name", "X"}}, "Schlag nicht gefunden."},
      {{{"schlagId", "schlag-nordweizen"}, {"name", "Fremd"}}, "Schlag nicht gefunden."},
  };
  // The log is checked inside the loop, so a case that logs twice or not at all is caught where it
  // happens: after case index 0 there must be one entry, after index 1 two.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(b.err("save_schlag", {{"input", cases[i].input}}), cases[i].message) << cases[i].input.dump();
    EXPECT_EQ(b.log_entries(), i + 1) << "one error-log entry per failure";
  }
  // Still one field on the farm, so no refused input left a new row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM schlag WHERE betrieb_id = 'betrieb-test'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM schlag WHERE id = 'schlag-a' AND name = 'Acker A'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM schlag WHERE name = 'Fremd'"), 0);
}

// Creates a field, then updates it by the returned id. Text is trimmed and coordinates are rounded
// to four decimals: 51.123456 becomes 51.1235 and 12.98764 becomes 12.9876.
TEST_F(FieldCommands, SaveSchlagCreatesAndUpdatesWithTrimRoundingAndNormalisedOutline) {
  TestFarm farm(b);
  // The Feature wrapper, its properties and the third coordinate 40.0 must all be gone from the
  // stored outline, which keeps only the bare polygon with two numbers per point.
  const std::string feature =
      R"({"type":"Feature","properties":{"x":1},"geometry":{"type":"Polygon","coordinates":[[[13.5,52.1,40.0],[13.6,52.1],[13.6,52.2],[13.5,52.1]]]}})";
  // The name ends in an ideographic space, so trimming has to know more than ASCII blanks. Notes
  // made only of blanks are stored as null.
  const auto created = save({{"name", "  Neuer Schlag \u3000"},
                             {"notizen", "   "},
                             {"latitude", 51.123456},
                             {"longitude", 12.98764},
                             {"geometrie", feature},
                             {"gewaesserrandstreifenRelevant", true},
                             {"schutzhinweis", " Hecke "}});
  const std::string id = created["id"];
  // Only the prefix and the length are pinned, 7 + 36 = 43 characters. The id itself is taken from
  // the answer for the update below.
  EXPECT_EQ(id.rfind("schlag-", 0), 0u);
  EXPECT_EQ(id.size(), std::string("schlag-").size() + 36);
  EXPECT_EQ(created["name"], "Neuer Schlag");
  EXPECT_EQ(created["notizen"], nullptr);
  EXPECT_EQ(created["latitude"], 51.1235);
  EXPECT_EQ(created["longitude"], 12.9876);
  EXPECT_EQ(created["geometrie"],
            R"({"type":"Polygon","coordinates":[[[13.5,52.1],[13.6,52.1],[13.6,52.2],[13.5,52.1]]]})");
  EXPECT_EQ(created["gewaesserrandstreifenRelevant"], true);
  EXPECT_EQ(created["gloezRelevant"], false);
  EXPECT_EQ(created["schutzhinweis"], "Hecke");
  // Size is derived from the assigned parcels and not from the outline, so a new field with an
  // outline still has 0.0 ha.
  EXPECT_EQ(created["groesseHa"], 0.0);
  EXPECT_EQ(created["flaechen"], SortedJson::array());

  // Every column is overwritten: absent outline and notes clear them.
  const auto updated = save({{"schlagId", id}, {"name", "Umbenannt"}, {"latitude", 90}, {"longitude", -180}});
  EXPECT_EQ(updated["id"], id);
  EXPECT_EQ(updated["name"], "Umbenannt");
  EXPECT_EQ(updated["geometrie"], nullptr);
  EXPECT_EQ(updated["schutzhinweis"], nullptr);
  EXPECT_EQ(updated["gewaesserrandstreifenRelevant"], false);
  // The update used 90 and -180, which lie exactly on the limits: the ranges include their end
  // points.
  EXPECT_EQ(updated["latitude"], 90.0);
  // The answer of a save must equal a later read in full, so callers can use it without loading
  // the field again.
  EXPECT_EQ(b.ok("get_schlag", {{"schlagId", id}}), updated);
  EXPECT_EQ(b.log_entries(), 0u);

  // Takes the raw answer and parses it as `Json`, which keeps the keys in written order;
  // `SortedJson` would lose the order checked here.
  const auto answer = b.call("get_schlag", {{"schlagId", id}});
  ASSERT_TRUE(answer);
  const Json schlag = Json::parse(*answer);
  std::vector<std::string> keys;
  for (const auto& [key, value] : schlag.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "name", "notizen", "latitude", "longitude", "groesseHa", "geometrie",
                                      "gewaesserrandstreifenRelevant", "gloezRelevant", "schutzhinweis", "flaechen"}));
}

// Size and parcel list both leave out the parcel in the trash: 2.5 + 1.25 = 3.75 ha, without the
// 7.0. The parcels are inserted with b before A, so the expected order cannot come from insertion.
TEST_F(FieldCommands, GetSchlagSumsLiveParcelsAndListsThemByName) {
  TestFarm farm(b);
  farm.schlag("schlag-a", "Acker A");
  farm.flaeche({"flaeche-b", 2.5, "ACKERLAND", "EIGEN", "schlag-a"});
  farm.flaeche({"flaeche-A", 1.25, "GRUENLAND", "VERPACHTET", "schlag-a"});
  farm.flaeche({"flaeche-trash", 7.0, "ACKERLAND", "EIGEN", "schlag-a", true});
  const auto s = b.ok("get_schlag", {{"schlagId", "schlag-a"}});
  EXPECT_EQ(s["groesseHa"], 3.75);
  ASSERT_EQ(s["flaechen"].size(), 2u);
  EXPECT_EQ(s["flaechen"][0]["id"], "flaeche-A");
  EXPECT_EQ(s["flaechen"][1]["id"], "flaeche-b");
  EXPECT_EQ(s["flaechen"][0]["schlagName"], "Acker A");

  // Unknown and another farm's field: not found, written to the error log.
  EXPECT_EQ(b.err("get_schlag", {{"schlagId", "schlag-x"}}), "Schlag nicht gefunden.");
  EXPECT_EQ(b.err("get_schlag", {{"schlagId", "schlag-nordweizen"}}), "Schlag nicht gefunden.");
  EXPECT_EQ(b.log_entries(), 2u);
}

// No `TestFarm` here, so the demo farm is the current one and its field is found under the id that
// other tests see refused.
TEST_F(FieldCommands, DemoFieldReadsWithItsTwoParcels) {
  const auto s = b.ok("get_schlag", {{"schlagId", "schlag-nordweizen"}});
  EXPECT_EQ(s["name"], "Nordweizen");
  // Neither 2.42 nor 0.4865 is exact in binary, so the sum is compared with a tolerance, unlike
  // the exact 3.75 above.
  EXPECT_DOUBLE_EQ(s["groesseHa"].get<double>(), 2.42 + 0.4865);
  ASSERT_EQ(s["flaechen"].size(), 2u);
  EXPECT_EQ(s["flaechen"][0]["id"], "flaeche-675");
  EXPECT_EQ(s["latitude"], 51.7837);
}

// Deleting a field removes its year rows, measures, fertiliser need and soil samples, but the
// parcel stays and only loses its link.
TEST_F(FieldCommands, DeleteSchlagReleasesParcelsAndRemovesItsRecords) {
  TestFarm farm(b);
  farm.schlag("schlag-a", "Acker A");
  farm.flaeche({"flaeche-1", 2.0, "ACKERLAND", "EIGEN", "schlag-a"});
  const auto sj = farm.jahr("schlag-a", 2024, "Weizen");
  farm.massnahme(sj, {"m-1", "2024-04-01"});
  farm.bedarf(sj, 150, std::nullopt, "2024-02-01");
  farm.probe("p-1", "schlag-a", "NMIN", "2024-02-01", 30);

  EXPECT_EQ(b.ok("delete_schlag", {{"schlagId", "schlag-a"}}), nullptr);
  EXPECT_EQ(count("SELECT COUNT(*) FROM flaeche WHERE id = 'flaeche-1' AND schlag_id IS NULL"), 1);
  // The same id list is used for each table. The sample hangs on the field itself, the measure and
  // the need on the year row `sj`, so both levels are covered.
  for (const char* table : {"schlag_jahr", "massnahme", "duengebedarf", "bodenprobe", "schlag"}) {
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE id IN ('schlag-a', '" + sj +
                    "', 'm-1', 'dbe-" + sj + "', 'p-1')"),
              0)
        << table;
  }
  // A second delete and a delete of a foreign field give the same message. These two account for
  // both log entries, so the successful delete wrote none.
  EXPECT_EQ(b.err("delete_schlag", {{"schlagId", "schlag-a"}}), "Schlag nicht gefunden.");
  EXPECT_EQ(b.err("delete_schlag", {{"schlagId", "schlag-nordweizen"}}), "Schlag nicht gefunden.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM schlag WHERE id = 'schlag-nordweizen'"), 1);
  EXPECT_EQ(b.log_entries(), 2u);
}

TEST_F(FieldCommands, AssignFlaecheToSchlag) {
  TestFarm farm(b);
  farm.schlag("schlag-a", "Acker A");
  farm.flaeche({"flaeche-1", 2.0});
  farm.flaeche({"flaeche-trash", 1.0, "ACKERLAND", "EIGEN", std::nullopt, true});
  // Reads the stored link, because the command answers null whether it assigned or released the
  // parcel. The optional keeps SQL NULL apart from an id.
  const auto schlag_of = [&](const std::string& id) {
    return b.with_db([&](db::Connection& c) {
      return c.query_value<std::optional<std::string>>("SELECT schlag_id FROM flaeche WHERE id = ?1", {id}).value();
    });
  };

  EXPECT_EQ(b.ok("assign_flaeche_to_schlag", {{"flaecheId", "flaeche-1"}, {"schlagId", "schlag-a"}}), nullptr);
  EXPECT_EQ(schlag_of("flaeche-1"), "schlag-a");
  EXPECT_EQ(b.ok("assign_flaeche_to_schlag", {{"flaecheId", "flaeche-1"}, {"schlagId", nullptr}}), nullptr);
  EXPECT_EQ(schlag_of("flaeche-1"), std::nullopt);
  // A parcel in the trash can still be assigned, although `get_schlag` leaves it out of the
  // field's size and list.
  EXPECT_EQ(b.ok("assign_flaeche_to_schlag", {{"flaecheId", "flaeche-trash"}, {"schlagId", "schlag-a"}}), nullptr);
  EXPECT_EQ(schlag_of("flaeche-trash"), "schlag-a");

  struct Case {
    SortedJson args;
    std::string message;
  };
  // Both ids must belong to the current farm, even when a parcel is only being released. An empty
  // `schlagId` is not a release as null is; it is looked up as an id and refused.
  const Case refused[] = {
      {{{"flaecheId", "flaeche-x"}, {"schlagId", "schlag-a"}}, "Fläche nicht gefunden."},
      {{{"flaecheId", "flaeche-675"}, {"schlagId", nullptr}}, "Fläche nicht gefunden."},
      {{{"flaecheId", "flaeche-1"}, {"schlagId", "schlag-nordweizen"}}, "Schlag nicht gefunden."},
      {{{"flaecheId", "flaeche-1"}, {"schlagId", ""}}, "Schlag nicht gefunden."},
  };
  for (const auto& c : refused) EXPECT_EQ(b.err("assign_flaeche_to_schlag", c.args), c.message) << c.args.dump();
  // The foreign parcel keeps its field and the own parcel stays free, so a refusal changes neither
  // side.
  EXPECT_EQ(schlag_of("flaeche-675"), "schlag-nordweizen");
  EXPECT_EQ(schlag_of("flaeche-1"), std::nullopt);
  EXPECT_EQ(b.log_entries(), std::size(refused));
}

// Changes the outline alone and answers with the whole field. Its refusals leave no error-log
// entry, in contrast to those of `save_schlag`.
TEST_F(FieldCommands, SetSchlagGeometrieReplacesOnlyTheOutlineAndLogsNothing) {
  TestFarm farm(b);
  farm.schlag("schlag-a", "Acker A", std::nullopt, 52.0, 13.0);
  const std::string outline = testing::square_near_berlin(2.0);
  const auto set = b.ok("set_schlag_geometrie", {{"schlagId", "schlag-a"}, {"geojson", outline}});
  // Two unwraps: the outer one for a failed normalisation, the inner one because a blank outline
  // normalises to none, which the next call uses to clear it.
  EXPECT_EQ(set["geometrie"], registry::normalize_geometrie(outline).value().value());
  EXPECT_EQ(set["name"], "Acker A");
  EXPECT_EQ(set["latitude"], 52.0);
  EXPECT_EQ(b.ok("set_schlag_geometrie", {{"schlagId", "schlag-a"}, {"geojson", "  "}})["geometrie"], nullptr);
  // Only the start of the message is compared, as the rest carries the details of the parse
  // failure.
  EXPECT_EQ(
      b.err("set_schlag_geometrie", {{"schlagId", "schlag-a"}, {"geojson", "{"}}).rfind("Ungültiges GeoJSON: ", 0), 0u);
  EXPECT_EQ(b.err("set_schlag_geometrie", {{"schlagId", "schlag-nordweizen"}, {"geojson", nullptr}}),
            "Schlag nicht gefunden.");
  EXPECT_EQ(b.log_entries(), 0u);
}

// The expected area and centroid come from the same geometry functions, so this checks how the map
// uses them and not the geometry itself.
TEST_F(FieldCommands, KarteAreaDeviationCentroidAndBrokenOutlines) {
  TestFarm farm(b);
  const std::string outline = testing::square_near_berlin(10.0);
  const auto polygon = registry::parse_single_polygon(outline).value();
  const double geo_ha = registry::geodesic_area_m2(polygon) / 10000.0;
  const auto centroid = registry::polygon_centroid(polygon).value();
  const int jahr = current_utc_year();

  farm.schlag("s-knapp", "b knapp", outline);      // 9.99 % off: no deviation
  farm.schlag("s-ueber", "C drueber", outline);    // 10.01 % off: deviation
  farm.schlag("s-leer", "a leer", outline, 50.0);  // no parcels; latitude without longitude
  farm.schlag("s-kaputt", "D kaputt", "{\"type\":\"Point\"}", 48.0, 11.0);
  farm.schlag("s-ohne", "E ohne", std::nullopt, 47.0, 10.0);
  // The deviation is measured against the parcel sum, with the limit at 10 %. For 10 ha of
  // parcels, an outline of 10.999 ha passes and one of 11.001 ha is flagged.
  farm.flaeche({"f-knapp", geo_ha / 1.0999, "ACKERLAND", "EIGEN", "s-knapp"});
  farm.flaeche({"f-ueber", geo_ha / 1.1001, "ACKERLAND", "EIGEN", "s-ueber"});
  farm.flaeche({"f-kaputt", 3.0, "ACKERLAND", "EIGEN", "s-kaputt"});
  farm.jahr("s-ohne", jahr, "Raps");
  farm.jahr("s-ohne", jahr - 1, "Weizen");

  // 1999 is outside the accepted years and is replaced by the current one, as the answered `jahr`
  // and the crop `Raps` below both show.
  const auto karte = b.ok("get_karte", {{"jahr", 1999}});
  EXPECT_EQ(karte["jahr"], jahr);
  const auto& s = karte["schlaege"];
  ASSERT_EQ(s.size(), 5u);
  // Names sort without regard to case; in byte order `C drueber` would come before `a leer`.
  EXPECT_EQ(s[0]["schlagName"], "a leer");
  EXPECT_EQ(s[1]["schlagName"], "b knapp");
  EXPECT_EQ(s[2]["schlagName"], "C drueber");

  // With no parcels there is nothing to measure a deviation against, so the flag stays false
  // although the outline has an area.
  EXPECT_EQ(s[0]["groesseHa"], 0.0);
  EXPECT_DOUBLE_EQ(s[0]["geoFlaecheHa"].get<double>(), geo_ha);
  EXPECT_EQ(s[0]["flaecheAbweichung"], false);
  // Only a latitude of 50.0 was stored. Half a position is not used: both values come from the
  // centroid.
  EXPECT_DOUBLE_EQ(s[0]["latitude"].get<double>(), centroid.y);
  EXPECT_DOUBLE_EQ(s[0]["longitude"].get<double>(), centroid.x);
  EXPECT_EQ(s[0]["geometrie"], outline);

  EXPECT_EQ(s[1]["flaecheAbweichung"], false);
  EXPECT_EQ(s[2]["flaecheAbweichung"], true);
  EXPECT_DOUBLE_EQ(s[1]["latitude"].get<double>(), centroid.y);  // no stored position: the centroid

  // An outline that is no polygon does not fail the map. Its area is null, no deviation is
  // reported despite the 3 ha of parcels, and text and stored position are passed on.
  EXPECT_EQ(s[3]["geoFlaecheHa"], nullptr);
  EXPECT_EQ(s[3]["flaecheAbweichung"], false);
  EXPECT_EQ(s[3]["geometrie"], "{\"type\":\"Point\"}");
  EXPECT_EQ(s[3]["latitude"], 48.0);

  EXPECT_EQ(s[4]["kultur"], "Raps");
  EXPECT_EQ(s[4]["geoFlaecheHa"], nullptr);
  EXPECT_EQ(b.ok("get_karte", {{"jahr", jahr - 1}})["schlaege"][4]["kultur"], "Weizen");
  // The first field has no year row, so its crop is null.
  EXPECT_EQ(b.ok("get_karte")["schlaege"][0]["kultur"], nullptr);
}

TEST_F(FieldCommands, KarteWritesTheRecordKeysInOrder) {
  TestFarm farm(b);
  farm.schlag("s-1", "Eins", std::nullopt, 52.5, 13.25);
  // Compared as raw text, which fixes key order, explicit nulls and the form 0.0, none of which a
  // comparison of parsed values would fully cover.
  const auto answer = b.call("get_karte", {{"jahr", 2024}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer,
            R"({"jahr":2024,"schlaege":[{"schlagId":"s-1","schlagName":"Eins","groesseHa":0.0,"geometrie":null,)"
            R"("geoFlaecheHa":null,"flaecheAbweichung":false,"latitude":52.5,"longitude":13.25,"kultur":null}]})");
}

}  // namespace
}  // namespace tessavon
