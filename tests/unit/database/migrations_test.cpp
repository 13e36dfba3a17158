/*
 * Takes files of older layouts through the schema steps and checks the schema, rows and document
 * files they end with. Starting files come from named fixtures, from build_at_version, which stops
 * the ladder at a given version, or from raw SQL that sets up a particular state. A test then
 * opens the file with open_database, which runs the steps still to do, or repeats one step with
 * run_migration_step. Schemas are compared as a SchemaDescription, against one written by hand or
 * that of another file, and rows as text joined with "|".
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <set>
#include <span>

#include "core/json.h"
#include "database/migrations.h"
#include "database/open.h"
#include "support/db_test_support.h"
#include "support/server_process.h"

namespace tessavon::db {
namespace {

using namespace tessavon::db::testing;

// ---- The schema every file ends with, written out by hand ----

const std::string kId = "id TEXT NOT NULL PK1";
// The column texts follow the form describe_schema gives: name, type, NOT NULL, default, then PK
// with the position in the primary key. They must match it to the letter.
const std::string kCreated = "created_at TEXT NOT NULL DEFAULT datetime('now')";
const std::string kUpdated = "updated_at TEXT NOT NULL DEFAULT datetime('now')";

// One table as written by hand. expected_schema turns it into the flat list of lines that
// describe_schema returns.
struct TableShape {
  std::string name;
  // The order counts here: a column added by a later step stands behind the older ones, and a step
  // that rebuilds a table has to keep that order.
  std::vector<std::string> columns;  // in table order
  std::vector<std::string> keys;     // foreign keys and indexes, any order
};

// Builds the description anew on each call, from the table list and the generated trigger lines. A
// new schema step that changes a table needs its change entered here by hand, otherwise each
// starting layout fails.
SchemaDescription expected_schema() {
  // clang-format off
  const std::vector<TableShape> tables = {
      {"betrieb",
       {kId, "name TEXT NOT NULL", kCreated, kUpdated, "default_region TEXT", "strasse TEXT", "plz TEXT", "ort TEXT",
        "zusatz TEXT"},
       {}},
      {"schlag",
       {kId, "betrieb_id TEXT NOT NULL", "name TEXT NOT NULL", "notizen TEXT", "latitude REAL", "longitude REAL",
        kCreated, kUpdated, "geometrie TEXT", "gewaesserrandstreifen_relevant INTEGER NOT NULL DEFAULT 0",
        "gloez_relevant INTEGER NOT NULL DEFAULT 0", "schutzhinweis TEXT"},
       {"FK betrieb_id -> betrieb(id) ON DELETE CASCADE", "INDEX idx_schlag_betrieb_id (betrieb_id)"}},
      {"flaeche",
       {kId, "betrieb_id TEXT NOT NULL", "name TEXT NOT NULL", "gemarkung TEXT", "flur TEXT", "flurstueck TEXT",
        "groesse_ha REAL NOT NULL", "nutzungsart TEXT NOT NULL DEFAULT 'ACKERLAND'",
        "bewirtschaftungsart TEXT NOT NULL DEFAULT 'EIGEN'", "vertragspartner TEXT", "vertrag_beginn TEXT",
        "vertrag_ende TEXT", "pachtzins_pro_jahr REAL", "notizen TEXT", "schlag_id TEXT", kCreated, kUpdated,
        "deleted_at TEXT", "bio_status TEXT NOT NULL DEFAULT 'KONVENTIONELL'", "umstellung_seit TEXT",
        "oeko_kontrollverfahren_seit TEXT"},
       {"FK betrieb_id -> betrieb(id) ON DELETE CASCADE", "FK schlag_id -> schlag(id) ON DELETE SET NULL",
        "INDEX idx_flaeche_betrieb_id (betrieb_id)", "INDEX idx_flaeche_schlag_id (schlag_id)",
        "INDEX idx_flaeche_deleted_at (deleted_at)"}},
      {"schlag_jahr",
       {kId, "schlag_id TEXT NOT NULL", "jahr INTEGER NOT NULL", "kultur TEXT", "eppo_code TEXT", "sorte TEXT",
        "vorfrucht TEXT", "aussaat_datum TEXT", "ernte_datum TEXT", "ertrag_dt_ha REAL", "notizen TEXT", kCreated,
        kUpdated, "zwischenfrucht TEXT", "zwischenfrucht_bis TEXT", "nitratbelastet INTEGER NOT NULL DEFAULT 0",
        "eutrophiert INTEGER NOT NULL DEFAULT 0"},
       {"FK schlag_id -> schlag(id) ON DELETE CASCADE", "UNIQUE (schlag_id, jahr)",
        "INDEX idx_schlag_jahr_schlag_id (schlag_id)"}},
      {"duengebedarf",
       {kId, "schlag_jahr_id TEXT NOT NULL", "kultur TEXT NOT NULL", "zielertrag_dt_ha REAL",
        "stickstoff_bedarf_kg_ha REAL NOT NULL", "phosphor_bedarf_kg_ha REAL", "ermittelt_am TEXT NOT NULL",
        "methode_quelle TEXT", "nmin_kg_ha REAL", kCreated, kUpdated, "bodenprobe_id TEXT", "deleted_at TEXT"},
       {"FK schlag_jahr_id -> schlag_jahr(id) ON DELETE CASCADE", "UNIQUE (schlag_jahr_id)"}},
      {"massnahme",
       {kId, "schlag_jahr_id TEXT NOT NULL", "art TEXT NOT NULL", "datum TEXT NOT NULL", "bezeichnung TEXT NOT NULL",
        "duenger_art TEXT", "menge_pro_ha REAL", "menge_einheit TEXT", "stickstoff_gesamt_kg_ha REAL",
        "phosphor_kg_ha REAL", "verfuegbarer_stickstoff_kg_ha REAL", "zulassungsnummer TEXT", "bbch_stadium TEXT",
        "wirkstoff TEXT", "indikation TEXT", "wartezeit_tage INTEGER", "anwender TEXT", "ertrag_dt_ha REAL",
        "notizen TEXT", kCreated, kUpdated, "deleted_at TEXT", "created_device_id TEXT",
        "flaeche_ha_bei_erfassung REAL", "plausibilitaet_ignoriert_am TEXT"},
       {"FK schlag_jahr_id -> schlag_jahr(id) ON DELETE CASCADE", "INDEX idx_massnahme_schlag_jahr_id (schlag_jahr_id)",
        "INDEX idx_massnahme_datum (datum)", "INDEX idx_massnahme_deleted_at (deleted_at)"}},
      {"bodenprobe",
       {kId, "schlag_id TEXT NOT NULL", "probe_datum TEXT NOT NULL", "art TEXT NOT NULL", "methode TEXT NOT NULL",
        "wert REAL NOT NULL", "wert_einheit TEXT NOT NULL", "p_methode TEXT", "p_klasse TEXT",
        "tiefe_beschreibung TEXT", "labor TEXT", "berichtsnummer TEXT", "notizen TEXT", "deleted_at TEXT", kCreated,
        kUpdated},
       {"FK schlag_id -> schlag(id) ON DELETE CASCADE", "INDEX idx_bodenprobe_schlag_id (schlag_id)",
        "INDEX idx_bodenprobe_datum (probe_datum)"}},
      {"erntejahr_status",
       {"betrieb_id TEXT NOT NULL PK1", "jahr INTEGER NOT NULL PK2", "geschlossen INTEGER NOT NULL DEFAULT 0",
        "geschlossen_am TEXT"},
       {"FK betrieb_id -> betrieb(id) ON DELETE CASCADE"}},
      {"nutzungsverhaeltnis",
       {kId, "betrieb_id TEXT NOT NULL", "flaeche_id TEXT NOT NULL", "art TEXT NOT NULL DEFAULT 'EIGEN'",
        "vertragspartner TEXT", "vertragspartner_id TEXT", "tauschvereinbarung_id TEXT", "gueltig_von TEXT",
        "gueltig_bis TEXT", "pachtzins_pro_jahr REAL", "notizen TEXT", kCreated, kUpdated},
       {"FK betrieb_id -> betrieb(id) ON DELETE CASCADE", "FK flaeche_id -> flaeche(id) ON DELETE CASCADE",
        "FK vertragspartner_id -> vertragspartner(id) ON DELETE NO ACTION",
        "FK tauschvereinbarung_id -> tauschvereinbarung(id) ON DELETE SET NULL",
        "UNIQUE INDEX idx_nutzungsverhaeltnis_flaeche_unique (flaeche_id)",
        "INDEX idx_nutzungsverhaeltnis_betrieb_id (betrieb_id)",
        "INDEX idx_nutzungsverhaeltnis_tauschvereinbarung (tauschvereinbarung_id)"}},
      {"vertragspartner",
       {kId, "betrieb_id TEXT NOT NULL", "firma TEXT", "vorname TEXT", "nachname TEXT", "email TEXT", "telefon TEXT",
        kCreated, kUpdated, "deleted_at TEXT", "strasse TEXT", "plz TEXT", "ort TEXT"},
       {"FK betrieb_id -> betrieb(id) ON DELETE CASCADE", "INDEX idx_vertragspartner_betrieb (betrieb_id)"}},
      {"vertragsdokument",
       {kId, "betrieb_id TEXT NOT NULL", "vertragspartner_id TEXT NOT NULL", "dokument_pfad TEXT NOT NULL",
        "dokument_name TEXT", "importiert_am TEXT", "laufzeit_von TEXT", "laufzeit_bis TEXT", kCreated, kUpdated},
       {"FK vertragspartner_id -> vertragspartner(id) ON DELETE CASCADE",
        "INDEX idx_vertragsdokument_vertragspartner (vertragspartner_id)",
        "INDEX idx_vertragsdokument_betrieb (betrieb_id)"}},
      {"tauschvereinbarung",
       {kId, "betrieb_id TEXT NOT NULL", "vertragspartner TEXT", "vertragspartner_id TEXT", "gueltig_von TEXT",
        "gueltig_bis TEXT", "notizen TEXT", kCreated, kUpdated, "ist_entwurf INTEGER NOT NULL DEFAULT 0"},
       {"FK betrieb_id -> betrieb(id) ON DELETE CASCADE",
        "FK vertragspartner_id -> vertragspartner(id) ON DELETE NO ACTION",
        "INDEX idx_tauschvereinbarung_betrieb (betrieb_id)",
        "INDEX idx_tauschvereinbarung_vertragspartner (vertragspartner_id)"}},
      {"app_settings", {"key TEXT NOT NULL PK1", "value TEXT NOT NULL"}, {}},
      {"sync_meta", {"key TEXT NOT NULL PK1", "value TEXT NOT NULL"}, {}},
      {"oplog",
       {"op_id TEXT NOT NULL PK1", "entity_type TEXT NOT NULL", "entity_id TEXT NOT NULL", "op TEXT NOT NULL",
        "payload TEXT", "device_id TEXT NOT NULL", "hlc TEXT NOT NULL", kCreated},
       {"INDEX idx_oplog_hlc (hlc)", "INDEX idx_oplog_entity (entity_type, entity_id)",
        "INDEX idx_oplog_device_hlc (device_id, hlc)"}},
      {"sync_id_map",
       {"remote_id TEXT NOT NULL PK1", "local_id TEXT NOT NULL", "entity_type TEXT NOT NULL"},
       {"INDEX idx_sync_id_map_local (local_id)"}},
      {"stammdaten_stand",
       {"id INTEGER PK1", "zaehler INTEGER NOT NULL DEFAULT 0", "digest_schluessel TEXT", "digest TEXT"},
       {}},
      {"sync_device",
       {"device_id TEXT NOT NULL PK1", "first_seen_at TEXT NOT NULL DEFAULT datetime('now')",
        "last_sync_at TEXT NOT NULL DEFAULT datetime('now')", "sync_count INTEGER NOT NULL DEFAULT 1"},
       {}},
  };
  // clang-format on
  SchemaDescription d;
  for (const auto& t : tables) {
    auto lines = t.columns;
    auto keys = t.keys;
    // Sorting lets the list above group foreign keys and indexes as it likes. Columns are not
    // sorted, since their order is part of the check.
    std::sort(keys.begin(), keys.end());
    // Columns come first, then the sorted keys, as one list for each table.
    lines.insert(lines.end(), keys.begin(), keys.end());
    d[t.name] = std::move(lines);
  }
  // The master data's change counter: one trigger per write on each table
  // the digest covers and on the log.
  auto& triggers = d["(views and triggers)"];
  // Eight tables with three events each make 24 lines. They are compared as a list, so the order
  // of these loops is part of the expectation: for betrieb first insert, then update, then delete,
  // then the next table.
  for (const char* table :
       {"betrieb", "schlag", "flaeche", "schlag_jahr", "duengebedarf", "bodenprobe", "massnahme", "oplog"}) {
    for (const char* event : {"insert", "update", "delete"}) {
      triggers.push_back(std::string("trigger stammdaten_stand_") + table + "_" + event);
    }
  }
  return d;
}

// ---- Every starting layout ends with that schema ----

struct Start {
  std::string fixture;  // empty: no file at all
  // For a fixture this is the version its file claims, which FixtureLayout checks and also uses to
  // build the ladder's own file for comparison.
  int version;
};

// GoogleTest finds this function by argument lookup, so it must stay in the namespace of Start.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const Start& s, std::ostream* os) {
  *os << (s.fixture.empty() ? std::string("no file") : s.fixture) << " (version " << s.version << ")";
}

// The parameter is the starting file. Each entry of kStarts runs as a test of its own.
class EveryStartingLayout : public ::testing::TestWithParam<Start> {};

TEST_P(EveryStartingLayout, EndsAtTheCurrentVersionWithTheCurrentSchema) {
  TempDir tmp;
  const fs::path db = tmp.path() / "velko.db";
  // With an empty fixture name nothing is written, so open_database meets a path without a file.
  if (!GetParam().fixture.empty()) load_fixture(GetParam().fixture, db);

  auto conn = open_database(db);
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_EQ(*read_user_version(*conn), SCHEMA_VERSION);
  const auto actual = describe_schema(*conn);
  // Two passes are needed: this one finds tables that are absent or differ, the next finds tables
  // that nobody expects. The ASSERT keeps at() from throwing on an absent table.
  for (const auto& [table, lines] : expected_schema()) {
    ASSERT_TRUE(actual.contains(table)) << table;
    EXPECT_EQ(actual.at(table), lines) << table;
  }
  for (const auto& [table, lines] : actual) {
    EXPECT_TRUE(expected_schema().contains(table)) << "unexpected: " << table;
  }
  // The written schema holds no CHECK constraints, so this one is tried out. All columns without a
  // default get a value, which leaves the unknown operation MERGE as the only reason to refuse the
  // row.
  auto bad_op = conn->execute(
      "INSERT INTO oplog (op_id, entity_type, entity_id, op, device_id, hlc) VALUES ('o', 'massnahme', 'm', 'MERGE', "
      "'d', 'h')");
  ASSERT_FALSE(bad_op);
  EXPECT_NE(bad_op.error().find("CHECK constraint failed"), std::string::npos) << bad_op.error();
}

// The entry without a file must stay first: the FixtureLayout tests skip it by position.
const Start kStarts[] = {
    {"", 0},     {"v1_fremde_betriebe", 1}, {"v1_alte_demo", 1},        {"v4", 4}, {"v12", 12}, {"v22_dokumente", 22},
    {"v25", 25}, {"v27_tausch", 27},        {"v27_tausch_mehrfach", 27}};

// GoogleTest needs a name that is not empty and has only letters, digits and underscores. Fixture
// names are used as they are, so they have to keep to that too.
std::string start_name(const ::testing::TestParamInfo<Start>& info) {
  return info.param.fixture.empty() ? std::string("new_file") : info.param.fixture;
}

INSTANTIATE_TEST_SUITE_P(Migrations, EveryStartingLayout, ::testing::ValuesIn(kStarts), start_name);

// The fixtures are hand-written copies of old layouts; the ladder's own
// layout at the same version must agree with them, or the fixtures test
// something no real file ever looked like.
class FixtureLayout : public ::testing::TestWithParam<Start> {};

// Loads the fixture and builds a second file with the real steps up to the same version. Only the
// schemas are compared, as the rows of a fixture are its own.
TEST_P(FixtureLayout, IsTheLaddersLayoutAtItsVersion) {
  TempDir tmp;
  load_fixture(GetParam().fixture, tmp.path() / "fixture.db");
  build_at_version(tmp.path() / "ladder.db", GetParam().version);
  auto fixture = open_raw(tmp.path() / "fixture.db");
  auto ladder = open_raw(tmp.path() / "ladder.db");
  EXPECT_EQ(describe_schema(fixture), describe_schema(ladder));
  EXPECT_EQ(*read_user_version(fixture), GetParam().version);
}

// Leaves out the first entry, which has no fixture to compare.
INSTANTIATE_TEST_SUITE_P(Migrations, FixtureLayout, ::testing::ValuesIn(std::span(kStarts).subspan(1)), start_name);

// ---- Files of particular versions ----

TEST(MigrateVersion1, FarmsOfTheUsersOwnGetNoDemoData) {
  TempDir tmp;
  const fs::path db = tmp.path() / "velko.db";
  // The farm in this file does not have the demo farm's id, so the seed must pass it by.
  load_fixture("v1_fremde_betriebe", db);
  auto conn = open_database(db);
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_EQ(rows_of(*conn, "SELECT id, name FROM betrieb"), std::vector<std::string>{"betrieb-hof-linde|Hof Linde"});
  EXPECT_EQ(rows_of(*conn, "SELECT id FROM schlag"), std::vector<std::string>{"schlag-koppel"});
  // The demo would put rows into each of these tables, so a zero in all of them shows that no part
  // of it ran.
  for (const char* table : {"flaeche", "schlag_jahr", "massnahme", "duengebedarf", "vertragspartner",
                            "nutzungsverhaeltnis", "tauschvereinbarung"}) {
    EXPECT_EQ(count_rows(*conn, table), 0) << table;
  }
}

TEST(MigrateVersion1, TheOldDemoFarmGetsTheDemoInPlaceOfItsOldFields) {
  TempDir tmp;
  const fs::path db = tmp.path() / "velko.db";
  load_fixture("v1_alte_demo", db);
  auto conn = open_database(db);
  ASSERT_TRUE(conn) << conn.error();
  // The farm keeps its id, so whatever refers to it stays valid, and only takes the new name.
  EXPECT_EQ(one_of(*conn, "SELECT name FROM betrieb WHERE id = 'betrieb-default'"), "Biohof Sonnenwiese");
  // The old time must be gone: renaming the farm counts as a change of its row.
  EXPECT_NE(one_of(*conn, "SELECT updated_at FROM betrieb"), "2022-11-30 12:00:00");
  // Seven fields: the six of the demo and schlag-eigen, which is not part of the demo and
  // therefore must survive.
  EXPECT_EQ(
      rows_of(*conn, "SELECT id FROM schlag ORDER BY id"),
      (std::vector<std::string>{"flaeche-schlag-16", "flaeche-schlag-699", "flaeche-schlag-700", "flaeche-schlag-701",
                                "flaeche-schlag-702", "schlag-eigen", "schlag-nordweizen"}));
  EXPECT_EQ(count_rows(*conn, "flaeche"), 8);
  EXPECT_EQ(count_rows(*conn, "tauschvereinbarung"), 1);
}

// The tables are there although the file claims version 0. The early steps put up with that, but
// step 5 adds a column without asking whether it exists, and the ladder ends there.
TEST(MigrateVersion0, TablesThatAlreadyExistStopTheLadderAtTheRepeatedColumn) {
  TempDir tmp;
  const fs::path db = tmp.path() / "velko.db";
  load_fixture("v0_tabellen_vorhanden", db);
  auto conn = open_database(db);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error(), "duplicate column name: zwischenfrucht");

  auto raw = open_raw(db);
  // Steps 1 to 4 have been recorded one by one, so the failure of step 5 does not take them back.
  EXPECT_EQ(*read_user_version(raw), 4);
  EXPECT_EQ(rows_of(raw, "SELECT id, name FROM betrieb"), std::vector<std::string>{"betrieb-eiche|Hof Eiche"});
  EXPECT_EQ(rows_of(raw, "SELECT id FROM flaeche"), std::vector<std::string>{"flaeche-eiche-1"});
  EXPECT_EQ(rows_of(raw, "SELECT id FROM schlag"), std::vector<std::string>{"schlag-acker"});
  // No demo rows were added to the existing farm on the way.
  EXPECT_EQ(count_rows(raw, "massnahme"), 0);
  EXPECT_EQ(count_rows(raw, "duengebedarf"), 0);
  // Step 5 failed on zwischenfrucht, and its companion column is not left behind either.
  EXPECT_FALSE(*column_exists(raw, "schlag_jahr", "zwischenfrucht_bis"));
}

TEST(MigrateVersion4, TenureColumnsBecomeRelationsAndNoDemoRowAppears) {
  TempDir tmp;
  const fs::path db = tmp.path() / "velko.db";
  load_fixture("v4", db);
  auto conn = open_database(db);
  ASSERT_TRUE(conn) << conn.error();

  // Ids are derived from the parcel: fl-pacht gives nv-fl-pacht, and the swapped fl-tausch gives
  // tv-fl-tausch as well. Start, end and rent come over from the parcel. The partner stays free
  // text, as this file has no partner rows to link to.
  EXPECT_EQ(
      rows_of(*conn,
              "SELECT id, betrieb_id, flaeche_id, art, vertragspartner, vertragspartner_id, tauschvereinbarung_id, "
              "gueltig_von, gueltig_bis, pachtzins_pro_jahr, notizen FROM nutzungsverhaeltnis ORDER BY id"),
      (std::vector<std::string>{
          "nv-fl-eigen|betrieb-bach|fl-eigen|EIGEN|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
          "nv-fl-pacht|betrieb-bach|fl-pacht|GEPACHTET|Hans Berger|NULL|NULL|2021-10-01|2033-09-30|450.5|NULL",
          "nv-fl-tausch|betrieb-bach|fl-tausch|GETAUSCHT|Nachbar Krause|NULL|tv-fl-tausch|2022-10-01|NULL|NULL|"
          "NULL",
      }));
  // A swap without counterpart parcel gets an agreement of its own.
  EXPECT_EQ(rows_of(*conn,
                    "SELECT id, betrieb_id, vertragspartner, vertragspartner_id, gueltig_von, gueltig_bis, notizen, "
                    "ist_entwurf FROM tauschvereinbarung"),
            std::vector<std::string>{"tv-fl-tausch|betrieb-bach|Nachbar Krause|NULL|2022-10-01|NULL|NULL|0"});

  // Farm, field and measures are just those of the fixture. The later steps that write demo rows
  // must find nothing here to attach them to.
  EXPECT_EQ(rows_of(*conn, "SELECT id, name FROM betrieb"), std::vector<std::string>{"betrieb-bach|Hof am Bach"});
  EXPECT_EQ(rows_of(*conn, "SELECT id FROM massnahme"), std::vector<std::string>{"m-bach-1"});
  EXPECT_EQ(count_rows(*conn, "vertragspartner"), 0);
  EXPECT_EQ(count_rows(*conn, "schlag"), 1);
  // Columns added to rows that existed before take their defaults.
  EXPECT_EQ(one_of(*conn, "SELECT nitratbelastet, eutrophiert, zwischenfrucht FROM schlag_jahr"), "0|0|NULL");
  // These columns have no default, so old rows read NULL, which means not deleted and no soil
  // sample.
  EXPECT_EQ(one_of(*conn, "SELECT deleted_at, bodenprobe_id FROM duengebedarf"), "NULL|NULL");
  EXPECT_EQ(one_of(*conn, "SELECT gewaesserrandstreifen_relevant, gloez_relevant, schutzhinweis FROM schlag"),
            "0|0|NULL");
}

TEST(MigrateVersion12, PartnersAndTheirLinksCarryOverToTheNewNames) {
  TempDir tmp;
  const fs::path db = tmp.path() / "velko.db";
  load_fixture("v12", db);
  auto conn = open_database(db);
  ASSERT_TRUE(conn) << conn.error();

  EXPECT_FALSE(*table_exists(*conn, "pacht_partei"));
  // The deleted partner comes along with its time of deletion. A step that copied only live rows
  // would lose it.
  EXPECT_EQ(rows_of(*conn,
                    "SELECT id, betrieb_id, firma, vorname, nachname, telefon, strasse, plz, ort, deleted_at "
                    "FROM vertragspartner ORDER BY id"),
            (std::vector<std::string>{
                "pp-alt|betrieb-bach|Alte Pacht KG|NULL|NULL|NULL|NULL|NULL|NULL|2023-12-31 23:00:00",
                "pp-berger|betrieb-bach|NULL|Hans|Berger|03496 12345|Dorfstraße 3|06366|Köthen|NULL",
            }));
  // The rebuilt relation table keeps every row with its times.
  EXPECT_EQ(rows_of(*conn,
                    "SELECT id, art, vertragspartner_id, tauschvereinbarung_id, gueltig_von, gueltig_bis, "
                    "pachtzins_pro_jahr, created_at, updated_at FROM nutzungsverhaeltnis ORDER BY id"),
            (std::vector<std::string>{
                "nv-fl-pacht|GEPACHTET|pp-berger|NULL|2021-10-01|2033-09-30|450.5|2023-06-01 08:00:00|"
                "2023-06-02 09:00:00",
                "nv-fl-weg|EIGEN|NULL|NULL|NULL|NULL|NULL|2023-06-01 08:00:00|2023-06-01 08:00:00",
            }));
  // A parcel marked as deleted keeps both its mark and, as nv-fl-weg above shows, its relation.
  EXPECT_EQ(one_of(*conn, "SELECT deleted_at FROM flaeche WHERE id = 'fl-weg'"), "2024-02-02 10:00:00");
  EXPECT_EQ(one_of(*conn, "SELECT default_region, strasse FROM betrieb"), "ST|NULL");
  EXPECT_EQ(one_of(*conn, "SELECT deleted_at, created_device_id FROM massnahme"), "NULL|NULL");
  // The link still guards its partner.
  auto del = conn->execute("DELETE FROM vertragspartner WHERE id = 'pp-berger'");
  // The key was written for the old table name. That the delete is refused shows that it points to
  // the renamed table and that this connection enforces foreign keys.
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error(), "FOREIGN KEY constraint failed");
}

TEST(MigrateVersion22, ContractDocumentsEndInOneFolderPerDocument) {
  TempDir tmp;
  const fs::path base = tmp.path() / "daten";
  const fs::path db = base / "velko.db";
  fs::create_directories(base);
  load_fixture("v22_dokumente", db);

  // This document lies outside the database's folder and is named by an absolute path.
  const fs::path outside = tmp.path() / "extern" / "zwei.pdf";
  // The byte FF never occurs in UTF-8, so this name cannot be carried over as text.
  const std::string invalid_name = "\xFF.pdf";
  write_file(base / "vertraege" / "alt-a.pdf", "A");
  write_file(base / "vertraege" / "neu-b.pdf", "B");
  write_file(outside, "ZWEI");
  write_file(base / "vertraege" / invalid_name, "VIER");
  // No relation or partner refers to this file, so the move must not pick it up.
  write_file(base / "vertraege" / "ohne-partner.pdf", "OHNE");
  write_file(base / "geloescht.pdf", "GELOESCHT");
  {
    auto raw = open_raw(db);
    // The temporary directory differs from run to run, so the absolute path is put in here and not
    // in the fixture.
    ASSERT_TRUE(raw.execute("UPDATE nutzungsverhaeltnis SET vertrag_dokument_pfad = ?1 WHERE id = 'nv-fl-3'",
                            {outside.string()}));
  }

  auto conn = open_database(db);
  ASSERT_TRUE(conn) << conn.error();

  struct Expected {
    std::string partner;
    std::string name_and_date;  // dokument_name|importiert_am
    std::string file_name;
    std::optional<std::string> content;  // none: the file was missing to begin with
  };
  // Sorted by partner, like the query below, so that row i belongs to entry i. A missing file
  // still gets its row. The name that is not valid text is replaced by pachtvertrag.pdf, while the
  // content is kept.
  const std::vector<Expected> expected = {
      {"pp-drei", "NULL|NULL", "fehlt.pdf", std::nullopt},
      {"pp-eins", "Pachtvertrag 2024.pdf|2024-03-01", "neu-b.pdf", "B"},
      {"pp-geloescht", "Alt.pdf|2022-05-05", "geloescht.pdf", "GELOESCHT"},
      {"pp-vier", "NULL|NULL", "pachtvertrag.pdf", "VIER"},
      {"pp-zwei", "Vertrag Zwei.pdf|NULL", "zwei.pdf", "ZWEI"},
  };
  const auto rows = rows_of(*conn,
                            "SELECT vertragspartner_id, id, dokument_pfad, betrieb_id, laufzeit_von, laufzeit_bis, "
                            "dokument_name, importiert_am FROM vertragsdokument ORDER BY vertragspartner_id");
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(rows.size(), expected.size());
  // The ids are random UUIDs of version 4: the third group starts with 4, the fourth with 8, 9, a
  // or b. Only their form can be checked.
  const std::regex id_form("vertragsdokument-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> ids;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].partner);
    const auto cols = split_row(rows[i]);
    ASSERT_EQ(cols.size(), 8u);
    const std::string& doc_id = cols[1];
    EXPECT_EQ(cols[0], expected[i].partner);
    EXPECT_TRUE(std::regex_match(doc_id, id_form)) << doc_id;
    ids.insert(doc_id);
    // The path is relative to the database's folder and contains the random id, so it is put
    // together from the row itself. For pp-eins it ends in the id and then neu-b.pdf.
    const std::string pfad =
        "dokumente/pachtvertraege/" + expected[i].partner + "/" + doc_id + "/" + expected[i].file_name;
    EXPECT_EQ(cols[2], pfad);
    EXPECT_EQ(cols[3], "betrieb-bach");
    EXPECT_EQ(cols[4] + "|" + cols[5], "NULL|NULL");
    EXPECT_EQ(cols[6] + "|" + cols[7], expected[i].name_and_date);
    if (expected[i].content) {
      EXPECT_EQ(read_file(base / pfad), *expected[i].content);
      // Nothing is left in the partner's folder but the document's own.
      const fs::path partner_dir = base / "dokumente" / "pachtvertraege" / expected[i].partner;
      // Counts the entries of the partner's folder: one, the folder named after the document. A
      // file left over from a step in between would make it two.
      EXPECT_EQ(std::distance(fs::directory_iterator(partner_dir), fs::directory_iterator()), 1);
    } else {
      // The row names the place where the file would be, but no empty file is created there.
      EXPECT_FALSE(fs::exists(base / pfad));
    }
  }
  // A set drops repeats, so equal sizes mean that each document got an id of its own.
  EXPECT_EQ(ids.size(), expected.size());

  // Old places are empty; the superseded document is gone; the file without
  // partner stays where it was.
  for (const fs::path& gone : {base / "vertraege" / "alt-a.pdf", base / "vertraege" / "neu-b.pdf", outside,
                               base / "vertraege" / invalid_name, base / "geloescht.pdf"}) {
    EXPECT_FALSE(fs::exists(gone)) << gone;
  }
  // The folder that held only this document goes once it is empty.
  EXPECT_FALSE(fs::exists(outside.parent_path()));
  EXPECT_EQ(read_file(base / "vertraege" / "ohne-partner.pdf"), "OHNE");
}

TEST(MigrateVersion25, CertifiedFlagBecomesOrganicStatus) {
  TempDir tmp;
  const fs::path db = tmp.path() / "velko.db";
  load_fixture("v25", db);
  auto conn = open_database(db);
  ASSERT_TRUE(conn) << conn.error();
  // The time of change stays the same for these parcels: the new columns are filled without
  // marking the rows as edited. Only the certified parcel gets a date for the control scheme.
  EXPECT_EQ(rows_of(*conn,
                    "SELECT id, bio_status, umstellung_seit, oeko_kontrollverfahren_seit, updated_at FROM flaeche "
                    "WHERE id LIKE 'fl-%' ORDER BY id"),
            (std::vector<std::string>{
                "fl-anders|KONVENTIONELL|NULL|NULL|2024-05-06 07:08:09",
                "fl-bio|BIO|NULL|2024-05-06|2024-05-06 07:08:09",
                "fl-konv|KONVENTIONELL|NULL|NULL|2024-05-06 07:08:09",
            }));
  // The demo parcel's conversion reaches any parcel with its id.
  EXPECT_EQ(one_of(*conn,
                   "SELECT bio_status, umstellung_seit, oeko_kontrollverfahren_seit, updated_at <> "
                   "'2024-05-06 07:08:09' FROM flaeche WHERE id = 'flaeche-16'"),
            "IN_UMSTELLUNG|2025-03-01|NULL|1");
  // A document already in its own folder keeps its id, path and term.
  EXPECT_EQ(rows_of(*conn, "SELECT id, dokument_pfad, laufzeit_von, laufzeit_bis FROM vertragsdokument"),
            std::vector<std::string>{"vd-1|dokumente/pachtvertraege/vp-1/vd-1/vertrag.pdf|2024-01-01|2029-12-31"});
  EXPECT_EQ(one_of(*conn, "SELECT gewaesserrandstreifen_relevant, gloez_relevant, schutzhinweis FROM schlag"),
            "0|0|NULL");
}

TEST(MigrateVersion27, SwappedParcelPairsBecomeAgreements) {
  TempDir tmp;
  const fs::path db = tmp.path() / "velko.db";
  load_fixture("v27_tausch", db);
  auto conn = open_database(db);
  ASSERT_TRUE(conn) << conn.error();

  // An agreement takes its id from one parcel of the pair: fl-a and fl-b share tv-fl-a, fl-c and
  // fl-d share tv-fl-c. The last column is 0, as none of them is a draft.
  const std::vector<std::string> agreements = {
      // Both sides: earlier start, later end, notes joined.
      "tv-fl-a|betrieb-bach|Nachbar Krause|NULL|2023-01-01|2031-12-31|x / y|0",
      // A partner link wins over the texts; one open end keeps it open; equal notes once.
      "tv-fl-c|betrieb-bach|NULL|vp-krause|2021-01-01|NULL|gleich|0",
      // The counterpart has no relation: the lone relation gets its own agreement.
      "tv-fl-e2|betrieb-bach|Frau Lehmann|NULL|2024-04-01|NULL|nur eine Seite|0",
      // No counterpart parcel at all.
      "tv-fl-g|betrieb-bach|Jens Krause|vp-krause|2020-01-01|2025-12-31|ohne Gegenstück|0",
  };
  const std::string agreements_sql =
      "SELECT id, betrieb_id, vertragspartner, vertragspartner_id, gueltig_von, gueltig_bis, notizen, ist_entwurf "
      "FROM tauschvereinbarung ORDER BY id";
  EXPECT_EQ(rows_of(*conn, agreements_sql), agreements);
  // The rebuild of the table must copy the times of each row. nv-fl-a shows it best, as its time
  // of change differs from its time of creation. The parcel of the farm's own gets no agreement.
  const std::vector<std::string> relations = {
      "nv-fl-a|tv-fl-a|2023-01-01 10:00:00|2023-02-02 11:00:00",
      "nv-fl-b|tv-fl-a|2023-01-01 10:00:00|2023-01-01 10:00:00",
      "nv-fl-c|tv-fl-c|2023-01-01 10:00:00|2023-01-01 10:00:00",
      "nv-fl-d|tv-fl-c|2023-01-01 10:00:00|2023-01-01 10:00:00",
      "nv-fl-e2|tv-fl-e2|2023-01-01 10:00:00|2023-01-01 10:00:00",
      "nv-fl-eigen|NULL|2023-01-01 10:00:00|2023-01-01 10:00:00",
      "nv-fl-g|tv-fl-g|2023-01-01 10:00:00|2023-01-01 10:00:00",
  };
  const std::string relations_sql =
      "SELECT id, tauschvereinbarung_id, created_at, updated_at FROM nutzungsverhaeltnis ORDER BY id";
  EXPECT_EQ(rows_of(*conn, relations_sql), relations);
  // The column that paired the parcels is gone, since the shared agreement now says the same.
  EXPECT_FALSE(*column_exists(*conn, "nutzungsverhaeltnis", "tausch_flaeche_id"));
  EXPECT_EQ(count_rows(*conn, "flaeche"), 8);

  // Once the pairs are gone, the step finds nothing more to do.
  ASSERT_TRUE(run_migration_step(*conn, 28, tmp.path()));
  // Same rows as before, so the repeat neither doubles an agreement nor rewrites one.
  EXPECT_EQ(rows_of(*conn, agreements_sql), agreements);
  EXPECT_EQ(rows_of(*conn, relations_sql), relations);
}

TEST(MigrateVersion27, AParcelSwappedAgainstSeveralOthersGetsOneAgreement) {
  TempDir tmp;
  const fs::path db = tmp.path() / "velko.db";
  load_fixture("v27_tausch_mehrfach", db);
  auto conn = open_database(db);
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_EQ(
      rows_of(*conn,
              "SELECT id, vertragspartner, gueltig_von, gueltig_bis, notizen FROM tauschvereinbarung ORDER BY id"),
      (std::vector<std::string>{
          // From the pair with B, the smaller of A's two partners.
          "tv-fl-a|Krause|2022-01-01|NULL|Paket / B an Krause",
          // Y has no relation, so the pair with Z makes X's agreement.
          "tv-fl-x|Lehmann|2023-05-01|NULL|NULL",
      }));
  // The relations of A, B and C all lead to one agreement, although only the pair of A and B
  // supplied its content.
  EXPECT_EQ(rows_of(*conn, "SELECT flaeche_id, tauschvereinbarung_id FROM nutzungsverhaeltnis ORDER BY flaeche_id"),
            (std::vector<std::string>{"fl-a|tv-fl-a", "fl-b|tv-fl-a", "fl-c|tv-fl-a", "fl-x|tv-fl-x", "fl-z|tv-fl-x"}));
  // Opening went through to the end. Several pairs around one parcel did not make a step fail on
  // an agreement id used twice.
  EXPECT_EQ(user_version_of(db), SCHEMA_VERSION);
}

TEST(MigrateVersion27, AFailedRebuildTakesTheNewAgreementsWithItSoTheRepeatSucceeds) {
  TempDir tmp;
  const fs::path db = tmp.path() / "velko.db";
  load_fixture("v27_tausch", db);
  {
    // A view on the tenure table makes the rename at the end of the rebuild fail.
    auto raw = open_raw(db);
    // The view still refers to the table when the rebuild has dropped the old one, and SQLite then
    // refuses the rename. This comes late in the step, after the agreements were made.
    exec_or_throw(raw, "CREATE VIEW v_sperre AS SELECT id FROM nutzungsverhaeltnis;");
  }
  ASSERT_FALSE(open_database(db));
  {
    auto raw = open_raw(db);
    // The version tells the next start to run step 28 again from its beginning.
    EXPECT_EQ(*read_user_version(raw), 27);
    // The step's new table went with it.
    EXPECT_FALSE(*table_exists(raw, "tauschvereinbarung"));
    // The pairing column must still be there, because the repeat builds the agreements from it.
    EXPECT_TRUE(*column_exists(raw, "nutzungsverhaeltnis", "tausch_flaeche_id"));
    // Takes the cause away, so that the next opening can go through.
    exec_or_throw(raw, "DROP VIEW v_sperre;");
  }
  auto conn = open_database(db);
  ASSERT_TRUE(conn) << conn.error();
  // Four, as in a run without failure. Had the first attempt left its agreements, the repeat would
  // have met them.
  EXPECT_EQ(count_rows(*conn, "tauschvereinbarung"), 4);
  EXPECT_FALSE(*column_exists(*conn, "nutzungsverhaeltnis", "tausch_flaeche_id"));
}

// An older program stopped inside step 28 after the agreement table, the
// link column and the first agreement: the repeat keeps that agreement,
// makes the others and links every relation, ending where a step that never
// stopped ends.
TEST(MigrateVersion27, AStepStoppedAfterItsFirstAgreementIsFinishedByTheRepeat) {
  TempDir tmp;
  // The second fixture is laid over the first and puts the file into the half-finished state.
  load_fixture({"v27_tausch", "v27_tausch_abgebrochen"}, tmp.path() / "abgebrochen.db");
  load_fixture("v27_tausch", tmp.path() / "ungestoert.db");
  auto stopped = open_database(tmp.path() / "abgebrochen.db");
  ASSERT_TRUE(stopped) << stopped.error();
  // The reference is the same file without the interruption. Its result is used instead of a
  // second list of expected rows.
  auto whole = open_database(tmp.path() / "ungestoert.db");
  ASSERT_TRUE(whole) << whole.error();

  EXPECT_EQ(*read_user_version(*stopped), SCHEMA_VERSION);
  // The table and column left by the first attempt must not end up in another form or order than
  // in a file made in one go.
  EXPECT_EQ(describe_schema(*stopped), describe_schema(*whole));
  for (const std::string sql : {
           "SELECT id, betrieb_id, vertragspartner, vertragspartner_id, gueltig_von, gueltig_bis, notizen, ist_entwurf "
           "FROM tauschvereinbarung ORDER BY id",
           "SELECT id, flaeche_id, art, tauschvereinbarung_id, created_at, updated_at FROM nutzungsverhaeltnis "
           "ORDER BY id",
       }) {
    SCOPED_TRACE(sql);
    // The agreements' own times are left out of the query, as they differ by design. Those of the
    // relations are compared, because neither way may change them.
    EXPECT_EQ(rows_of(*stopped, sql), rows_of(*whole, sql));
  }
  EXPECT_EQ(count_rows(*stopped, "tauschvereinbarung"), 4);
  // Each swapped parcel must have found its agreement, also those whose agreement dates from the
  // first attempt.
  EXPECT_EQ(one_of(*stopped,
                   "SELECT COUNT(*) FROM nutzungsverhaeltnis WHERE art IN ('GETAUSCHT', 'VERTAUSCHT') "
                   "AND tauschvereinbarung_id IS NULL"),
            "0");
  // The agreement of the earlier attempt is the one kept, not made anew.
  EXPECT_EQ(one_of(*stopped, "SELECT created_at FROM tauschvereinbarung WHERE id = 'tv-fl-a'"), "2024-06-01 08:00:00");
  EXPECT_TRUE(rows_of(*stopped, "PRAGMA foreign_key_check").empty());
}

// The program itself starts on such a file and shows its agreements.
TEST(MigrateVersion27, TheServerStartsOnAFileWhoseStep28StoppedAndListsItsAgreements) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "data");
  load_fixture({"v27_tausch", "v27_tausch_abgebrochen"}, tmp.path() / "data" / "velko.db");
  tessavon::testing::ServerProcess server(tmp.path() / "data");
  // Without a port the server did not start. Its first line of output is then the best hint at the
  // cause.
  ASSERT_GT(server.port_, 0) << server.first_line_;
  const auto reply = server.post("/invoke/list_tauschvereinbarungen");
  ASSERT_EQ(reply.status, 200) << reply.body;
  std::vector<std::string> ids;
  for (const auto& item : SortedJson::parse(reply.body)) ids.push_back(item["id"]);
  // The order in which the command lists agreements is not the subject here, so the ids are sorted
  // before the comparison.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"tv-fl-a", "tv-fl-c", "tv-fl-e2", "tv-fl-g"}));
  // The version is read from the file itself, so it was the server's start that brought it up to
  // date.
  EXPECT_EQ(user_version_of(tmp.path() / "data" / "velko.db"), SCHEMA_VERSION);
}

// ---- Repeated steps and the versions around the current one ----

TEST(StepRepetition, GuardedStepsChangeNothingAndPlainColumnAdditionsFail) {
  // The steps that add a column without asking whether it exists, with the first column each one
  // trips over. Any step not listed here is expected to change nothing when repeated, so a new
  // step of the plain kind must be entered.
  const std::map<int, std::string> plain_additions = {
      {5, "zwischenfrucht"}, {6, "geometrie"},   {7, "default_region"},     {9, "vertrag_dokument_pfad"},
      {10, "deleted_at"},    {13, "deleted_at"}, {15, "created_device_id"}, {17, "strasse"},
  };
  // Covers each step up to the current version, so a newly added step is tested without any change
  // to the loop.
  for (int step = 1; step <= SCHEMA_VERSION; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    TempDir tmp;
    const fs::path db = tmp.path() / "velko.db";
    build_at_version(db, step);
    {
      auto conn = open_raw(db);
      // Taken after the step has run once. A guarded step must leave both the schema and the
      // number of rows in each table as they are here.
      const auto schema = describe_schema(conn);
      const auto counts = table_counts(conn);
      auto again = run_migration_step(conn, step, tmp.path());
      if (auto it = plain_additions.find(step); it != plain_additions.end()) {
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "duplicate column name: " + it->second);
      } else {
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(describe_schema(conn), schema);
        EXPECT_EQ(table_counts(conn), counts);
        // Guarded steps are done. What follows concerns only the plain additions.
        continue;
      }
      // As after a failed version write: the file claims the step is still to do.
      exec_or_throw(conn, "PRAGMA user_version = " + std::to_string(step - 1));
    }
    auto reopened = open_database(db);
    // For step 5 the file has the column but claims version 4. Opening runs step 5, stops with
    // "duplicate column name: zwischenfrucht", and the version stays at 4.
    ASSERT_FALSE(reopened);
    EXPECT_EQ(reopened.error(), "duplicate column name: " + plain_additions.at(step));
    EXPECT_EQ(user_version_of(db), step - 1);
  }
}

// Ends the process the moment a connection starts to write the version of
// step 13 (a plain column addition): what a kill at that point leaves.
int die_before_version_13(unsigned, void*, void* statement, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  // The text must match to the letter, so a change in how the version is written needs a change
  // here. _exit skips destructors and exit handlers, so SQLite gets no chance to roll back or
  // close the file in order.
  if (sql && std::string_view(sql) == "PRAGMA user_version = 13") ::_exit(0);
  return 0;
}
// Has the form of an extension's entry point, which SQLite calls for each connection it opens.
// That way the trace is on before open_database runs its first step.
int trace_every_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, die_before_version_13, nullptr);
  // Any other value would make opening the connection fail.
  return SQLITE_OK;
}

TEST(OpenDatabase, AKillBetweenAStepAndItsVersionLeavesTheStepToDoAgain) {
  TempDir tmp;
  const fs::path db = tmp.path() / "velko.db";
  // Done before the fork, so the child has just step 13 to run before the write that ends it.
  build_at_version(db, 12);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SQLite takes the entry point as a function without arguments, hence the cast. It is
    // registered in the child only, so the parent's later opening is not cut short.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(trace_every_connection));
    (void)open_database(db);
    ::_exit(1);  // the version write was never reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit code 0 comes from the trace alone. A child that finished the opening ends with 1, and the
  // test would then have proved nothing.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(user_version_of(db), 12);
  // The column of step 13 went with the step; the next start runs it again.
  auto conn = open_database(db);
  // Step 13 is a plain addition and would fail on a column that is already there. That it succeeds
  // shows the column was undone with the version.
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_EQ(*read_user_version(*conn), SCHEMA_VERSION);
}

// The step that moves the lease documents runs outside a transaction; a kill
// after the first of its three columns must leave a file the next start
// finishes.
TEST(OpenDatabase, AKillBetweenTheColumnsOfTheDocumentMoveLeavesAFileTheNextStartFinishes) {
  TempDir tmp;
  const fs::path db = tmp.path() / "velko.db";
  // Version 22 is the last one before the step that moves the documents to the partners.
  build_at_version(db, 22);
  {
    auto conn = open_raw(db);
    // Puts the file into the state of such a kill by hand: one column is there, the version is
    // still 22.
    exec_or_throw(conn, "ALTER TABLE pacht_partei ADD COLUMN vertrag_dokument_pfad TEXT");
  }
  {
    auto conn = open_database(db);
    ASSERT_TRUE(conn) << conn.error();
    EXPECT_EQ(*read_user_version(*conn), SCHEMA_VERSION);
  }
  const fs::path straight = tmp.path() / "durchgehend.db";
  // A file that went through all steps without a stop serves as the reference for the schema.
  build_at_version(straight, SCHEMA_VERSION);
  auto finished = open_raw(db);
  auto reference = open_raw(straight);
  EXPECT_EQ(describe_schema(finished), describe_schema(reference));
}

TEST(OpenDatabase, CurrentAndNewerFilesAreOpenedWithoutChange) {
  TempDir tmp;
  const fs::path current = tmp.path() / "aktuell.db";
  // The returned connection is a temporary and is gone at the end of the statement, before the
  // file's bytes are read.
  ASSERT_TRUE(open_database(current));
  const std::string after_first = read_file(current);
  {
    auto again = open_database(current);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*read_user_version(*again), SCHEMA_VERSION);
  }
  // Comparing bytes also shows a write that leaves all rows equal.
  EXPECT_EQ(read_file(current), after_first);

  const fs::path newer = tmp.path() / "neuer.db";
  {
    auto raw = open_raw(newer);
    // One version above the current one, with a table this program does not know.
    exec_or_throw(raw,
                  "CREATE TABLE kuenftig (x TEXT); PRAGMA user_version = " + std::to_string(SCHEMA_VERSION + 1) + ";");
  }
  const std::string before = read_file(newer);
  {
    auto opened = open_database(newer);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*read_user_version(*opened), SCHEMA_VERSION + 1);
    // No table of this program was added, so not a single step ran on the newer file.
    EXPECT_EQ(rows_of(*opened, "SELECT name FROM sqlite_master"), std::vector<std::string>{"kuenftig"});
  }
  EXPECT_EQ(read_file(newer), before);
}

TEST(OpenDatabase, ANegativeVersionRunsEveryStep) {
  TempDir tmp;
  const fs::path db = tmp.path() / "velko.db";
  {
    auto raw = open_raw(db);
    // The file has a version but no tables at all.
    exec_or_throw(raw, "PRAGMA user_version = -5;");
  }
  auto conn = open_database(db);
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_EQ(*read_user_version(*conn), SCHEMA_VERSION);
  // The same numbers as in a new file: a version below 0 is treated like 0, with the demo seeded
  // as well.
  EXPECT_EQ(count_rows(*conn, "flaeche"), 8);
  EXPECT_EQ(count_rows(*conn, "tauschvereinbarung"), 1);
}

TEST(SchemaGuards, OnlyTablesAndTheirColumnsCount) {
  TempDir tmp;
  auto conn = open_raw(tmp.path() / "x.db");
  // The index and the view stand in the same catalogue as the table, so a check by name alone
  // would take them for tables.
  exec_or_throw(conn,
                "CREATE TABLE t (Spalte TEXT); CREATE INDEX idx_t ON t(Spalte); CREATE VIEW v AS SELECT * FROM t;");
  struct Case {
    std::string table;
    bool exists;
  };
  for (const Case& c : {Case{"t", true}, Case{"idx_t", false}, Case{"v", false}, Case{"fehlt", false}}) {
    EXPECT_EQ(*table_exists(conn, c.table), c.exists) << c.table;
  }
  struct ColumnCase {
    std::string table;
    std::string column;
    bool exists;
  };
  // Names of columns are compared by case, although SQLite itself does not tell Spalte from
  // spalte. A table that does not exist gives false and not an error.
  for (const ColumnCase& c :
       {ColumnCase{"t", "Spalte", true}, ColumnCase{"t", "spalte", false}, ColumnCase{"fehlt", "Spalte", false}}) {
    EXPECT_EQ(*column_exists(conn, c.table, c.column), c.exists) << c.table << "." << c.column;
  }
}

// ---- The document step after a failure ----

TEST(CreateVertragsdokument, AFailureBeforeItsCommitLeavesNothingSoTheRepeatRecordsEachDocumentOnce) {
  TempDir tmp;
  const fs::path db = tmp.path() / "velko.db";
  // Version 24 still has the document columns on the partner. The next step turns them into rows
  // of vertragsdokument and drops them.
  build_at_version(db, 24);
  // A single byte that is not valid UTF-8, used as the whole file name.
  const std::string invalid_name = "\xFE";
  write_file(tmp.path() / "dokumente/pachtvertraege/vp-a/a.pdf", "A");
  write_file(tmp.path() / "dokumente/pachtvertraege/vp-b" / invalid_name, "B");
  {
    auto raw = open_raw(db);
    // The cast stores the byte FE in the text column as it is, which a normal string literal could
    // not do. The index blocks the drop of its column, and that drop comes after the documents
    // were recorded.
    exec_or_throw(raw,
                  "INSERT INTO vertragspartner (id, betrieb_id, firma) VALUES ('vp-a', 'betrieb-default', 'A KG'), "
                  "('vp-b', 'betrieb-default', 'B KG');"
                  "UPDATE vertragspartner SET vertrag_dokument_pfad = 'dokumente/pachtvertraege/vp-a/a.pdf', "
                  "vertrag_dokument_name = 'a.pdf' WHERE id = 'vp-a';"
                  "UPDATE vertragspartner SET vertrag_dokument_pfad = 'dokumente/pachtvertraege/vp-b/' || "
                  "CAST(X'FE' AS TEXT) WHERE id = 'vp-b';"
                  // An index on a column the step drops makes its last statement fail.
                  "CREATE INDEX idx_sperre ON vertragspartner(vertrag_dokument_name);");
  }
  auto failed = open_database(db);
  ASSERT_FALSE(failed);
  {
    auto raw = open_raw(db);
    EXPECT_EQ(*read_user_version(raw), 24);
    // The rows of the first attempt must be gone. Otherwise the repeat would record each document
    // a second time under a new id.
    EXPECT_EQ(count_rows(raw, "vertragsdokument"), 0);
    // The old path must still be there, since the repeat reads it to find the file.
    EXPECT_TRUE(*column_exists(raw, "vertragspartner", "vertrag_dokument_pfad"));
    exec_or_throw(raw, "DROP INDEX idx_sperre;");
  }
  // The file has to lie where the restored row says it does, even after the attempt had dealt with
  // it.
  EXPECT_EQ(read_file(tmp.path() / "dokumente/pachtvertraege/vp-a/a.pdf"), "A");

  auto conn = open_database(db);
  ASSERT_TRUE(conn) << conn.error();
  const auto rows = rows_of(*conn, "SELECT vertragspartner_id, id, dokument_pfad FROM vertragsdokument ORDER BY 1");
  // Two partners with a document each, so two rows, although the step ran twice.
  ASSERT_EQ(rows.size(), 2u);
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"vp-a", {"a.pdf", "A"}}, {"vp-b", {"vertragsdokument.pdf", "B"}},  // the stored name is not valid text
  };
  for (const auto& row : rows) {
    const auto cols = split_row(row);
    ASSERT_EQ(cols.size(), 3u);
    const std::string& partner = cols[0];
    const std::string& id = cols[1];
    const std::string& pfad = cols[2];
    // A partner not in the map makes at() throw and so fails the test.
    const auto& [name, content] = expected.at(partner);
    EXPECT_EQ(pfad, "dokumente/pachtvertraege/" + partner + "/" + id + "/" + name);
    EXPECT_EQ(read_file(tmp.path() / pfad), content);
  }
  // The old place is cleared only by the run that succeeded.
  EXPECT_FALSE(fs::exists(tmp.path() / "dokumente/pachtvertraege/vp-a/a.pdf"));
}

// A restored backup is outside input: its stored paths and partner ids must
// not make the document steps write or delete files elsewhere.
TEST(DocumentMoves, NeverWriteOutsideTheDocumentsFolderNorDeleteOutsideTheDatabaseFolder) {
  TempDir tmp;
  const fs::path base = tmp.path() / "daten";
  const fs::path db = base / "velko.db";
  fs::create_directories(base);
  build_at_version(db, 22);
  // Lies beside the database's folder, not inside it.
  const fs::path foreign = tmp.path() / "eigene-dateien" / "alt.pdf";
  write_file(foreign, "ALT");
  write_file(base / "neu.pdf", "NEU");
  write_file(base / "x.pdf", "X");
  {
    auto raw = open_raw(db);
    // Two relations give pp-eins a document each. The one for neu.pdf changed on 1 March 2024, the
    // other on 2 January, so the later neu.pdf is kept and the other is superseded. The second
    // partner's id climbs three levels: from daten/dokumente/pachtvertraege it leads to ausserhalb
    // beside daten.
    exec_or_throw(raw,
                  "INSERT INTO pacht_partei (id, betrieb_id) VALUES ('pp-eins', 'betrieb-default'), "
                  "('../../../ausserhalb', 'betrieb-default');"
                  "UPDATE nutzungsverhaeltnis SET pachtpartei_id = 'pp-eins', vertrag_dokument_pfad = 'neu.pdf', "
                  "updated_at = '2024-03-01 08:00:00' WHERE id = 'nv-flaeche-675';"
                  "UPDATE nutzungsverhaeltnis SET pachtpartei_id = '../../../ausserhalb', "
                  "vertrag_dokument_pfad = 'x.pdf' WHERE id = 'nv-flaeche-699';");
    // The absolute path is known only at run time and is therefore bound as a parameter.
    ASSERT_TRUE(
        raw.execute("UPDATE nutzungsverhaeltnis SET pachtpartei_id = 'pp-eins', vertrag_dokument_pfad = ?1, "
                    "updated_at = '2024-01-02 10:00:00' WHERE id = 'nv-flaeche-676'",
                    {foreign.string()}));
  }
  auto conn = open_database(db);
  ASSERT_TRUE(conn) << conn.error();

  // The superseded document outside the database's folder stays.
  ASSERT_TRUE(fs::exists(foreign));
  EXPECT_EQ(read_file(foreign), "ALT");
  const std::string kept =
      one_of(*conn, "SELECT dokument_pfad FROM vertragsdokument WHERE vertragspartner_id = 'pp-eins'");
  // The document that was kept is read through its recorded path, so the row and the moved file
  // are checked together.
  EXPECT_EQ(read_file(base / kept), "NEU");
  // A partner id that climbs out of the documents folder moves nothing.
  EXPECT_TRUE(fs::exists(base / "x.pdf"));
  // This is where the climbing partner id would have led.
  EXPECT_FALSE(fs::exists(tmp.path() / "ausserhalb"));
  // One row for each of the two partners. The second is recorded although its file was not moved.
  EXPECT_EQ(count_rows(*conn, "vertragsdokument"), 2);
}

}  // namespace
}  // namespace tessavon::db
