// The two field-shape import commands through the real command table: the
// preview's dialog and result, and the import's fields, name clashes,
// counts and its one transaction with a savepoint per shape; and through
// the command server, hostile and damaged archives.
#include <gtest/gtest.h>

#include <limits>

#include "app/command_tables.h"
#include "database/oplog.h"
#include "importexport/shape_import.h"
#include "importexport/shape_import_queries.h"
#include "importexport/teilflaechen_import.h"
#include "register/geometry.h"
#include "register/schlaege.h"
#include "support/land_test_support.h"
#include "support/server_process.h"
#include "support/shape_import_fixtures.h"

namespace tessavon::testing {
namespace {

ShapeRecord named(const std::string& flik, double offset = 0.0) {
  // No parcel number: the field is named by its FLIK; HNF makes it a main-use area.
  return ShapeRecord{SHPT_POLYGON,
                     {utm_rect(400000 + offset, 5800000, 100, 200)},
                     {std::nullopt, std::string("HNF"), flik, std::string("112"), std::string("2.0")}};
}

class ShapeImportBackend : public LandBackend {
 protected:
  // An archive with a Teilflächen set of these records, below the data directory.
  std::filesystem::path archive(const std::vector<ShapeRecord>& records, const std::string& name = "antrag.zip") {
    TempDir work;
    write_shape_set(work / "s", SHPT_POLYGON, teilflaechen_columns(), records);
    const auto path = data_dir() / name;
    testing::write_file(path, build_zip({{"Antrag/x_teilflaechen.shp", read_file(work / "s.shp"), 8},
                                         {"Antrag/x_teilflaechen.dbf", read_file(work / "s.dbf"), 8},
                                         {"Antrag/x_teilflaechen.shx", read_file(work / "s.shx"), 8}}));
    return path;
  }

  SortedJson run_import(const std::filesystem::path& path, int jahr = 2024) {
    return ok("import_schlag_shape", {{"path", path.string()}, {"jahr", jahr}});
  }

  std::int64_t fields_named(const std::string& name) {
    return value<std::int64_t>("SELECT COUNT(*) FROM schlag WHERE name = ?1", {name});
  }
};

TEST_F(ShapeImportBackend, PreviewAsksForAZipAndReturnsTheRowsWithoutStoring) {
  EXPECT_EQ(err("preview_schlag_shape_import"), "Auswahl abgebrochen.");
  ASSERT_EQ(app().dialogs.size(), 1u);
  ASSERT_EQ(app().dialogs[0].filters.size(), 1u);
  EXPECT_EQ(app().dialogs[0].filters[0].name, "ZIP");
  EXPECT_EQ(app().dialogs[0].filters[0].extensions, std::vector<std::string>{"zip"});

  const auto before = value<std::int64_t>("SELECT COUNT(*) FROM schlag");
  const auto path =
      archive({teilflaeche("1.01", "112", "2.0"), teilflaeche("1.02", "112", "2.0", 500)}, "Antrag ö.zip");
  app().answer_next_dialog(path);
  const auto preview = ok("preview_schlag_shape_import");
  EXPECT_EQ(preview["pfad"], path.string());
  ASSERT_EQ(preview["rows"].size(), 2u);
  EXPECT_EQ(preview["rows"][0]["name"], "GP 1.01");
  EXPECT_EQ(preview["rows"][0]["kultur"], "Winterweizen");
  EXPECT_EQ(preview["rows"][1]["gueltig"], false);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM schlag"), before);

  write_file("kaputt.zip", "kein Archiv");
  app().answer_next_dialog(data_dir() / "kaputt.zip");
  EXPECT_EQ(err("preview_schlag_shape_import"), "Ungültige ZIP-Datei oder beschädigtes Archiv.");
}

// A Mac that packs an archive again adds an AppleDouble companion "._{name}"
// of every file, in a folder "__MACOSX/" or beside the file; coming after the
// set, the companion of the .shp would otherwise be read as the shape.
TEST_F(ShapeImportBackend, AnArchivePackedOnAMacReadsTheSetAndPassesOverTheFindersCompanions) {
  TempDir work;
  write_shape_set(work / "s", SHPT_POLYGON, teilflaechen_columns(),
                  {teilflaeche("1.01", "112", "2.0"), teilflaeche("2.01", "112", "2.0", 500)});
  // The head of an AppleDouble file (magic, version, "Mac OS X" filler), then attributes.
  const std::string apple_double =
      std::string("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        \x00\x02", 26) + std::string(4070, '\x01');
  struct Case {
    std::string name;
    std::string companion_folder;  // where the "._" files lie
  };
  const Case cases[] = {
      {"sequestered", "__MACOSX/Antrag/"},
      {"beside the files", "Antrag/"},
      {"in a nested Mac folder", "Antrag/__MACOSX/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* ext : {".shp", ".dbf", ".shx"}) {
      files.push_back({std::string("Antrag/x_teilflaechen") + ext, read_file(work / (std::string("s") + ext))});
    }
    for (const char* ext : {".shp", ".dbf", ".shx"}) {
      files.push_back({c.companion_folder + "._x_teilflaechen" + ext, apple_double});
    }
    files.push_back({c.companion_folder + "._Flaechenuebersicht.xlsx", apple_double});
    const auto path = data_dir() / "vom-mac.zip";
    python_zip(path, files, "ZIP_DEFLATED");
    app().answer_next_dialog(path);
    const auto preview = ok("preview_schlag_shape_import");
    ASSERT_EQ(preview["rows"].size(), 2u) << write_json(preview);
    EXPECT_EQ(preview["rows"][0]["name"], "GP 1.01");
    EXPECT_EQ(preview["rows"][1]["name"], "GP 2.01");
    EXPECT_EQ(preview["rows"][1]["gueltig"], true);
  }
  EXPECT_EQ(run_import(data_dir() / "vom-mac.zip")["created"], 2);
  EXPECT_EQ(fields_named("GP 1.01"), 1);
  // Only a Mac's companion of a shape file is no shape set at all.
  python_zip(data_dir() / "nur-begleiter.zip",
             {{"__MACOSX/._x_teilflaechen.shp", apple_double}, {"._x_teilflaechen.dbf", apple_double}}, "ZIP_STORED");
  app().answer_next_dialog(data_dir() / "nur-begleiter.zip");
  EXPECT_EQ(err("preview_schlag_shape_import"), "Keine Teilflächen-Shape-Datei (*_teilflaechen.shp) im ZIP gefunden.");
}

TEST_F(ShapeImportBackend, ResultRecordsKeepTheirKeyOrder) {
  const auto path = archive({teilflaeche("1.01", "112", "2.0")});
  app().answer_next_dialog(path);
  auto preview = invoke("preview_schlag_shape_import");
  ASSERT_TRUE(preview);
  const Json parsed = Json::parse(*preview);
  std::vector<std::string> keys;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"pfad", "rows"}));
  keys.clear();
  for (auto it = parsed["rows"][0].begin(); it != parsed["rows"][0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"zeile", "name", "nummer", "flik", "ncRoh", "kultur", "groesseHa",
                                            "geoFlaecheHa", "geometrie", "warnungen", "fehler", "gueltig"}));
  importexport::ShapeImportResult result;
  result.created = 1;
  result.skipped = 2;
  result.errors.push_back({3, "Feld \"A\"", "Geometrie fehlt."});
  EXPECT_EQ(record_text(result),
            R"({"created":1,"skipped":2,"errors":[{"zeile":3,"name":"Feld \"A\"","grund":"Geometrie fehlt."}]})");
}

