// The master data's digest kept beside the change counter: after every kind
// of write (each covered table, the log, the sync's merge, a restore, a
// file written without the counting triggers, a step of the ladder) the
// digest a sync gives is the one read from the tables afresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/master_changes.h"
#include "database/open.h"
#include "importexport/flaechen_csv_import.h"
#include "importexport/shape_import.h"
#include "recordbook/erntejahr.h"
#include "register/flaechen_csv.h"
#include "support/sync_test_support.h"
#include "support/test_support.h"
#include "sync/backup/backup.h"
#include "sync/lan/lan_server.h"
#include "sync/sync_file.h"
#include "sync/sync_merge.h"

namespace tessavon {
namespace {

namespace fs = std::filesystem;

// Fixture around one database file in a directory of its own. A test writes through sql(), or
// closes the file and changes it from outside, and then compares kept(), the digest that may come
// from the stored copy, with from_tables(), which reads the rows afresh. Both work on the same
// connection and gather the same inputs, so a difference between them can only come from the kept
// digest. backup(), restore(), close() and reopen() exchange or release the file under the test.
class KeptDigest {
 public:
  // Works on a copy of the template, so a case can delete rows or drop triggers without the next
  // case seeing it.
  KeptDigest() {
    fs::copy_file(testing::template_database(), file());
    reopen();
  }

  fs::path file() const { return dir_.path() / "velko.db"; }
  // Needs an open connection: between close() and reopen() the optional is empty and must not be
  // dereferenced.
  db::Connection& conn() { return *conn_; }

  // Lets go of the file, so that a step can write to it through another connection or swap it for
  // another.
  void close() { conn_.reset(); }
  // Drops the old connection before opening, so the file is not held twice. Several cases depend
  // on the new open going through db::open_database, since it is what meets a file with missing
  // triggers or an older user_version.
  void reopen() {
    conn_.reset();
    auto opened = db::open_database(file());
    // Throws rather than asserts: a fatal assertion would leave only this function, and the
    // constructor or step that called it would go on with an empty conn_.
    if (!opened) throw std::runtime_error(opened.error());
    conn_.emplace(std::move(*opened));
  }

  // A failed statement marks the test as failed, but the assertion returns only from this method;
  // the calling step runs on.
  void sql(const std::string& statements) {
    auto r = conn().execute_batch(statements);
    ASSERT_TRUE(r) << r.error() << "\n" << statements;
  }

  // The farm and years a sync's answer gives the digest.
  struct Inputs {
    // Empty if no betrieb row has the active farm's id.
    std::optional<std::string> farm_name;
    std::vector<std::int32_t> closed;
  };
  // Read anew for each digest, because some cases change the inputs themselves: closing a harvest
  // year lengthens `closed`, and switching the active farm changes both the name and the farm
  // whose years are listed.
  Inputs inputs() {
    auto farm = db::load_active_betrieb_id(conn());
    EXPECT_TRUE(farm) << farm.error();
    auto closed = recordbook::db_list_geschlossene_erntejahre(conn(), *farm);
    EXPECT_TRUE(closed) << closed.error();
    auto name = conn().query_optional<std::string>("SELECT name FROM betrieb WHERE id = ?1", {*farm});
    EXPECT_TRUE(name) << name.error();
    return {*name, *closed};
  }

  // Asks for the digest the way a sync does. The first call in a case also gives the program the
  // chance to store it, which is what makes the later write a real trial. On an error the failure
  // is recorded and an empty string returned.
  std::string kept() {
    const Inputs in = inputs();
    auto digest = sync::stammdaten_digest(conn(), in.farm_name, in.closed);
    EXPECT_TRUE(digest) << digest.error();
    return digest ? *digest : std::string();
  }
  // The yardstick for kept(): same farm name, same closed years, but computed from the rows
  // whatever the counter says.
  std::string from_tables() {
    const Inputs in = inputs();
    auto digest = sync::stammdaten_digest_from_tables(conn(), in.farm_name, in.closed);
    EXPECT_TRUE(digest) << digest.error();
    return digest ? *digest : std::string();
  }

