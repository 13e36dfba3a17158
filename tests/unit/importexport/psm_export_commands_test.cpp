// The plant-protection query and the two plant-protection export commands
// on a farm of their own, through the dispatcher; the location of a field
// without a stored position through the command server.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "core/clock.h"
#include "importexport/export_queries.h"
#include "support/field_fixtures.h"
#include "support/server_backend.h"

namespace tessavon {
namespace {

using testing::Backend;
using testing::Parzelle;
using testing::TestFarm;

// A farm of its own on a back end `B`: in this process or the command server.
template <class B>
class PsmExportOn : public ::testing::Test {
 protected:
  // One field with a stored position and 1.25 + 2.0 = 3.25 ha of live parcels; the 9 ha of f3 are
  // in the trash. Crop and EPPO code are set because the completeness check requires them, and
  // without them the exports would be refused.
  PsmExportOn() : farm(b, "betrieb-psm", "Hof Mühle GbR") {
    farm.schlag("schlag-a", "Am Bach", std::nullopt, 51.7837, 11.5);
    farm.flaeche(Parzelle{.id = "f1", .ha = 1.25, .schlag_id = "schlag-a"});
    farm.flaeche(Parzelle{.id = "f2", .ha = 2.0, .schlag_id = "schlag-a"});
    farm.flaeche(Parzelle{.id = "f3", .ha = 9.0, .schlag_id = "schlag-a", .im_papierkorb = true});
    jahr_id = farm.jahr("schlag-a", year);
    farm.sql("UPDATE schlag_jahr SET kultur = 'Winterweizen', eppo_code = 'TRZAW' WHERE id = ?1", {jahr_id});
  }

  // A complete plant-protection measure; `created` orders measures of one day.
  void psm(const std::string& id, const std::string& datum, const std::string& created = "2025-01-01 10:00:00",
           const std::string& sj = "") {
    // Approval number, growth stage and unit carry blanks on purpose, so that tests can see them
    // trimmed. With sj left empty the measure goes to the fixture's own field year. The dates lie
    // in 2025 whatever the clock says, so the tests count on the year coming from the schlag_jahr
    // row and not from datum.
    farm.sql(
        "INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung, zulassungsnummer, bbch_stadium, "
        "menge_pro_ha, menge_einheit, wirkstoff, indikation, wartezeit_tage, anwender, created_at) VALUES "
        "(?1, ?2, 'PFLANZENSCHUTZ', ?3, 'Attribut Twin', ' 006234-00 ', ' 31 ', 2.0, ' l/ha ', 'Fluroxypyr', "
        "'Unkräuter', 0, 'Hans Huber', ?4)",
        {id, sj.empty() ? jahr_id : sj, datum, created});
  }

  // Runs the query directly on the back end's connection, so tests see rows that the commands
  // would refuse as incomplete.
  Result<std::vector<importexport::PsmApplication>> load(int jahr) {
    return b.with_db([&](db::Connection& c) { return importexport::load_psm_applications(c, farm.id(), jahr); });
  }

  // Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed load is
  // reported and then gives an empty list.
  std::vector<std::string> ids(int jahr) {
    auto rows = load(jahr);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error());
    std::vector<std::string> out;
    if (rows)
      for (const auto& r : *rows) out.push_back(r.id);
    return out;
  }