TEST_F(ShapeImportBackend, ImportCreatesFieldsWithOutlinePositionAndFlik) {
  const auto path =
      archive({teilflaeche("1.01", "112", "2.0"), teilflaeche("1.02", "112", "2.0", 500), named("DEBBLI0555", 1000)});
  const auto result = run_import(path);
  EXPECT_EQ(result, SortedJson::parse(R"({"created":2,"skipped":1,"errors":[]})"));
  const auto id = value<std::string>("SELECT id FROM schlag WHERE name = 'GP 1.01'");
  const auto field = ok("get_schlag", {{"schlagId", id}});
  EXPECT_EQ(field["notizen"], "FLIK: DEBBLI01.01");
  EXPECT_EQ(field["groesseHa"], 0.0);
  auto outline = tessavon::registry::parse_single_polygon(field["geometrie"].get<std::string>());
  ASSERT_TRUE(outline);
  const auto centre = tessavon::registry::polygon_centroid(*outline);
  EXPECT_NEAR(field["longitude"].get<double>(), centre->x, 1e-4);
  EXPECT_NEAR(field["latitude"].get<double>(), centre->y, 1e-4);
  EXPECT_EQ(field["gloezRelevant"], false);
  EXPECT_EQ(ok("get_schlag",
               {{"schlagId", value<std::string>("SELECT id FROM schlag WHERE name = 'DEBBLI0555'")}})["notizen"],
            "FLIK: DEBBLI0555");
}

TEST_F(ShapeImportBackend, NamesClashByTheirKeyWithFieldsAndEarlierRows) {
  ok("save_schlag", {{"input", {{"name", "ölberg"}}}});
  const auto path = archive(
      {named("Ölberg"), named("ÖLBERG", 300), named("Feld 1", 600), named("feld 1", 900), named("Neu \"Süd\"", 1200)});
  const auto result = run_import(path);
  EXPECT_EQ(result["created"], 2);
  EXPECT_EQ(result["skipped"], 0);
  EXPECT_EQ(result["errors"], SortedJson::parse(R"([
    {"zeile":1,"name":"Ölberg","grund":"Schlag \"Ölberg\" existiert bereits — übersprungen."},
    {"zeile":2,"name":"ÖLBERG","grund":"Schlag \"ÖLBERG\" existiert bereits — übersprungen."},
    {"zeile":4,"name":"feld 1","grund":"Schlag \"feld 1\" existiert bereits — übersprungen."}])"));
  EXPECT_EQ(fields_named("Feld 1"), 1);
  EXPECT_EQ(fields_named("Neu \"Süd\""), 1);
  // The same archive again: every row clashes now, nothing is added.
  const auto again = run_import(path);
  EXPECT_EQ(again["created"], 0);
  EXPECT_EQ(again["errors"].size(), 5u);
}