  // A backup of the file as it stands now.
  fs::path backup(const std::string& name) {
    const fs::path target = dir_.path() / name;
    auto written = sync::write_backup_file(conn(), target);
    EXPECT_TRUE(written) << written.error();
    return target;
  }
  // The connection is closed before the swap and opened after it, so no statement runs against the
  // file that was replaced and the restored one passes through db::open_database.
  void restore(const fs::path& backup) {
    close();
    auto swapped = sync::swap_in_backup(file(), backup);
    EXPECT_TRUE(swapped) << swapped.error();
    reopen();
  }

 private:
  // Declared before conn_ on purpose: members are destroyed in reverse order, so the connection
  // closes before the directory's destructor runs.
  testing::TempDir dir_;
  std::optional<db::Connection> conn_;
};

// Statements run on another connection to `file`, as a program other than
// this one would run them.
void elsewhere(const fs::path& file, const std::string& statements) {
  // Goes through Connection::open instead of db::open_database, so nothing that the program does
  // on opening happens here. Without SQLITE_OPEN_CREATE a wrong path is an error and not a new,
  // empty database.
  auto conn = db::Connection::open(file.string(), SQLITE_OPEN_READWRITE, 5000);
  ASSERT_TRUE(conn) << conn.error();
  auto r = conn->execute_batch(statements);
  ASSERT_TRUE(r) << r.error() << "\n" << statements;
}

// Takes the names from the program's own list, so a trigger added there is dropped here too. There
// is no IF EXISTS: if one is already missing, the batch fails and elsewhere() reports it.
std::string drop_counting_triggers() {
  std::string sql;
  for (const auto& trigger : db::master_change_triggers()) sql += "DROP TRIGGER " + trigger.name + ";";
  return sql;
}

using Step = std::function<void(KeptDigest&)>;

// The lambda owns its text, since it runs long after the argument that built the table row is
// gone.
Step sql(std::string statements) {
  return [statements = std::move(statements)](KeptDigest& d) { d.sql(statements); };
}

using Entries = std::function<std::vector<sync::OplogEntry>(testing::Peer&)>;

// A peer's bundle merged as a LAN sync merges it, or as the sync file's
// import does: with the counting off, its triggers back in place after it.
enum class MergedAs { lan, file };

// The entries are made only when the step runs, by a peer created for that step, so no peer state
// passes from one case to another. Both ways of merging get the same kind of bundle and are held
// to the same trigger count afterwards.
Step merged(MergedAs as, Entries entries) {
  return [as, entries = std::move(entries)](KeptDigest& d) {
    testing::Peer peer;
    const auto bundle = peer.bundle(entries(peer));
    auto report = as == MergedAs::lan ? sync::merge_sync_bundle(d.conn(), bundle)
                                      : sync::merge_sync_file_bundle(d.conn(), sync::view_of(bundle));
    ASSERT_TRUE(report) << report.error();
    // Counts the triggers by name prefix. Too few would mean that later writes go uncounted; the
    // exact comparison also catches extra ones left behind.
    auto triggers = d.conn().query_value<std::int64_t>(
        "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'stammdaten_stand_%'");
    ASSERT_TRUE(triggers) << triggers.error();
    EXPECT_EQ(*triggers, static_cast<std::int64_t>(db::master_change_triggers().size()));
  };
}

Step merge(Entries entries) { return merged(MergedAs::lan, std::move(entries)); }

// Every trigger of the counting is back in place, as its text stands.
void expect_counting_in_place(KeptDigest& d) {
  // Compares the stored text and not just the name, so a trigger put back with another body is not
  // counted. A missing one gives an empty optional, which equals no text.
  std::size_t in_place = 0;
  for (const auto& trigger : db::master_change_triggers()) {
    auto sql = d.conn().query_optional<std::string>(
        "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1", {trigger.name});
    ASSERT_TRUE(sql) << sql.error();
    if (*sql == trigger.sql) ++in_place;
  }
  EXPECT_EQ(in_place, db::master_change_triggers().size());
}

// The same LAN merge of a bundle large enough that the merge pauses the
// counting and moves the counter itself: `entries` after as many new
// measures as that takes.
Step merge_many(Entries entries) {
  // The fillers have ids from massnahme-viele-0 up to kCountingPausedFrom - 1. With no further
  // entries the bundle holds exactly kCountingPausedFrom of them, so that case also tests the
  // limit itself.
  return merge([entries = std::move(entries)](testing::Peer& p) {
    std::vector<sync::OplogEntry> all;
    for (std::size_t i = 0; i < sync::kCountingPausedFrom; ++i) {
      const std::string id = "massnahme-viele-" + std::to_string(i);
      all.push_back(p.upsert("massnahme", id, testing::measure_payload(id)));
    }
    // Put after the fillers and made by the same peer, so the entry that matters is the last of a
    // bundle already large enough.
    for (auto& e : entries(p)) all.push_back(std::move(e));
    return all;
  });
}
Step merge_file(Entries entries) { return merged(MergedAs::file, std::move(entries)); }

// Makes the measure massnahme-grubbern a logged row. The cases show what that means for the
// digest: it covers rows without a log entry, so adding the first entry or removing the only one
// changes it, while editing a logged measure does not.
const std::string kLogGrubbern =
    "INSERT INTO oplog (op_id, entity_type, entity_id, op, payload, device_id, hlc) VALUES ('op-grubbern', "
    "'massnahme', 'massnahme-grubbern', 'UPSERT', '{}', 'device-peer', '000001700000000:00000');";
const std::string kSecondFarm = "INSERT INTO betrieb (id, name) VALUES ('betrieb-zwei', 'Zweithof');";
// A year row on another field, so that a need can be added to it without meeting the need that
// schlag-jahr-nordweizen already has.
const std::string kSecondYearRow =
    "INSERT INTO schlag_jahr (id, schlag_id, jahr) VALUES ('sj-zwei', 'flaeche-schlag-699', 2030);";
const std::string kSample =
    "INSERT INTO bodenprobe (id, schlag_id, probe_datum, art, methode, wert, wert_einheit) VALUES ('probe-eins', "
    "'schlag-nordweizen', '2024-03-01', 'PH', 'CAL', 6.2, 'pH');";

// One case of the table: setup, then a first digest, then the write, then the comparison.
struct Write {
  const char* what;
  std::string setup;  // before the digest is kept
  Step write;
  bool moves;  // whether the digest read from the tables changes
};

TEST(KeptDigestTest, AfterEveryKindOfWriteTheDigestIsTheOneReadFromTheTables) {
  // Rows that look alike differ in what they catch. Deleting a parent also removes the rows
  // hanging on it. INSERT OR REPLACE removes the unlogged need of the same year row, and SQLite
  // fires delete triggers for such a removal only with recursive_triggers on, while the new row's
  // id is already logged; the digest must move all the same.
  const Write writes[] = {
      {"a farm added", "", sql(kSecondFarm), true},
      {"the farm's address changed", "", sql("UPDATE betrieb SET ort = 'Ahrensburg' WHERE id = 'betrieb-default'"),
       true},
      {"another farm deleted", kSecondFarm, sql("DELETE FROM betrieb WHERE id = 'betrieb-zwei'"), true},
      {"a field added", "",
       sql("INSERT INTO schlag (id, betrieb_id, name) VALUES ('schlag-neu', 'betrieb-default', 'Neuland')"), true},
      {"a field renamed", "", sql("UPDATE schlag SET name = 'Nordacker' WHERE id = 'schlag-nordweizen'"), true},
      {"a field deleted with what hangs on it", "", sql("DELETE FROM schlag WHERE id = 'flaeche-schlag-699'"), true},
      {"a parcel added", "",
       sql("INSERT INTO flaeche (id, betrieb_id, name, groesse_ha) VALUES ('flaeche-neu', 'betrieb-default', "
           "'Koppel', 1.5)"),
       true},
      {"a parcel's size changed", "", sql("UPDATE flaeche SET groesse_ha = groesse_ha + 1 WHERE id = 'flaeche-16'"),
       true},
      {"a parcel deleted", "", sql("DELETE FROM flaeche WHERE id = 'flaeche-675'"), true},
      {"a year row added", "", sql(kSecondYearRow), true},
      {"a year row's crop changed", "",
       sql("UPDATE schlag_jahr SET kultur = 'Raps' WHERE id = 'schlag-jahr-nordweizen'"), true},
      {"a year row deleted with its measures", "", sql("DELETE FROM schlag_jahr WHERE id = 'schlag-jahr-nordweizen'"),
       true},
      {"a need added", kSecondYearRow,
       sql("INSERT INTO duengebedarf (id, schlag_jahr_id, kultur, stickstoff_bedarf_kg_ha, ermittelt_am) VALUES "
           "('bedarf-zwei', 'sj-zwei', 'Raps', 180, '2030-02-01')"),
       true},
      {"a need changed", "",
       sql("UPDATE duengebedarf SET stickstoff_bedarf_kg_ha = 99 WHERE id = 'duengebedarf-nordweizen'"), true},
      {"a need deleted", "", sql("DELETE FROM duengebedarf WHERE id = 'duengebedarf-nordweizen'"), true},
      {"a soil sample added", "", sql(kSample), true},
      {"a soil sample changed", kSample, sql("UPDATE bodenprobe SET wert = 6.8 WHERE id = 'probe-eins'"), true},
      {"a soil sample deleted", kSample, sql("DELETE FROM bodenprobe WHERE id = 'probe-eins'"), true},
      {"a measure added", "",
       sql("INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung) VALUES ('massnahme-neu', "
           "'schlag-jahr-nordweizen', 'BODENBEARBEITUNG', '2024-04-01', 'Eggen')"),
       true},
      {"a measure put in the trash", "",
       sql("UPDATE massnahme SET deleted_at = datetime('now') WHERE id = 'massnahme-grubbern'"), true},
      {"a measure taken back from the trash",
       "UPDATE massnahme SET deleted_at = datetime('now') WHERE id = 'massnahme-grubbern';",
       sql("UPDATE massnahme SET deleted_at = NULL WHERE id = 'massnahme-grubbern'"), true},
      {"a measure deleted", "", sql("DELETE FROM massnahme WHERE id = 'massnahme-grubbern'"), true},
      {"a logged measure changed", kLogGrubbern,
       sql("UPDATE massnahme SET bezeichnung = 'Striegeln' WHERE id = 'massnahme-grubbern'"), false},
      {"a log entry for a row that was not logged", "", sql(kLogGrubbern), true},
      {"the only log entry of a row removed", kLogGrubbern, sql("DELETE FROM oplog WHERE op_id = 'op-grubbern'"), true},
      {"a log entry moved to another row", kLogGrubbern,
       sql("UPDATE oplog SET entity_id = 'massnahme-aussaat' WHERE op_id = 'op-grubbern'"), true},
      {"a row replaced under a logged id",
       "INSERT INTO oplog (op_id, entity_type, entity_id, op, payload, device_id, hlc) VALUES ('op-bedarf', "
       "'duengebedarf', 'bedarf-ersatz', 'UPSERT', '{}', 'device-peer', '000001700000000:00000');",
       sql("INSERT OR REPLACE INTO duengebedarf (id, schlag_jahr_id, kultur, stickstoff_bedarf_kg_ha, ermittelt_am) "
           "VALUES ('bedarf-ersatz', 'schlag-jahr-nordweizen', 'Raps', 180, '2030-02-01')"),
       true},
      {"a harvest year closed", "",
       sql("INSERT INTO erntejahr_status (betrieb_id, jahr, geschlossen) SELECT s.betrieb_id, sj.jahr, 1 FROM "
           "schlag_jahr sj JOIN schlag s ON s.id = sj.schlag_id WHERE sj.id = 'schlag-jahr-nordweizen'"),
       true},
      {"another farm made the active one", kSecondFarm,
       [](KeptDigest& d) { ASSERT_TRUE(db::set_active_betrieb_id(d.conn(), "betrieb-zwei")); }, true},
      {"a sync that stores a new measure", "", merge([](testing::Peer& p) {
         // Expected not to move the digest, because the new measure comes in with its log entry
         // and logged rows are outside it.
         return std::vector{p.upsert("massnahme", "massnahme-vom-telefon",
                                     testing::measure_payload("massnahme-"
                                                              "vom-telefon"))};
       }),
       false},
      {"a sync that takes over an unlogged measure", "", merge([](testing::Peer& p) {
         // The row was in the digest as an unlogged one; once the merge logs it, it drops out, so
         // the digest moves.
         return std::vector{p.upsert(
             "massnahme", "massnahme-grubbern",
             testing::measure_payload("massnahme-grubbern", testing::kDemoSchlagJahr, "Striegeln", "device-peer"))};
       }),
       true},
      {"a sync that deletes an unlogged measure", "",
       merge([](testing::Peer& p) { return std::vector{p.remove("massnahme", "massnahme-grubbern")}; }), true},
      {"a sync whose year row lands on an unlogged one by its field and year", "", merge([](testing::Peer& p) {
         // The id sj-vom-telefon is new to the file. The match rests on the field and the current
         // year, so the row touched is one whose id the bundle does not name.
         return std::vector{
             p.upsert("schlag_jahr", "sj-vom-telefon",
                      testing::year_payload("sj-vom-telefon", testing::kDemoSchlag, current_utc_year(), "Dinkel"))};
       }),
       true},
      {"a sync whose need lands on an unlogged one by its year row", "", merge([](testing::Peer& p) {
         return std::vector{p.upsert("duengebedarf", "bedarf-vom-telefon",
                                     testing::need_payload("bedarf-vom-telefon", testing::kDemoSchlagJahr, 99.0))};
       }),
       true},
      {"a sync that stores a new measure and changes a logged one", kLogGrubbern, merge([](testing::Peer& p) {
         // One new and one already logged measure: neither was in the digest before, and neither
         // is in it after.
         return std::vector{
             p.upsert("massnahme", "massnahme-neu-vom-telefon", testing::measure_payload("massnahme-neu-vom-telefon")),
             p.upsert(
                 "massnahme", "massnahme-grubbern",
                 testing::measure_payload("massnahme-grubbern", testing::kDemoSchlagJahr, "Striegeln", "device-peer"))};
       }),
       false},
      {"a large sync of new measures", "", merge_many([](testing::Peer&) { return std::vector<sync::OplogEntry>{}; }),
       false},
      {"a large sync that also takes over an unlogged measure", "", merge_many([](testing::Peer& p) {
         // With the counting paused no trigger notes this takeover. The merge has to see, among
         // many harmless new rows, the one that leaves the digest.
         return std::vector{p.upsert(
             "massnahme", "massnahme-grubbern",
             testing::measure_payload("massnahme-grubbern", testing::kDemoSchlagJahr, "Striegeln", "device-peer"))};
       }),
       true},
      {"a large sync that also deletes an unlogged measure", "",
       merge_many([](testing::Peer& p) { return std::vector{p.remove("massnahme", "massnahme-grubbern")}; }), true},
      {"a large sync whose year row lands on an unlogged one by its field and year", "",
       merge_many([](testing::Peer& p) {
         return std::vector{
             p.upsert("schlag_jahr", "sj-vom-telefon",
                      testing::year_payload("sj-vom-telefon", testing::kDemoSchlag, current_utc_year(), "Dinkel"))};
       }),
       true},
      {"a large sync whose need lands on an unlogged one by its year row", "", merge_many([](testing::Peer& p) {
         return std::vector{p.upsert("duengebedarf", "bedarf-vom-telefon",
                                     testing::need_payload("bedarf-vom-telefon", testing::kDemoSchlagJahr, 99.0))};
       }),
       true},
      {"a large sync that also changes a logged measure", kLogGrubbern, merge_many([](testing::Peer& p) {
         // The counterpart to the takeover above: the measure was logged before the merge, so the
         // digest read from the tables stays the same.
         return std::vector{p.upsert(
             "massnahme", "massnahme-grubbern",
             testing::measure_payload("massnahme-grubbern", testing::kDemoSchlagJahr, "Striegeln", "device-peer"))};
       }),
       false},
      {"a sync file that stores a new measure", "", merge_file([](testing::Peer& p) {
         return std::vector{
             p.upsert("massnahme", "massnahme-aus-datei", testing::measure_payload("massnahme-aus-datei"))};
       }),
       false},
      {"a sync file that takes over an unlogged measure", "", merge_file([](testing::Peer& p) {
         return std::vector{p.upsert(
             "massnahme", "massnahme-grubbern",
             testing::measure_payload("massnahme-grubbern", testing::kDemoSchlagJahr, "Striegeln", "device-peer"))};
       }),
       true},
      {"a backup restored after the field was renamed", "",
       [](KeptDigest& d) {
         const fs::path saved = d.backup("vorher.db");
         d.sql("UPDATE schlag SET name = 'Nordacker' WHERE id = 'schlag-nordweizen'");
         // Stores a digest for the renamed state, so that the restore afterwards has a newer kept
         // digest to get wrong. The old rows come back, which is why the case ends with the digest
         // it began with.
         EXPECT_EQ(d.kept(), d.from_tables());
         d.restore(saved);
       },
       false},
      {"a backup changed elsewhere with its counter put back", "",
       [](KeptDigest& d) {
         const fs::path saved = d.backup("fremd.db");
         // The rename fires the triggers and so moves the counter; setting zaehler must therefore
         // come second. The case shows that an equal counter alone does not prove equal rows.
         elsewhere(saved,
                   "UPDATE schlag SET name = 'Nordacker' WHERE id = 'schlag-nordweizen'; "
                   "UPDATE stammdaten_stand SET zaehler = 0;");
         d.restore(saved);
       },
       true},
      {"a backup whose rows were written without the triggers", "",
       [](KeptDigest& d) {
         const fs::path saved = d.backup("ohne.db");
         // The triggers go first, so the change in size leaves the counter as it was and only the
         // missing triggers hint at it.
         elsewhere(saved, drop_counting_triggers() +
                              "UPDATE flaeche SET groesse_ha = groesse_ha + 1 WHERE id = 'flaeche-16';");
         d.restore(saved);
       },
       true},
      {"the file written without the triggers, then opened", "",
       [](KeptDigest& d) {
         // Closed first, so the write comes from outside while the program has the file shut. The
         // reopening has to notice it.
         d.close();
         elsewhere(d.file(), drop_counting_triggers() + "UPDATE schlag SET name = 'Nordacker';");
         d.reopen();
       },
       true},
      {"a bulk write with the counting off, then a write with it on", "",
       [](KeptDigest& d) {
         auto bulk = db::without_change_counting(d.conn(), [&]() -> Result<void> {
           return d.conn().execute_batch("UPDATE schlag SET name = 'Nordacker' WHERE id = 'schlag-nordweizen'");
         });
         ASSERT_TRUE(bulk) << bulk.error();
         // Stores a digest right after the uncounted write. If the counting were not back on by
         // then, the parcel's change below would leave this digest standing.
         EXPECT_EQ(d.kept(), d.from_tables());
         d.sql("UPDATE flaeche SET groesse_ha = groesse_ha + 1 WHERE id = 'flaeche-16'");
       },
       true},
      {"a bulk write that fails after writing", "",
       [](KeptDigest& d) {
         auto bulk = db::without_change_counting(d.conn(), [&]() -> Result<void> {
           // The body writes first and fails afterwards. Whether the rename stays or not, kept()
           // must agree with the tables; the later change in size is what surely moves the digest.
           if (auto r = d.conn().execute_batch("UPDATE schlag SET name = 'Nordacker'"); !r) return r;
           return fail("abgebrochen");
         });
         EXPECT_FALSE(bulk);
         EXPECT_EQ(d.kept(), d.from_tables());
         d.sql("UPDATE flaeche SET groesse_ha = groesse_ha + 1 WHERE id = 'flaeche-16'");
       },
       true},
      {"fields imported from a shape set", "",
       [](KeptDigest& d) {
         const auto field = [](std::uint64_t zeile, std::string name) {
           importexport::ShapeImportRow row;
           row.zeile = zeile;
           row.name = std::move(name);
           // The ring ends on its first point, 13,52, as GeoJSON asks of a polygon. Both fields
           // share the shape and differ in row number and name.
           row.geometrie = R"({"type":"Polygon","coordinates":[[[13,52],[13,52.1],[13.1,52.1],[13,52]]]})";
           row.gueltig = true;
           return row;
         };
         auto imported = importexport::import_shape_rows(d.conn(), "betrieb-default",
                                                         {field(1, "Heideschlag"), field(2, "Moorkamp")}, 2024);
         ASSERT_TRUE(imported) << imported.error();
         // Proves that both rows were written; an import that skipped them would leave the digest
         // comparison with nothing to test.
         EXPECT_EQ(imported->created, 2u);
         expect_counting_in_place(d);
       },
       true},
      {"parcels imported from a table", "",
       [](KeptDigest& d) {
         // Two data rows under a heading, with decimal commas and one empty rent, so two parcels
         // must be created.
         auto rows = registry::parse_flaechen_csv(
             "Nr;Gemarkung;Flur;Flurstück;Nutzung;Größe (ha);Pacht;Bewirtschaftung;Bio\n"
             "1;Wiesenhof;2;14/1;AL;1,25;;Eigentum;Nein\n"
             "2;Wiesenhof;2;15;GL;0,80;120,00 €;gepachtet;Ja\n");
         ASSERT_TRUE(rows) << rows.error();
         auto imported = importexport::import_flaechen_rows(d.conn(), "betrieb-default", *rows);
         ASSERT_TRUE(imported) << imported.error();
         EXPECT_EQ(imported->created, 2u);
         expect_counting_in_place(d);
       },
       true},
      {"a bulk write counted once that fails, then a write", "",
       [](KeptDigest& d) {
         {
           // The transaction has its own block and is not committed, so it has ended before the
           // triggers and the digest are looked at.
           auto tx = db::Transaction::begin(d.conn());
           ASSERT_TRUE(tx) << tx.error();
           auto bulk = db::counting_once(d.conn(), [&]() -> Result<void> {
             if (auto r = d.conn().execute_batch("UPDATE schlag SET name = 'Nordacker'"); !r) return r;
             return fail("abgebrochen");
           });
           EXPECT_FALSE(bulk);
         }
         expect_counting_in_place(d);
         EXPECT_EQ(d.kept(), d.from_tables());
         d.sql("UPDATE flaeche SET groesse_ha = groesse_ha + 1 WHERE id = 'flaeche-16'");
       },
       true},
      {"a digest asked for while the triggers are off, then a write", "",
       [](KeptDigest& d) {
         // The step itself does not put the triggers back. A digest stored now as valid for the
         // current count could outlive the rename below, because no trigger would have counted it.
         ASSERT_TRUE(db::remove_master_change_triggers(d.conn()));
         EXPECT_EQ(d.kept(), d.from_tables());
         d.sql("UPDATE schlag SET name = 'Nordacker'");
       },
       true},
      {"a step of the ladder that adds a column", "",
       [](KeptDigest& d) {
         d.close();
         elsewhere(d.file(), "ALTER TABLE schlag ADD COLUMN probe TEXT; PRAGMA user_version = " +
                                 std::to_string(db::SCHEMA_VERSION - 1) + ";");
         d.reopen();
       },
       true},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.what);
    // A new file for each case, so the order of the table does not matter.
    KeptDigest d;
    if (!w.setup.empty()) d.sql(w.setup);
    const std::string before = d.kept();
    // Fatal, and it ends the whole test: if the two digests differ before the write, the
    // comparison after it would say nothing about that write.
    ASSERT_EQ(before, d.from_tables());
    w.write(d);
    EXPECT_EQ(d.kept(), d.from_tables());
    // Guards the table itself. Without it a write that matched no row would pass, since both
    // digests would simply stay as they were.
    EXPECT_EQ(d.from_tables() != before, w.moves);
  }
}

// Through the commands: a measure recorded and put in the trash, the farm
// renamed; each sync's digest is the one the tables give.
TEST(KeptDigestTest, CommandsThatRecordAndDeleteMoveTheKeptDigest) {
  testing::Backend b;
  // Returns the kept digest and the fresh one from a single visit to the database, with the farm's
  // name and closed years read once for both.
  const auto digests = [&] {
    return b.with_db([](db::Connection& conn) {
      auto farm = db::load_active_betrieb_id(conn);
      auto closed = recordbook::db_list_geschlossene_erntejahre(conn, *farm);
      auto name = conn.query_optional<std::string>("SELECT name FROM betrieb WHERE id = ?1", {*farm});
      auto kept = sync::stammdaten_digest(conn, *name, *closed);
      auto fresh = sync::stammdaten_digest_from_tables(conn, *name, *closed);
      EXPECT_TRUE(kept && fresh);
      return std::pair{kept.value_or(""), fresh.value_or("")};
    });
  };
  const auto start = digests();
  ASSERT_EQ(start.first, start.second);
  const SortedJson saved = b.ok("save_massnahme", testing::measure_input("Striegeln"));
  const auto recorded = digests();
  EXPECT_EQ(recorded.first, recorded.second);
  const std::string id = saved["massnahmen"][0]["id"].get<std::string>();
  b.ok("delete_massnahme", {{"massnahmeId", id}, {"schlagId", testing::kDemoSchlag}, {"jahr", current_utc_year()}});
  const auto deleted = digests();
  EXPECT_EQ(deleted.first, deleted.second);
  b.ok("save_betrieb", {{"input", {{"id", "betrieb-default"}, {"name", "Hof Linde"}}}});
  const auto renamed = digests();
  EXPECT_EQ(renamed.first, renamed.second);
  // Only the rename must give a new digest. Recording and deleting the measure are held just to
  // agreement between the two.
  EXPECT_NE(renamed.first, deleted.first);
}

}  // namespace
}  // namespace tessavon