  // Must stay above farm: members are constructed in the order of declaration, and farm is built
  // from b.
  B b;
  TestFarm farm;
  // The year the commands fall back to, so it has to follow the clock. It is set before the
  // constructor body uses it.
  const int year = current_utc_year();
  std::string jahr_id;
};

// The same farm on two back ends. Tests on the in-process one can look into b.app for the dialogs
// shown; those on the command server queue their dialog answers through b itself.
class PsmExportTest : public PsmExportOn<Backend> {};
class PsmExportServer : public PsmExportOn<testing::ServerBackend> {};

TEST_F(PsmExportTest, SelectsTheFarmsLiveProtectionMeasuresOfTheYearInOrder) {
  // Stored with the latest first, so that plain insertion order cannot produce the expected
  // result.
  psm("m-late", "2025-05-02");
  psm("m-second", "2025-04-18", "2025-01-02 08:00:00");
  psm("m-first", "2025-04-18", "2025-01-01 09:00:00");
  // Date and creation time alike: by id, whatever order they were stored in.
  psm("m-tie-c", "2025-04-20", "2025-01-01 09:00:00");
  psm("m-tie-a", "2025-04-20", "2025-01-01 09:00:00");
  psm("m-tie-b", "2025-04-20", "2025-01-01 09:00:00");
  // From here on come rows that must stay out of this year's list, each for one reason: deleted,
  // another kind of measure, another year, another farm. Their dates are earlier than those of the
  // wanted rows, so one let through would show up at the front.
  psm("m-deleted", "2025-04-01");
  farm.sql("UPDATE massnahme SET deleted_at = datetime('now') WHERE id = 'm-deleted'");
  psm("m-duengung", "2025-04-01");
  farm.sql("UPDATE massnahme SET art = 'DUENGUNG' WHERE id = 'm-duengung'");
  const auto last_year = farm.jahr("schlag-a", year - 1);
  psm("m-last-year", "2024-04-01", "2025-01-01 10:00:00", last_year);
  // Another farm's field in the same year.
  farm.sql("INSERT INTO betrieb (id, name) VALUES ('betrieb-x', 'Nachbar')");
  farm.sql("INSERT INTO schlag (id, betrieb_id, name) VALUES ('schlag-x', 'betrieb-x', 'Fremd')");
  farm.sql("INSERT INTO schlag_jahr (id, schlag_id, jahr) VALUES ('sj-x', 'schlag-x', ?1)", {year});
  psm("m-other-farm", "2025-04-01", "2025-01-01 10:00:00", "sj-x");

  // The order is date, then creation time, then id. m-first precedes m-second because its whole
  // time stamp is earlier, although its time of day is later.
  EXPECT_EQ(ids(year), (std::vector<std::string>{"m-first", "m-second", "m-tie-a", "m-tie-b", "m-tie-c", "m-late"}));
  EXPECT_EQ(ids(year - 1), (std::vector<std::string>{"m-last-year"}));

  const auto rows = *load(year);
  const auto& a = rows[0];
  EXPECT_DOUBLE_EQ(a.schlag_groesse_ha, 3.25) << "the trashed parcel does not count";
  // The blanks stored around the number are gone, and the register link is built from the trimmed
  // number too.
  EXPECT_EQ(a.zulassungsnummer, "006234-00");
  EXPECT_EQ(a.bvl_register_url, "https://psm-zulassung.bvl.bund.de/psm/jsp/SearchAction.do?zulassungsnummer=006234-00");
  EXPECT_EQ(a.bbch_stadium, "31");
  ASSERT_TRUE(a.aufwandmenge);
  EXPECT_EQ(a.aufwandmenge->einheit, "l/ha");
  ASSERT_TRUE(a.standort);
  EXPECT_EQ(a.standort->latitude, 51.7837);
  // Zero days is a real value and must not be read as missing.
  EXPECT_EQ(a.wartezeit_tage, 0);
  EXPECT_EQ(a.schlag, "Am Bach");
  EXPECT_EQ(a.kultur, "Winterweizen");
}

TEST_F(PsmExportTest, EveryMeasureOfAFieldPlacedByItsOutlineGetsThatFieldsPoint) {
  // Two drawn fields without a stored position, measures of both
  // interleaved by date: each measure carries its own field's point.
  farm.schlag("schlag-b", "Heide", testing::square_near_berlin(1.0, 13.0, 52.0));
  // The helper takes longitude before latitude: 14.0, 53.0 comes back below as latitude 53 and
  // longitude 14.
  farm.schlag("schlag-c", "Moor", testing::square_near_berlin(1.0, 14.0, 53.0));
  const auto jahr_b = farm.jahr("schlag-b", year);
  const auto jahr_c = farm.jahr("schlag-c", year);
  // There is no WHERE, so the two new field years get their crop as well.
  farm.sql("UPDATE schlag_jahr SET kultur = 'Winterweizen', eppo_code = 'TRZAW'");
  psm("m-b1", "2025-04-01", "2025-01-01 10:00:00", jahr_b);
  psm("m-c1", "2025-04-02", "2025-01-01 10:00:00", jahr_c);
  psm("m-b2", "2025-04-03", "2025-01-01 10:00:00", jahr_b);
  psm("m-a", "2025-04-04");
  psm("m-c2", "2025-04-05", "2025-01-01 10:00:00", jahr_c);
  const auto rows = load(year);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 5u);
  std::map<std::string, std::pair<double, double>> points;
  for (const auto& a : *rows) {
    ASSERT_TRUE(a.standort) << a.id;
    const std::pair point{a.standort->latitude, a.standort->longitude};
    // emplace keeps the first point seen for a field and returns it, so the second measure of
    // schlag-b or schlag-c is compared with the first one's point. The comparison is exact, as
    // both must come from the same outline.
    const auto [known, added] = points.emplace(a.schlag_id, point);
    EXPECT_EQ(known->second, point) << a.id;
  }
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points["schlag-a"], (std::pair{51.7837, 11.5}));
  // A point taken from an outline is calculated and needs a tolerance; the stored one above must
  // come back unchanged.
  EXPECT_NEAR(points["schlag-b"].first, 52.0, 0.01);
  EXPECT_NEAR(points["schlag-b"].second, 13.0, 0.01);
  EXPECT_NEAR(points["schlag-c"].first, 53.0, 0.01);
  EXPECT_NEAR(points["schlag-c"].second, 14.0, 0.01);
}