TEST_F(ShapeImportBackend, TheImportStoresWhatTheFieldSaveStoresForTheSameRow) {
  // The import hands the reader's polygon on instead of reading the outline
  // text again: every stored byte must still be what the general field save
  // makes of the row's text and the centroid of that text's polygon.
  ShapeRecord holed = teilflaeche("2.01", "141", "0.5", 300);
  holed.rings.push_back(testing::reversed(utm_rect(400310, 5800010, 20, 30)));
  const auto path = archive({teilflaeche("1.01", "112", "2.0"), holed, named("DEBBLI0555", 1000)});
  const std::string stored_sql =
      "SELECT name, notizen, latitude, longitude, geometrie, gewaesserrandstreifen_relevant, gloez_relevant, "
      "schutzhinweis FROM schlag WHERE name IN ('GP 1.01', 'GP 2.01', 'DEBBLI0555') ORDER BY name";
  const auto stored = [&] {
    std::vector<std::string> out;
    auto r = with_db([&](db::Connection& conn) {
      return conn.query_each(stored_sql, {}, [&](const db::Row& row) -> Result<void> {
        std::string line;
        for (int i = 0; i < row.column_count(); ++i) {
          if (row.column_type(i) == SQLITE_FLOAT) {
            line += format_real(*row.get<double>(i));
          } else if (row.column_type(i) != SQLITE_NULL) {
            line += row.text_view(i);
          }
          line += '|';
        }
        out.push_back(std::move(line));
        return {};
      });
    });
    EXPECT_TRUE(r) << r.error();
    return out;
  };
  ASSERT_EQ(run_import(path)["created"], 3);
  const auto imported = stored();
  ASSERT_EQ(imported.size(), 3u);

  exec("DELETE FROM schlag WHERE name IN ('GP 1.01', 'GP 2.01', 'DEBBLI0555')");
  auto rows = importexport::read_teilflaechen_import(path, data_dir());
  ASSERT_TRUE(rows) << rows.error();
  const std::string farm = active_farm();
  with_db([&](db::Connection& conn) {
    for (const auto& row : *rows) {
      registry::SaveSchlagInput input;
      input.name = row.name;
      if (row.flik) input.notizen = "FLIK: " + *row.flik;
      input.geometrie = row.geometrie;
      auto polygon = tessavon::registry::parse_single_polygon(*row.geometrie);
      ASSERT_TRUE(polygon) << polygon.error();
      const auto centre = tessavon::registry::polygon_centroid(*polygon);
      input.longitude = centre->x;
      input.latitude = centre->y;
      auto saved = registry::db_save_schlag(conn, farm, input);
      ASSERT_TRUE(saved) << saved.error();
    }
  });
  EXPECT_EQ(stored(), imported);
}

TEST_F(ShapeImportBackend, RowsThatCannotBeStoredLeaveTheOthersImported) {
  using importexport::ShapeImportRow;
  const auto valid = [](std::uint64_t zeile, const std::string& name, std::optional<std::string> geometrie) {
    ShapeImportRow row;
    row.zeile = zeile;
    row.name = name;
    row.geometrie = std::move(geometrie);
    row.gueltig = true;
    return row;
  };
  const std::string square = R"({"type":"Polygon","coordinates":[[[13,52],[13,52.1],[13.1,52.1],[13,52]]]})";
  ShapeImportRow skipped = valid(1, "GP 1.02", square);
  skipped.fehler = "Nur Hauptnutzungsflächen (.01) werden importiert — LE/NBF/Streifen übersprungen.";
  skipped.gueltig = false;
  const std::vector<ShapeImportRow> rows = {
      skipped,
      valid(2, "Ohne Umriss", std::nullopt),
      valid(3, "Zwei Teile", R"({"type":"MultiPolygon","coordinates":[]})"),
      valid(4, "   ", square),
      valid(5, "Gut", square),
  };
  const std::string farm = active_farm();
  const auto result =
      with_db([&](db::Connection& conn) { return importexport::import_shape_rows(conn, farm, rows, 2024); });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->created, 1u);
  EXPECT_EQ(result->skipped, 1u);
  ASSERT_EQ(result->errors.size(), 3u);
  EXPECT_EQ(result->errors[0].grund, "Geometrie fehlt.");
  EXPECT_EQ(result->errors[1].grund, "Es wird ein Polygon erwartet, gefunden: MultiPolygon.");
  EXPECT_EQ(result->errors[2].grund, "Name fehlt");
  EXPECT_EQ(result->errors[2].zeile, 4u);
  EXPECT_EQ(fields_named("Gut"), 1);
  EXPECT_EQ(fields_named("Zwei Teile"), 0);
}

TEST_F(ShapeImportBackend, ARowWhoseChecksFailWithItsOutlineReadIsRefusedAtItsPlaceWithNothingLeftOfIt) {
  // Rows as the reader hands them over, with their polygons: their checks
  // are worked out before anything is written, and a failing one must still
  // come back at its own row, with no field, year row or log entry of it,
  // whether it names a crop or not, and the rows around it stored.
  const auto path = archive({teilflaeche("1.01", "112", "2.0"), teilflaeche("2.01", "141", "2.0", 300),
                             teilflaeche("3.01", "", "2.0", 600), teilflaeche("4.01", "112", "2.0", 900)});
  auto rows = importexport::read_teilflaechen_import(path, data_dir());
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 4u);
  for (const auto& row : *rows) ASSERT_TRUE(row.outline && row.centroid) << row.zeile;
  (*rows)[1].name = "   ";  // with a crop
  (*rows)[2].name = "\t";   // without one
  const auto logged = value<std::int64_t>("SELECT COUNT(*) FROM oplog");
  const auto years = value<std::int64_t>("SELECT COUNT(*) FROM schlag_jahr");
  const std::string farm = active_farm();
  const auto result =
      with_db([&](db::Connection& conn) { return importexport::import_shape_rows(conn, farm, *rows, 2024); });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->created, 2u);
  ASSERT_EQ(result->errors.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(result->errors[i].zeile, i + 2);
    EXPECT_EQ(result->errors[i].grund, "Name fehlt");
  }
  EXPECT_EQ(fields_named("GP 1.01"), 1);
  EXPECT_EQ(fields_named("GP 4.01"), 1);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM schlag_jahr"), years + 2);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM oplog"), logged + 4);
}

TEST_F(ShapeImportBackend, EachFieldGetsItsCropYearInTheSameSavepoint) {
  // 1.01 and 2.01 name crops, 3.01 a code without one.
  const auto path = archive({teilflaeche("1.01", "112", "2.0"), teilflaeche("2.01", "141", "2.0", 300),
                             teilflaeche("3.01", "999", "2.0", 600)});
  const auto oplog_before = value<std::int64_t>("SELECT COUNT(*) FROM oplog WHERE entity_type = 'schlag_jahr'");
  EXPECT_EQ(run_import(path, 2023), SortedJson::parse(R"({"created":3,"skipped":0,"errors":[]})"));
  EXPECT_EQ(value<std::string>("SELECT j.kultur FROM schlag_jahr j JOIN schlag s ON s.id = j.schlag_id "
                               "WHERE s.name = 'GP 1.01' AND j.jahr = 2023"),
            "Winterweizen");
  EXPECT_EQ(value<std::string>("SELECT j.kultur FROM schlag_jahr j JOIN schlag s ON s.id = j.schlag_id "
                               "WHERE s.name = 'GP 2.01' AND j.jahr = 2023"),
            "Mais");
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM schlag_jahr j JOIN schlag s ON s.id = j.schlag_id "
                                "WHERE s.name = 'GP 3.01'"),
            0);
  // The year rows are logged for the other installations; the fields are not.
  EXPECT_GE(value<std::int64_t>("SELECT COUNT(*) FROM oplog WHERE entity_type = 'schlag_jahr'"), oplog_before + 2);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM oplog WHERE entity_type = 'schlag'"), 0);
  const auto list = ok("list_schlaege", {{"jahr", 2023}});
  bool found = false;
  for (const auto& item : list) found |= item["name"] == "GP 2.01" && item["kultur"] == "Mais";
  EXPECT_TRUE(found);
}

TEST_F(ShapeImportBackend, EachCropYearIsLoggedAsTheRowReadBackAndTheClockStoredIsTheLastEntrys) {
  // The import writes its log entries from the values it has just stored
  // instead of reading each row back: they must be the bare year row and
  // then the row with its crop, byte for byte as a read-back gives them,
  // with one clock that only moves forward and is stored at its last value.
  const auto path = archive({teilflaeche("1.01", "112", "2.0"), teilflaeche("2.01", "141", "2.0", 300),
                             teilflaeche("3.01", "999", "2.0", 600), teilflaeche("4.01", "112", "2.0", 900)});
  ASSERT_EQ(run_import(path, 2023)["created"], 4);
  with_db([&](db::Connection& conn) {
    struct Entry {
      std::string entity_id, payload, device_id, hlc;
    };
    std::vector<Entry> entries;
    auto listed = conn.query_each(
        "SELECT entity_id, payload, device_id, hlc, op FROM oplog WHERE entity_type = 'schlag_jahr' ORDER BY rowid", {},
        [&](const db::Row& row) -> Result<void> {
          EXPECT_EQ(row.text_view(4), "UPSERT");
          entries.push_back(Entry{std::string(row.text_view(0)), std::string(row.text_view(1)),
                                  std::string(row.text_view(2)), std::string(row.text_view(3))});
          return {};
        });
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(entries.size(), 6u);  // 3.01 names no crop and gets no year row
    auto device = db::load_device_id(conn);
    ASSERT_TRUE(device) << device.error();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].device_id, *device);
      if (i > 0) {
        EXPECT_LT(entries[i - 1].hlc, entries[i].hlc);
      }
      if (i % 2 == 1) continue;
      ASSERT_EQ(entries[i + 1].entity_id, entries[i].entity_id);
      auto stored = conn.query_row("SELECT * FROM schlag_jahr WHERE id = ?1", {entries[i].entity_id},
                                   [](const db::Row& row) -> Result<SortedJson> { return db::row_to_json(row); });
      ASSERT_TRUE(stored) << stored.error();
      EXPECT_EQ(entries[i + 1].payload, write_json(*stored));
      SortedJson bare = *stored;
      bare["kultur"] = nullptr;
      bare["updated_at"] = bare["created_at"];
      EXPECT_EQ(entries[i].payload, write_json(bare));
    }
    auto clock = db::get_sync_meta(conn, "last_hlc");
    ASSERT_TRUE(clock && *clock);
    EXPECT_EQ(**clock, entries.back().hlc);
  });
}