TEST_F(PsmExportTest, BlankAndOutOfRangeValuesAreLeftToTheCheckWrongTypesFail) {
  psm("m", "2025-04-18");
  // Each column is spoiled in its own way: blanks for number, stage and user, NULL for the unit.
  farm.sql("UPDATE massnahme SET zulassungsnummer = '   ', bbch_stadium = ' ', menge_einheit = NULL, anwender = ' '");
  farm.sql("UPDATE schlag SET latitude = 95");
  // Without parcels the area is 0.0 and the row still loads.
  farm.sql("DELETE FROM flaeche");
  auto rows = *load(year);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].zulassungsnummer);
  EXPECT_FALSE(rows[0].bvl_register_url);
  EXPECT_FALSE(rows[0].bbch_stadium);
  // The amount 2.0 is still stored, but without a unit there is no amount at all.
  EXPECT_FALSE(rows[0].aufwandmenge);
  EXPECT_FALSE(rows[0].standort);
  EXPECT_EQ(rows[0].anwender, " ") << "kept as stored, then reported";
  EXPECT_EQ(rows[0].schlag_groesse_ha, 0.0);

  // The value is above 2147483647, the largest 32-bit signed integer, and the load has to fail
  // instead of returning a wrapped number.
  farm.sql("UPDATE massnahme SET wartezeit_tage = 3000000000");
  EXPECT_FALSE(load(year));
  // The waiting time is put back to 0 first, so that the text in the numeric column is the only
  // cause of the second failure.
  farm.sql("UPDATE massnahme SET wartezeit_tage = 0, menge_pro_ha = 'viel'");
  EXPECT_FALSE(load(year));
}