TEST_F(ShapeImportBackend, AClosedYearRefusesTheFieldsWithACropAndKeepsTheOthers) {
  ok("set_erntejahr_geschlossen", {{"jahr", 2022}, {"geschlossen", true}});
  const auto before = value<std::int64_t>("SELECT COUNT(*) FROM schlag");
  const auto logged = value<std::int64_t>("SELECT COUNT(*) FROM oplog");
  const auto path = archive(
      {teilflaeche("1.01", "112", "2.0"), teilflaeche("2.01", "", "2.0", 300), teilflaeche("3.01", "141", "2.0", 600)});
  const auto result = run_import(path, 2022);
  EXPECT_EQ(result["created"], 1);
  EXPECT_EQ(result["errors"], SortedJson::parse(R"([
    {"zeile":1,"name":"GP 1.01","grund":"Erntejahr 2022 ist abgeschlossen — Änderungen sind nicht möglich."},
    {"zeile":3,"name":"GP 3.01","grund":"Erntejahr 2022 ist abgeschlossen — Änderungen sind nicht möglich."}])"));
  // The refused fields are gone with their savepoints; the one without a crop stays.
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM schlag"), before + 1);
  EXPECT_EQ(fields_named("GP 2.01"), 1);
  EXPECT_EQ(fields_named("GP 1.01"), 0);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM oplog"), logged);
  // A failed row adds no name key: the same archive in an open year creates them.
  EXPECT_EQ(run_import(path, 2023)["created"], 2);
}

TEST_F(ShapeImportBackend, ARefusedRowAmongHundredsIsTakenBackAloneWithNoNameOrLogLeftOfIt) {
  // Rows are written in runs under one savepoint, and a row refused after
  // it has written sends its run back and through once more row by row:
  // the rows before it in that run, a name clash inside it, and the runs
  // around it must come out as with one savepoint per row.
  ok("set_erntejahr_geschlossen", {{"jahr", 2022}, {"geschlossen", true}});
  const auto before = value<std::int64_t>("SELECT COUNT(*) FROM schlag");
  const auto logged = value<std::int64_t>("SELECT COUNT(*) FROM oplog");
  std::vector<ShapeRecord> records;
  for (int i = 1; i <= 300; ++i) {
    // Row 151 repeats row 150's number; rows 160 and 280 name a crop of the closed year.
    const std::string nummer = std::to_string(i == 151 ? 150 : i) + ".01";
    records.push_back(teilflaeche(nummer, i == 160 || i == 280 ? "112" : "", "2.0", 300.0 * i));
  }
  const auto result = run_import(archive(records), 2022);
  EXPECT_EQ(result["created"], 297);
  EXPECT_EQ(result["errors"], SortedJson::parse(R"([
    {"zeile":151,"name":"GP 150.01","grund":"Schlag \"GP 150.01\" existiert bereits — übersprungen."},
    {"zeile":160,"name":"GP 160.01","grund":"Erntejahr 2022 ist abgeschlossen — Änderungen sind nicht möglich."},
    {"zeile":280,"name":"GP 280.01","grund":"Erntejahr 2022 ist abgeschlossen — Änderungen sind nicht möglich."}])"));
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM schlag"), before + 297);
  EXPECT_EQ(fields_named("GP 150.01"), 1);
  EXPECT_EQ(fields_named("GP 159.01"), 1);
  EXPECT_EQ(fields_named("GP 160.01"), 0);
  EXPECT_EQ(fields_named("GP 300.01"), 1);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM oplog"), logged);
}

TEST_F(ShapeImportBackend, ImportFailuresComeBackUnloggedAndStoreNothing) {
  const auto before = value<std::int64_t>("SELECT COUNT(*) FROM schlag");
  EXPECT_EQ(err("import_schlag_shape", {{"path", (data_dir() / "fehlt.zip").string()}, {"jahr", 2024}}),
            "ZIP-Datei konnte nicht gelesen werden.");
  EXPECT_EQ(
      err("import_schlag_shape", {{"path", "x.zip"}}),
      "invalid args `jahr` for command `import_schlag_shape`: command import_schlag_shape missing required key jahr");
  // A row set whose every row is skipped creates nothing and reports nothing.
  const auto result = run_import(archive({teilflaeche("1.02", "112", "2.0"), teilflaeche("2.03", "112", "2.0", 500)}));
  EXPECT_EQ(result, SortedJson::parse(R"({"created":0,"skipped":2,"errors":[]})"));
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM schlag"), before);
  EXPECT_EQ(log_entries(), 0u);
}

TEST_F(ShapeImportBackend, ARecordThatCannotBeReadAfterStoredRowsImportsNothing) {
  // The rows are stored while later ones are still being read: a record that
  // cannot be read, wherever it lies, still leaves the farm as it was. The
  // set is large enough for the reader's worker threads; the damaged record
  // comes early, late, and last.
  for (const std::size_t damaged : {std::size_t{3}, std::size_t{250}, std::size_t{300}}) {
    std::vector<ShapeRecord> records;
    for (std::size_t i = 1; i <= 300; ++i) {
      records.push_back(
          teilflaeche(std::to_string(i) + ".01", "112", i == damaged ? "12,5" : "2.0", 300.0 * static_cast<double>(i)));
    }
    const auto before = value<std::int64_t>("SELECT COUNT(*) FROM schlag");
    const auto years = value<std::int64_t>("SELECT COUNT(*) FROM schlag_jahr");
    const auto logged = log_entries();
    EXPECT_EQ(err("import_schlag_shape", {{"path", archive(records).string()}, {"jahr", 2024}}),
              "Shape-Datensatz " + std::to_string(damaged) +
                  " konnte nicht gelesen werden: Spalte „GEM_FL“ enthält keine gültige Zahl („12,5“).")
        << damaged;
    EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM schlag"), before) << damaged;
    EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM schlag_jahr"), years) << damaged;
    EXPECT_EQ(log_entries(), logged) << damaged;
  }
  // The same set undamaged imports whole.
  std::vector<ShapeRecord> records;
  for (std::size_t i = 1; i <= 300; ++i) {
    records.push_back(teilflaeche(std::to_string(i) + ".01", "112", "2.0", 300.0 * static_cast<double>(i)));
  }
  EXPECT_EQ(run_import(archive(records)), SortedJson::parse(R"({"created":300,"skipped":0,"errors":[]})"));
}