TEST_F(PsmExportTest, CsvCommandSavesTheFileUnderTheProposedName) {
  psm("m1", "2025-04-18");
  // The comma in the note forces quotes around that field in the file.
  farm.sql("UPDATE massnahme SET notizen = 'Rand, 3 m'");
  const auto target = b.dir / "ausgabe/neu/psm.csv";  // the folders do not exist yet
  // The answer is queued before the call because the command asks for the target while it runs.
  b.app.answer_next_dialog(target);
  auto answer = b.call("export_psm_csv", {{"jahr", year}});
  ASSERT_TRUE(answer) << answer.error();
  // The reply is JSON text, so the quotes belong to the string.
  EXPECT_EQ(*answer, "\"Export gespeichert.\"");
  // The missing variety is an empty field, 2.0 is written as 2, and the last line has no line
  // break after it. The treated area is the field's 3.25 ha because psm() records none.
  EXPECT_EQ(testing::read_file(target),
            "datum,schlag,kultur,eppo_code,sorte,latitude,longitude,handelsname,zulassungsnummer,wirkstoff,"
            "aufwandmenge_wert,aufwandmenge_einheit,bbch_stadium,indikation,wartezeit_tage,anwender,notizen,"
            "behandelte_flaeche_ha\n"
            "2025-04-18,Am Bach,Winterweizen,TRZAW,,51.7837,11.5,Attribut Twin,006234-00,Fluroxypyr,2,l/ha,31,"
            "Unkräuter,0,Hans Huber,\"Rand, 3 m\",3.25");
  ASSERT_EQ(b.app.dialogs.size(), 1u);
  // Blanks in the farm name become hyphens in the proposed name, while the umlaut stays.
  EXPECT_EQ(b.app.dialogs[0].default_file_name, "psm-export-Hof-Mühle-GbR-" + std::to_string(year) + ".csv");
  ASSERT_EQ(b.app.dialogs[0].filters.size(), 1u);
  EXPECT_EQ(b.app.dialogs[0].filters[0].name, "CSV");
  EXPECT_EQ(b.app.dialogs[0].filters[0].extensions, std::vector<std::string>{"csv"});
  EXPECT_EQ(b.log_entries(), 0u);
}

TEST_F(PsmExportTest, JsonCommandWritesTheEnvelope) {
  psm("m1", "2025-04-18");
  const auto target = b.dir / "psm.json";
  b.app.answer_next_dialog(target);
  ASSERT_TRUE(b.call("export_psm_json", {{"jahr", year}}));
  EXPECT_EQ(b.app.dialogs.at(0).default_file_name, "psm-export-Hof-Mühle-GbR-" + std::to_string(year) + ".json");
  EXPECT_EQ(b.app.dialogs.at(0).filters.at(0).name, "JSON");
  const auto j = Json::parse(testing::read_file(target));
  EXPECT_EQ(j["version"], "1.1");
  EXPECT_EQ(j["format"], "velko-tools-psm-export");
  // The fraction of a second may be absent or have three, six or nine digits; the offset is
  // spelled +00:00 and not Z.
  EXPECT_TRUE(std::regex_match(j["generatedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
  EXPECT_EQ(j["betrieb"]["name"], "Hof Mühle GbR");
  EXPECT_EQ(j["jahr"], year);
  EXPECT_EQ(j["spec"]["legal_basis"][1], "Pflanzenschutzgesetz (PflSchG) § 11");
  ASSERT_EQ(j["applications"].size(), 1u);
  const auto& a = j["applications"][0];
  EXPECT_EQ(a["id"], "m1");
  EXPECT_EQ(a["schlagId"], "schlag-a");
  EXPECT_EQ(a["schlagGroesseHa"], 3.25);
  // The source reads schlag_centroid for a stored position too, as here, and not just for one
  // taken from the outline.
  EXPECT_EQ(a["standort"], Json({{"latitude", 51.7837}, {"longitude", 11.5}, {"quelle", "schlag_centroid"}}));
  EXPECT_EQ(a["aufwandmenge"], Json({{"wert", 2.0}, {"einheit", "l/ha"}}));
  EXPECT_EQ(a["bvlRegisterUrl"],
            "https://psm-zulassung.bvl.bund.de/psm/jsp/SearchAction.do?zulassungsnummer=006234-00");
  // An optional value that is not set keeps its key and is written as null.
  EXPECT_TRUE(a["sorte"].is_null());
  EXPECT_TRUE(a["notizen"].is_null());

  // A second export of the same year differs only in its time.
  const auto again = b.dir / "psm2.json";
  b.app.answer_next_dialog(again);
  ASSERT_TRUE(b.call("export_psm_json", {{"jahr", year}}));
  auto second = Json::parse(testing::read_file(again));
  // The time is copied over so that the comparison covers the rest of the document.
  second["generatedAt"] = j["generatedAt"];
  EXPECT_EQ(second, j);
}

TEST_F(PsmExportServer, FieldWithoutStoredPositionIsPlacedAtTheCentroidOfItsOutline) {
  // A field drawn on the map has an outline and no stored position: its
  // measures are placed where the map places it. Only a field with neither
  // lacks a location.
  psm("m1", "2025-04-18");
  const std::string outline = testing::square_near_berlin(2.0);
  struct Case {
    const char* name;
    std::optional<double> lat, lon;
    std::optional<std::string> geometrie;
    std::optional<std::pair<double, double>> standort;  // empty: the map's point
    bool has_standort;
  };
  // Where standort is empty but has_standort is true, the expected point is read from the map
  // command. The last row has an outline as well, yet latitude 95 is not replaced by the outline's
  // point.
  const Case cases[] = {
      {"stored position wins", 51.7837, 11.5, outline, std::pair{51.7837, 11.5}, true},
      {"outline only", std::nullopt, std::nullopt, outline, std::nullopt, true},
      {"half a position counts as none", 51.7837, std::nullopt, outline, std::nullopt, true},
      {"neither", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
      {"a stored position out of range is kept and refused", 95.0, 11.5, outline, std::nullopt, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // One measure serves all the cases; just the field's position and outline change, with an
    // empty optional clearing the column.
    farm.sql("UPDATE schlag SET latitude = ?1, longitude = ?2, geometrie = ?3 WHERE id = 'schlag-a'",
             {c.lat, c.lon, c.geometrie});
    // The refusal comes before the save dialog, so no answer is queued here; one left over could
    // be taken by a later export.
    if (!c.has_standort) {
      EXPECT_EQ(b.err("export_psm_json", {{"jahr", year}}),
                "PSM-Export unvollständig: 1 Datensatz mit fehlenden Pflichtfeldern. "
                "Attribut Twin (Am Bach) — fehlt: standort")
          << c.name;
      continue;
    }
    // Each successful case writes its own file, so the result of an earlier case cannot pass for
    // this one.
    const auto target = b.dir / ("psm-" + std::to_string(n++) + ".json");
    b.answer_next_dialog(target);
    const auto answer = b.call("export_psm_json", {{"jahr", year}});
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    const auto standort = Json::parse(testing::read_file(target))["applications"][0]["standort"];
    const auto karte = b.ok("get_karte", {{"jahr", year}})["schlaege"][0];
    const double lat = c.standort ? c.standort->first : karte["latitude"].get<double>();
    const double lon = c.standort ? c.standort->second : karte["longitude"].get<double>();
    EXPECT_EQ(standort, Json({{"latitude", lat}, {"longitude", lon}, {"quelle", "schlag_centroid"}})) << c.name;
    // Comparing with the map alone would miss an error shared by both commands, so the latitude is
    // also held against the known centre of the outline, 52.0.
    EXPECT_NEAR(lat, c.standort ? 51.7837 : 52.0, 0.01) << c.name;
  }
}

TEST_F(PsmExportServer, TheTreatedAreaIsTheOneTheMeasureWasRecordedFor) {
  // A measure saved through its command records the field's 3.25 ha; the
  // field then grows to 5.25 ha. An older measure recorded for 1.5 ha keeps
  // its area; one without a recorded area (from before the column) is taken
  // as the field's current area.
  const SortedJson input = {{"schlagId", "schlag-a"},
                            {"jahr", year},
                            {"art", "PFLANZENSCHUTZ"},
                            {"datum", "2025-04-20"},
                            {"bezeichnung", "Attribut Twin"},
                            {"zulassungsnummer", "006234-00"},
                            {"bbchStadium", "31"},
                            {"mengeProHa", 2.0},
                            {"mengeEinheit", "l/ha"},
                            {"wirkstoff", "Fluroxypyr"},
                            {"indikation", "Unkräuter"},
                            {"wartezeitTage", 0},
                            {"anwender", "Hans Huber"}};
  // Saving comes before f4 is added, so the area recorded is 1.25 + 2.0 = 3.25 ha.
  b.ok("save_massnahme", {{"input", input}});
  psm("m-frueher", "2025-04-18");
  farm.sql("UPDATE massnahme SET flaeche_ha_bei_erfassung = 1.5 WHERE id = 'm-frueher'");
  // psm() writes to the table directly and does not fill the recorded area, which stands for the
  // older kind of row.
  psm("m-ohne", "2025-04-19");
  // Brings the field to 3.25 + 2.0 = 5.25 ha after all three measures are stored.
  farm.flaeche(Parzelle{.id = "f4", .ha = 2.0, .schlag_id = "schlag-a"});

  const auto json_target = b.dir / "flaeche.json";
  b.answer_next_dialog(json_target);
  ASSERT_TRUE(b.call("export_psm_json", {{"jahr", year}}));
  const auto ordered = Json::parse(testing::read_file(json_target))["applications"];
  struct Case {
    const char* datum;
    double behandelt;
  };
  // Listed by date, as the export orders them, so the measure saved first comes last.
  const Case cases[] = {{"2025-04-18", 1.5}, {"2025-04-19", 5.25}, {"2025-04-20", 3.25}};
  ASSERT_EQ(ordered.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& a = ordered[i];
    EXPECT_EQ(a["datum"], cases[i].datum);
    // The field's size is the current 5.25 ha in all three rows; only the treated area keeps the
    // value from the time of recording.
    EXPECT_EQ(a["schlagGroesseHa"], 5.25) << cases[i].datum;
    EXPECT_EQ(a["behandelteFlaecheHa"], cases[i].behandelt) << cases[i].datum;
    std::vector<std::string> keys;
    for (const auto& [k, v] : a.items()) keys.push_back(k);
    // Guards the fixed positions read below. The new key has to sit directly after the field size,
    // so the position is checked and not just its presence.
    ASSERT_GT(keys.size(), 6u);
    EXPECT_EQ(keys[4], "schlagGroesseHa");
    EXPECT_EQ(keys[5], "behandelteFlaecheHa");
  }

  // The CSV closes each line with the same treated area, in the same order.
  const auto csv_target = b.dir / "flaeche.csv";
  b.answer_next_dialog(csv_target);
  ASSERT_TRUE(b.call("export_psm_csv", {{"jahr", year}}));
  const auto csv = testing::read_file(csv_target);
  std::istringstream lines(csv);
  std::string header;
  // Takes the header off the stream, so the loop below sees data lines only.
  std::getline(lines, header);
  EXPECT_EQ(header,
            "datum,schlag,kultur,eppo_code,sorte,latitude,longitude,handelsname,zulassungsnummer,wirkstoff,"
            "aufwandmenge_wert,aufwandmenge_einheit,bbch_stadium,indikation,wartezeit_tage,anwender,notizen,"
            "behandelte_flaeche_ha");
  std::size_t row = 0;
  for (std::string line; std::getline(lines, line); ++row) {
    ASSERT_LT(row, std::size(cases)) << line;
    // 18 columns give 17 commas; this holds because none of the values used here contains a comma
    // itself.
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 17) << line;
    EXPECT_TRUE(line.starts_with(std::string(cases[row].datum) + ",")) << line;
    EXPECT_EQ(std::stod(line.substr(line.rfind(',') + 1)), cases[row].behandelt) << line;
  }
  // The loop stops at surplus lines but would accept missing ones, so the count is checked at the
  // end.
  EXPECT_EQ(row, std::size(cases));
}

TEST_F(PsmExportTest, IncompleteRowsRefuseTheExportBeforeAnyDialog) {
  psm("m1", "2025-04-18");
  farm.sql("UPDATE massnahme SET wirkstoff = NULL");
  farm.sql("UPDATE schlag SET latitude = 95");
  // Both commands share the check and its message. The location is named before the active
  // substance although it was spoiled second: the order is that of the check.
  for (const char* cmd : {"export_psm_csv", "export_psm_json"}) {
    EXPECT_EQ(b.err(cmd, {{"jahr", year}}),
              "PSM-Export unvollständig: 1 Datensatz mit fehlenden Pflichtfeldern. "
              "Attribut Twin (Am Bach) — fehlt: standort, wirkstoff");
  }
  EXPECT_TRUE(b.app.dialogs.empty());
  EXPECT_EQ(b.log_entries(), 0u) << "export failures reach the page only";
}

TEST_F(PsmExportTest, CancelWritesNothingAndAnEmptyYearGivesTheHeaderAlone) {
  // No answer is queued, so the dialog counts as cancelled; it was still shown once.
  EXPECT_EQ(b.err("export_psm_csv", {{"jahr", year}}), "Export abgebrochen.");
  EXPECT_EQ(b.app.dialogs.size(), 1u);

  const auto target = b.dir / "leer.csv";
  b.app.answer_next_dialog(target);
  ASSERT_TRUE(b.call("export_psm_csv", {{"jahr", year}}));
  const auto text = testing::read_file(target);
  // With no measures the header stands alone, without a line break after it.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.substr(0, 13), "datum,schlag,");
}

TEST_F(PsmExportTest, YearsOutsideTheRangeFallBackToTheCurrentYear) {
  struct Case {
    std::optional<int> jahr;
    int used;
  };
  // The limits themselves are accepted: 2000 and next year are used as given, while 1999 and the
  // year after next become the current year.
  const Case cases[] = {{std::nullopt, year}, {1999, year}, {year + 2, year}, {year + 1, year + 1}, {2000, 2000}};
  for (const auto& c : cases) {
    const auto target = b.dir / ("j.csv");
    b.app.answer_next_dialog(target);
    // Starts as an empty object, so a case without a year sends no jahr key at all.
    SortedJson args = SortedJson::object();
    if (c.jahr) args["jahr"] = *c.jahr;
    // No measures are stored, so the completeness check has nothing to refuse in any of these
    // years. The year used shows in the proposed file name.
    ASSERT_TRUE(b.call("export_psm_csv", args));
    EXPECT_EQ(b.app.dialogs.back().default_file_name, "psm-export-Hof-Mühle-GbR-" + std::to_string(c.used) + ".csv")
        << (c.jahr ? *c.jahr : 0);
  }
}

TEST_F(PsmExportTest, AFailedWriteLeavesTheExistingFileAndNoTemporaryFile) {
  const auto folder = b.dir / "ziel";
  std::filesystem::create_directories(folder / "belegt.csv");  // a folder where the file should go
  testing::write_file(folder / "alt.csv", "alter Inhalt");
  b.app.answer_next_dialog(folder / "belegt.csv");
  // A file cannot take the place of the folder belegt.csv, so the write fails after the target has
  // been chosen.
  const auto error = b.err("export_psm_csv", {{"jahr", year}});
  EXPECT_FALSE(error.empty());
  EXPECT_NE(error, "Export gespeichert.");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted first. A temporary file left
  // behind would be an extra name here.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"alt.csv", "belegt.csv"}));

  // Replacing a file swaps the whole content.
  b.app.answer_next_dialog(folder / "alt.csv");
  ASSERT_TRUE(b.call("export_psm_csv", {{"jahr", year}}));
  EXPECT_EQ(testing::read_file(folder / "alt.csv").substr(0, 6), "datum,");
}

}  // namespace
}  // namespace tessavon