// The shape import as the window calls it, through the command server: an
// archive of parcel 1.01 (with its own code and area) and 2.01 (without),
// beside what a case adds.
class ShapeImportServer : public ::testing::Test {
 protected:
  ShapeImportServer() : server_(dir_ / "data") {
    write_shape_set(dir_ / "set", SHPT_POLYGON, teilflaechen_columns(),
                    {teilflaeche("1.01", "112", "2.0"), teilflaeche("2.01", "", std::nullopt, 500)});
  }

  std::vector<ZipSpec> set_entries(const std::string& base = "Antrag/x_teilflaechen") const {
    return {{base + ".shp", read_file(dir_ / "set.shp"), 8},
            {base + ".dbf", read_file(dir_ / "set.dbf"), 8},
            {base + ".shx", read_file(dir_ / "set.shx"), 8}};
  }

  std::filesystem::path write_archive(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    testing::write_file(path, bytes);
    return path;
  }

  ServerProcess::Reply preview(const std::filesystem::path& path) {
    server_.answer_next_dialog(path);
    return server_.post("/invoke/preview_schlag_shape_import");
  }
  ServerProcess::Reply import(const std::filesystem::path& path) {
    return server_.post("/invoke/import_schlag_shape", write_json(SortedJson{{"path", path.string()}, {"jahr", 2024}}));
  }
  SortedJson fields() { return SortedJson::parse(server_.post("/invoke/list_schlaege", R"({"jahr":2024})").body); }

  // The archive previews its two rows and imports them; the imported fields
  // are removed again. The crop the import gave GP 2.01 (null: none).
  SortedJson preview_and_import(const std::filesystem::path& path, SortedJson& preview_row) {
    const auto previewed = preview(path);
    EXPECT_EQ(previewed.status, 200) << previewed.body;
    if (previewed.status != 200) return nullptr;
    const auto rows = SortedJson::parse(previewed.body)["rows"];
    EXPECT_EQ(rows.size(), 2u);
    if (rows.size() != 2) return nullptr;
    preview_row = rows[1];
    const auto imported = import(path);
    EXPECT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(SortedJson::parse(imported.body)["created"], 2) << imported.body;
    SortedJson crop = nullptr;
    for (const auto& field : fields()) {
      if (field["name"] != "GP 1.01" && field["name"] != "GP 2.01") continue;
      if (field["name"] == "GP 2.01") crop = field["kultur"];
      EXPECT_EQ(server_.post("/invoke/delete_schlag", write_json(SortedJson{{"schlagId", field["id"]}})).status, 200);
    }
    return crop;
  }

  TempDir dir_;
  ServerProcess server_;
};

// A workbook is taken only within what one may claim: past a bound it is
// passed over like a damaged one, and the set imports without its values.
TEST_F(ShapeImportServer, AWorkbookPastItsBoundsIsPassedOverAndTheSetStillImports) {
  ASSERT_GT(server_.port_, 0) << server_.first_line_;
  struct Case {
    std::string label;
    std::string workbook;
    bool fills_in;
  };
  // Shared strings holding 16 MiB of text in all (Nr., NC, Fläche, 2.01 and
  // 121 are 19 bytes of it), the bound, and one byte more.
  const importexport::WorkbookLimits bounds;
  const auto strings_of = [&](std::uint64_t bytes) {
    return workbook_with_shared_strings(1, "<si><t>" + std::string(bytes - 19, 'x') + "</t></si>");
  };
  const std::vector<Case> cases = {
      {"within its bounds", workbook_with_shared_strings(10), true},
      {"shared strings of exactly as much text as one may hold", strings_of(bounds.text_bytes), true},
      {"10,000,000 empty shared strings", workbook_with_shared_strings(10'000'000), false},
      {"6,000,000 number cells", workbook_with_cells(6'000'000), false},
      {"shared strings of one byte more text than one may hold", strings_of(bounds.text_bytes + 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto entries = set_entries();
    entries.push_back({"Antrag/Flaechenuebersicht.xlsx", c.workbook, 8});
    const auto path = write_archive("antrag.zip", build_zip(entries));
    EXPECT_LT(std::filesystem::file_size(path), 40'000u);
    SortedJson row;
    const SortedJson crop = preview_and_import(path, row);
    EXPECT_EQ(row["name"], "GP 2.01");
    if (c.fills_in) {
      EXPECT_EQ(row["ncRoh"], "121");
      EXPECT_EQ(row["groesseHa"], 2.1);
      EXPECT_EQ(crop, "Wintergerste");
    } else {
      EXPECT_EQ(row["ncRoh"], nullptr);
      EXPECT_EQ(row["groesseHa"], nullptr);
      EXPECT_EQ(crop, nullptr);
    }
  }
}

// A workbook is read in the encoding its parts declare: the names of UTF-8,
// ISO-8859-1 and ASCII expat does not know, and single-byte code pages. The
// area's header holds an ä, and the code a character that tells the code
// pages apart (0x80 is the euro sign in windows-1252, 0xA4 the euro sign in
// ISO-8859-15 and the currency sign in ISO-8859-1).
TEST_F(ShapeImportServer, AWorkbookInAnyCommonEncodingFillsIn) {
  ASSERT_GT(server_.port_, 0) << server_.first_line_;
  struct Case {
    std::string encoding;
    std::string flaeche;  // the header "Fläche" in that encoding
    std::string code;     // the code's bytes
    std::string shown;    // the code as the preview shows it
  };
  const std::string latin_flaeche =
      "Fl\xE4"
      "che";
  const std::vector<Case> cases = {
      {"windows-1252", latin_flaeche, "121\x80", "121€"},
      {"cp1252", latin_flaeche, "121\x80", "121€"},
      {"ISO-8859-15", latin_flaeche, "121\xA4", "121€"},
      {"latin1", latin_flaeche, "121\xA4", "121¤"},
      {"ASCII", "Flaeche", "121", "121"},
      {"utf8", "Fläche", "121€", "121€"},
      {"UTF-8", "Fläche", "121", "121"},
  };
  const auto cell = [](const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::string sheet = sheet_xml({
        "<row r=\"1\">" + cell("A1", "Nr.") + cell("B1", "NC") + cell("C1", c.flaeche) + "</row>",
        "<row r=\"2\">" + cell("A2", "2.01") + cell("B2", c.code) + "<c r=\"C2\"><v>2.1</v></c></row>",
    });
    auto entries = set_entries();
    entries.push_back(
        {"Antrag/Flaechenuebersicht.xlsx", testing::make_workbook_declaring(c.encoding, {{"HNF", sheet}}), 8});
    const auto previewed = preview(write_archive("antrag.zip", build_zip(entries)));
    ASSERT_EQ(previewed.status, 200) << previewed.body;
    const auto rows = SortedJson::parse(previewed.body)["rows"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["name"], "GP 2.01");
    EXPECT_EQ(rows[1]["ncRoh"], c.shown);
    EXPECT_EQ(rows[1]["groesseHa"], 2.1);
  }
}

// Each refusal names what was wrong: the limit that was hit, or the entry,
// whose control and format characters show as "?". Nothing is stored.
TEST_F(ShapeImportServer, RefusalsNameTheLimitThatWasHitAndShowNoControlCharacters) {
  ASSERT_GT(server_.port_, 0) << server_.first_line_;
  const std::string unreadable = "ZIP-Eintrag konnte nicht gelesen werden: ";
  struct Case {
    std::string label;
    std::vector<ZipSpec> entries;
    std::string refusal;
  };
  std::vector<ZipSpec> many = set_entries();
  for (int i = 0; i < 10'000; ++i)
    many.push_back({"teilflaechen_" + std::to_string(i) + ".bin", std::string(100, 'x')});
  const auto with = [&](ZipSpec extra) {
    auto entries = set_entries();
    entries.push_back(std::move(extra));
    return entries;
  };
  ZipSpec encrypted{std::string("Doku/liesmich\0.txt", 18), "geheim"};
  encrypted.flags = 0x0001;
  ZipSpec c1_and_delete{
      "Doku/n\xc2\x85"
      "chste\x7f.txt",
      "geheim"};
  c1_and_delete.flags = 0x0801;
  ZipSpec reordering{
      "Doku/rechnung\xe2\x80\xae"
      "fdp.exe\xe2\x80\x8b",
      "geheim"};
  reordering.flags = 0x0801;
  auto bad_checksum = set_entries("Antrag/a\r\n_teilflaechen");
  bad_checksum[1].crc = testing::crc_of(bad_checksum[1].data) ^ 1;
  const std::vector<Case> cases = {
      {"10,000 entries of 100 bytes", many, "Das ZIP-Archiv enthält zu viele Einträge der Shape-Datei (höchstens 64)."},
      {"NUL in an encrypted entry's name", with(encrypted), unreadable + "„Doku/liesmich?.txt“ ist verschlüsselt."},
      {"escape sequences in an entry of an unknown method", with({"\x1b[2J\x1b[31mdaten.bin", "x", 98}),
       unreadable + "„?[2J?[31mdaten.bin“ ist mit einem nicht unterstützten Verfahren gepackt (Methode 98)."},
      {"a C1 control and DEL in a UTF-8 name", with(c1_and_delete),
       unreadable + "„Doku/n?chste?.txt“ ist verschlüsselt."},
      {"a right-to-left override and a zero-width space in a UTF-8 name", with(reordering),
       unreadable + "„Doku/rechnung?fdp.exe?“ ist verschlüsselt."},
      {"a line break in a shape file's name, its checksum wrong", bad_checksum,
       "„Antrag/a??_teilflaechen.dbf“: Prüfsumme (CRC-32) stimmt nicht — die ZIP-Datei ist beschädigt."},
  };
  const std::size_t before = fields().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = write_archive("abgelehnt.zip", build_zip(c.entries));
    const auto previewed = preview(path);
    EXPECT_EQ(previewed.status, 400);
    EXPECT_EQ(previewed.body, c.refusal);
    const auto imported = import(path);
    EXPECT_EQ(imported.status, 400);
    EXPECT_EQ(imported.body, c.refusal);
  }
  EXPECT_EQ(fields().size(), before);
}

// The bytes before the end record hold a ZIP64 locator only when the end
// record says so: elsewhere they may be the end of a name. A count at its
// largest value without ZIP64 records is the count.
TEST_F(ShapeImportServer, ArchivesWhoseEndOnlyLooksLikeZip64AndZip64ArchivesAreRead) {
  ASSERT_GT(server_.port_, 0) << server_.first_line_;
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : set_entries()) files.push_back({e.name, e.data});
  files.push_back({std::string("Antrag/liesmich-PK\x06\x07") + "0123456789abcdef", "Hinweise"});
  const auto look_alike = dir_ / "zip64-magie-im-namen.zip";
  python_zip(look_alike, files, "ZIP_DEFLATED");
  const auto zip64 = write_archive("zip64.zip", testing::with_zip64_end(build_zip(set_entries())));
  // Exactly 65,535 entries, as many as the end record can count without
  // ZIP64 records: the count stands at its largest value.
  auto entries = set_entries();
  while (entries.size() < 0xFFFF) entries.push_back({"Doku/" + std::to_string(entries.size()) + ".txt", "x"});
  const auto most = write_archive("65535.zip", build_zip(entries));
  for (const auto& path : {look_alike, zip64, most}) {
    SCOPED_TRACE(path.filename().string());
    SortedJson row;
    preview_and_import(path, row);
    EXPECT_EQ(row["name"], "GP 2.01");
  }
}

// The preview's answer is written straight into one buffer; its bytes are
// those of the records' JSON form, escapes, nulls and all.
TEST(ShapeImportPreviewText, TheAnswerIsThePreviewsJsonByteForByte) {
  importexport::ShapeImportRow full;
  full.zeile = 7;
  full.name = "GP 7.01";
  full.nummer = "7.01";
  full.flik = "DEBBLI0123";
  full.nc_roh = "112";
  full.kultur = "Winterweizen";
  full.groesse_ha = 2.0;
  full.geo_flaeche_ha = 2.123456789;
  full.geometrie = R"({"type":"Polygon","coordinates":[[[13.0,52.0],[13.1,52.0],[13.1,52.1],[13.0,52.0]]]})";
  full.warnungen = {"a \"b\" \\ c", "d"};
  full.gueltig = true;
  importexport::ShapeImportRow failed;
  failed.zeile = 8;
  failed.name = "x";
  failed.groesse_ha = std::numeric_limits<double>::quiet_NaN();
  failed.fehler = "kaputt";
  const importexport::ShapeImportPreview preview{"/tmp/Antrag ö.zip", {full, failed}};
  const std::string expected =
      R"({"pfad":"/tmp/Antrag ö.zip","rows":[{"zeile":7,"name":"GP 7.01","nummer":"7.01","flik":"DEBBLI0123",)"
      R"("ncRoh":"112","kultur":"Winterweizen","groesseHa":2.0,"geoFlaecheHa":2.123456789,"geometrie":)"
      R"("{\"type\":\"Polygon\",\"coordinates\":[[[13.0,52.0],[13.1,52.0],[13.1,52.1],[13.0,52.0]]]}",)"
      R"("warnungen":["a \"b\" \\ c","d"],"fehler":null,"gueltig":true},{"zeile":8,"name":"x","nummer":null,)"
      R"("flik":null,"ncRoh":null,"kultur":null,"groesseHa":null,"geoFlaecheHa":null,"geometrie":null,)"
      R"("warnungen":[],"fehler":"kaputt","gueltig":false}]})";
  EXPECT_EQ(importexport::preview_text(preview), expected);
  EXPECT_EQ(record_text(preview), expected);
  EXPECT_EQ(importexport::preview_text(importexport::ShapeImportPreview{"p", {}}), R"({"pfad":"p","rows":[]})");
}

TEST(ShapeImportTable, ThePreviewIsATaskAndTheImportRunsAtOnce) {
  const auto& table = app::command_table();
  ASSERT_NE(table.find("preview_schlag_shape_import"), nullptr);
  EXPECT_EQ(table.find("preview_schlag_shape_import")->kind, tessavon::Kind::task);
  ASSERT_NE(table.find("import_schlag_shape"), nullptr);
  EXPECT_EQ(table.find("import_schlag_shape")->kind, tessavon::Kind::sync);
  EXPECT_EQ(table.find("import_schlag_shape")->keys, (std::vector<std::string>{"path", "jahr"}));
}

TEST(ShapeImportNameKeys, TrimmedAndFullyLowerCased) {
  EXPECT_EQ(importexport::schlag_name_key(" Äcker\t"), "äcker");
  EXPECT_EQ(importexport::schlag_name_key("STRASSE"), importexport::schlag_name_key("strasse"));
  EXPECT_NE(importexport::schlag_name_key("Feld 1"), importexport::schlag_name_key("Feld1"));
}

}  // namespace
}  // namespace tessavon::testing
