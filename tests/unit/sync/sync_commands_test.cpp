// The sync commands through the dispatcher and the command server: the
// bundle a file holds, the sync identity and device list, and the file's
// export and import with their dialogs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <regex>

#include "app/command_tables.h"
#include "support/server_process.h"
#include "support/sync_test_support.h"
#include "sync/sync_devices.h"
#include "sync/sync_file.h"

namespace tessavon {
namespace {

using testing::kDemoSchlagJahr;
using testing::measure_payload;
using testing::Peer;

// The fraction is cut to the shortest group of three digits that loses nothing: none for whole
// seconds, .120 for 120 ms, six digits for microseconds. A single nanosecond needs all nine, zeros
// included.
TEST(SyncTime, ExportTimesInUtc) {
  using namespace std::chrono;
  struct Case {
    sys_time<nanoseconds> instant;
    std::string expected;
  };
  const auto base = sys_days{2026y / December / 14} + 19h + 26min + 3s;
  const Case cases[] = {
      {base, "2026-12-14T19:26:03+00:00"},
      {base + 120ms, "2026-12-14T19:26:03.120+00:00"},
      {base + 123456us, "2026-12-14T19:26:03.123456+00:00"},
      {base + 123456700ns, "2026-12-14T19:26:03.123456700+00:00"},
      {base + 1ns, "2026-12-14T19:26:03.000000001+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_utc(c.instant), c.expected);

  // The file name's stamp ignores the local zone: 00:30 in a German winter
  // night is 23:30 of the day before.
  const char* old = std::getenv("TZ");
  // The value is copied because the pointer from getenv may no longer be valid once setenv has
  // changed the variable. Afterwards old only tells whether TZ was set at all, so that an unset TZ
  // is restored as unset and not as empty.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  // Midnight of January 15 minus 30 minutes is 23:30 UTC on the 14th. Were the Berlin zone
  // applied, the stamp would read 2025-01-15-003000, wrong in both day and hour.
  EXPECT_EQ(format_utc(sys_days{2025y / January / 15} - 30min, "%Y-%m-%d-%H%M%S"), "2025-01-14-233000");
  if (old) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// The fixture adds nothing of its own. gtest creates a new object for each test, so every test
// works on its own SyncBackend.
class SyncBundleAssembly : public ::testing::Test, public testing::SyncBackend {};

// Checks the bundle in three states: a new installation, a log and tables with awkward content,
// and a second build without changes in between.
TEST_F(SyncBundleAssembly, HoldsTheWholeLogInClockOrderAndEveryRowOfTheSevenTables) {
  // A fresh installation: no entries, but the snapshot lists the demo farm.
  auto fresh = bundle();
  EXPECT_TRUE(fresh.entries.empty());
  ASSERT_TRUE(fresh.stammdaten);
  // The expected sizes are counted in the database, so the test does not depend on how many rows
  // the demo farm has.
  EXPECT_EQ(fresh.stammdaten->betrieb.size(), static_cast<std::size_t>(count("SELECT COUNT(*) FROM betrieb")));
  EXPECT_EQ(fresh.stammdaten->flaeche.size(), static_cast<std::size_t>(count("SELECT COUNT(*) FROM flaeche")));
  EXPECT_EQ(fresh.stammdaten->schlag.size(), static_cast<std::size_t>(count("SELECT COUNT(*) FROM schlag")));
  EXPECT_EQ(fresh.format, "velko-tools-oplog");
  EXPECT_EQ(fresh.schema_version, db::SCHEMA_VERSION);
  EXPECT_EQ(fresh.device_id, device());
  // The clock can land on any instant, so the pattern allows no fraction or one of three, six or
  // nine digits, and nothing in between.
  EXPECT_TRUE(std::regex_match(fresh.exported_at,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << fresh.exported_at;

  // Another farm, a soft-deleted measure, a REAL holding infinity, a log
  // whose received entries sort before the own ones, a deletion.
  b.ok("create_betrieb", {{"input", {{"name", "Zweithof"}, {"setActive", false}}}});
  // local_measure writes the row and one log entry for it. The plain SQL update that follows
  // changes only the row, which is why the deletion has to be logged separately with log_delete.
  local_measure("m-1");
  // 9e999 is too large for a double, so SQLite stores it as infinity, a value JSON has no number
  // for.
  exec("UPDATE massnahme SET deleted_at = '2026-03-02 10:00:00', menge_pro_ha = 9e999 WHERE id = 'm-1'");
  log_delete(db::OplogEntity::massnahme, "m-1");
  Peer early("device-early", 1000);
  // m-early is merged last but expected first, so a bundle in order of arrival would fail here.
  merged(early.bundle({early.upsert("massnahme", "m-early", measure_payload("m-early"))}));

  auto b2 = bundle();
  // The three entries are the received m-early, the creation of m-1 and its deletion. The new farm
  // adds none; it shows up only in the snapshot.
  ASSERT_EQ(b2.entries.size(), 3u);
  EXPECT_EQ(b2.entries[0].entity_id, "m-early");
  EXPECT_EQ(b2.entries[0].device_id, "device-early");
  EXPECT_EQ(b2.entries[0].created_at, "2026-01-01 10:00:00");
  EXPECT_EQ(b2.entries[2].op, "DELETE");
  EXPECT_FALSE(b2.entries[2].payload);
  // Zweithof was created with setActive false, so the snapshot is not limited to the active farm.
  EXPECT_EQ(b2.stammdaten->betrieb.size(), 2u);
  const auto& measures = b2.stammdaten->massnahme;
  auto m1 = std::find_if(measures.begin(), measures.end(), [](const SortedJson& r) { return r["id"] == "m-1"; });
  ASSERT_NE(m1, measures.end());
  // A soft-deleted row stays in the snapshot and carries its deletion time, instead of being left
  // out.
  EXPECT_EQ((*m1)["deleted_at"], "2026-03-02 10:00:00");
  // Infinity is written as null; the key itself stays in the row.
  EXPECT_TRUE((*m1)["menge_pro_ha"].is_null());
  EXPECT_TRUE(std::is_sorted(measures.begin(), measures.end(), [](const SortedJson& x, const SortedJson& y) {
    return x["id"].get<std::string>() < y["id"].get<std::string>();
  }));
  // Rows come out with their keys in byte order.
  const std::string text = sync::write_sync_bundle(b2, sync::JsonLayout::compact);
  // The fragment fixes the first two keys of a row, betrieb_id before created_at, and the compact
  // layout without any spaces.
  EXPECT_NE(text.find(R"("schlag":[{"betrieb_id":"betrieb-default","created_at":")"), std::string::npos);

  // Built again without changes: only the time differs.
  auto b3 = bundle();
  // With the export time made equal, identical text shows that the order of rows, keys and entries
  // is the same from one build to the next.
  b3.exported_at = b2.exported_at;
  EXPECT_EQ(sync::write_sync_bundle(b3, sync::JsonLayout::compact), text);
}

// Tests which log entries a LogSelection picks. The clock values are padded with zeros to a fixed
// width, so comparing them as text gives the same order as comparing the numbers.
TEST_F(SyncBundleAssembly, ASelectionCarriesPerDeviceTheEntriesAfterItsClockInTheLogsOrder) {
  // Three devices whose clocks interleave, two entries on one clock value
  // (stored in the order b-2, a-2), and a device whose id sorts first.
  const char* rows[][3] = {
      {"b-1", "dev-b", "000000000001000:00000"}, {"a-1", "dev-a", "000000000001000:00001"},
      {"b-2", "dev-b", "000000000002000:00000"}, {"a-2", "dev-a", "000000000002000:00000"},
      {"c-1", "dev-c", "000000000002500:00000"}, {"a-3", "dev-a", "000000000003000:00000"},
      {"0-1", "0dev", "000000000000500:00000"},
  };
  // The rows go straight into the table so that the clocks and the order of storage are fixed.
  // Deletions carry no payload, and ?1 serves as both op_id and entity_id, so no matching measures
  // are needed.
  for (const auto& [op, dev, hlc] : rows) {
    exec(
        "INSERT INTO oplog (op_id, entity_type, entity_id, op, payload, device_id, hlc, created_at) "
        "VALUES (?1, 'massnahme', ?1, 'DELETE', NULL, ?2, ?3, '2026-01-01 10:00:00')",
        {op, dev, hlc});
  }
  const auto ops_of = [](const std::vector<sync::OplogEntry>& entries) {
    std::vector<std::string> ops;
    for (const auto& e : entries) ops.push_back(e.op_id);
    return ops;
  };
  // The whole log, in clock order and for equal clocks as stored.
  const auto whole = ops_of(bundle().entries);
  // 0-1 is stored last but has the lowest clock, so it comes first. This is an ASSERT because the
  // first case below uses the same list as its expected result.
  ASSERT_EQ(whole, (std::vector<std::string>{"0-1", "b-1", "a-1", "b-2", "a-2", "c-1", "a-3"}));

  using Clocks = std::vector<sync::DeviceClock>;
  // The selection is filled by position: the clocks already held per device, then optionally the
  // one device wanted, then optionally a clock to send again from.
  struct Case {
    const char* what;
    sync::LogSelection selection;
    std::vector<std::string> expected;
  };
  // A held clock is exclusive, the clock to repeat from is inclusive, and the earlier start wins.
  // Held at 2000 and again from 1000:00001, dev-a gives a-1, a-2 and a-3. Held at 1000:00001 and
  // again from 3000, it gives a-2 and a-3, since starting at 3000 would leave a-2 out. With
  // nothing held the device comes whole, whatever the repeat clock says.
  const Case cases[] = {
      {"nothing held: everything", {}, whole},
      {"all held to the newest: nothing",
       {Clocks{{"0dev", "000000000000500:00000"},
               {"dev-a", "000000000003000:00000"},
               {"dev-b", "000000000002000:00000"},
               {"dev-c", "000000000002500:00000"}}},
       {}},
      {"per device after its clock; a device not named comes whole",
       {Clocks{{"dev-a", "000000000001000:00001"}, {"dev-b", "000000000002000:00000"}}},
       {"0-1", "a-2", "c-1", "a-3"}},
      {"a clock between two entries",
       {Clocks{{"dev-a", "000000000002500:00000"}}},
       {"0-1", "b-1", "b-2", "c-1", "a-3"}},
      {"one device only", {Clocks{{"dev-a", "000000000001000:00001"}}, "dev-a", std::nullopt}, {"a-2", "a-3"}},
      {"one device, again from a clock before the held one",
       {Clocks{{"dev-a", "000000000002000:00000"}}, "dev-a", "000000000001000:00001"},
       {"a-1", "a-2", "a-3"}},
      {"one device, again from a clock after the held one",
       {Clocks{{"dev-a", "000000000001000:00001"}}, "dev-a", "000000000003000:00000"},
       {"a-2", "a-3"}},
      {"one device, nothing held, again from a clock: all of it",
       {Clocks{}, "dev-a", "000000000002000:00000"},
       {"a-1", "a-2", "a-3"}},
      {"a device the log does not hold", {Clocks{}, "dev-x", std::nullopt}, {}},
  };
  for (const auto& c : cases) {
    // The false leaves out the snapshot. The bundle's device_id stays that of this installation,
    // even where all selected entries come from another device.
    auto selected = b.with_db([&](db::Connection& conn) { return sync::build_sync_bundle(conn, false, c.selection); });
    ASSERT_TRUE(selected) << c.what << ": " << selected.error();
    EXPECT_EQ(ops_of(selected->entries), c.expected) << c.what;
    EXPECT_FALSE(selected->stammdaten) << c.what;
    EXPECT_EQ(selected->device_id, device()) << c.what;
  }

  // What the log holds per device, in device-id order.
  auto clocks = b.with_db([](db::Connection& conn) { return sync::load_device_clocks(conn); });
  ASSERT_TRUE(clocks) << clocks.error();
  // Each device is listed with its newest clock: dev-a has three entries and shows 3000. These are
  // the same clocks that select nothing in the second case above.
  EXPECT_EQ(*clocks, (Clocks{{"0dev", "000000000000500:00000"},
                             {"dev-a", "000000000003000:00000"},
                             {"dev-b", "000000000002000:00000"},
                             {"dev-c", "000000000002500:00000"}}));
}

// Compares two ways to the same text: building the whole bundle in memory and writing it out, or
// writing it piece by piece from the database. Quotes, a tab, an infinite number and a deleted row
// are there because the two ways could treat them differently.
TEST_F(SyncBundleAssembly, TheFileWrittenFromTheDatabaseHoldsTheBytesOfTheBundle) {
  local_measure("m-1", "Grubbern \"tief\"\tmit Tab");
  local_measure("m-2", "Hacken");
  exec("UPDATE massnahme SET deleted_at = '2026-03-02 10:00:00', menge_pro_ha = 9e999 WHERE id = 'm-2'");
  log_delete(db::OplogEntity::massnahme, "m-2");
  Peer early("device-early", 1000);
  merged(early.bundle({early.upsert("massnahme", "m-early", measure_payload("m-early"))}));

  using namespace std::chrono;
  // Both ways get this fixed instant; with the current time their exportedAt values would differ.
  const auto instant = sys_days{2026y / December / 14} + 19h + 26min + 3s + 120ms;
  auto whole = b.with_db([&](db::Connection& conn) { return sync::build_sync_bundle(conn, true, instant); });
  ASSERT_TRUE(whole) << whole.error();
  // The run with the snapshot has to come first, because the second run removes it from the shared
  // bundle for good.
  for (const bool with_snapshot : {true, false}) {
    if (!with_snapshot) whole->stammdaten.reset();
    for (const auto layout : {sync::JsonLayout::pretty, sync::JsonLayout::compact}) {
      // Every entry and row taken out as soon as it is written.
      std::string piece, text;
      // The writer appends to piece, which the callback below empties after each part. An indent
      // of 2 gives the pretty layout, 0 the compact one.
      JsonWriter out(piece, layout == sync::JsonLayout::pretty ? 2 : 0);
      auto s = b.with_db([&](db::Connection& conn) {
        return sync::write_sync_bundle_from_db(conn, out, with_snapshot, instant, [&] {
          text += piece;
          piece.clear();
        });
      });
      ASSERT_TRUE(s) << s.error();
      // Text written after the last callback, such as the closing brackets, is still in piece and
      // has to be added.
      EXPECT_EQ(text + piece, sync::write_sync_bundle(*whole, layout));
    }
  }

  // The file's text in its pieces reads back as the bundle.
  auto file = b.with_db([](db::Connection& conn) { return sync::build_sync_file_text(conn); });
  ASSERT_TRUE(file) << file.error();
  auto back = sync::read_sync_bundle(file->joined());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->entries.size(), static_cast<std::size_t>(count("SELECT COUNT(*) FROM oplog")));
  EXPECT_EQ(back->stammdaten->massnahme.size(), static_cast<std::size_t>(count("SELECT COUNT(*) FROM massnahme")));
}

TEST_F(SyncBundleAssembly, SyncInfoAndTheDeviceList) {
  // The device id is created by the first request and kept.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_meta WHERE key = 'device_id'"), 0);
  auto info = b.call("get_sync_info");
  ASSERT_TRUE(info) << info.error();
  const auto parsed = Json::parse(*info);
  std::vector<std::string> keys;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
  // The expected keys are not in alphabetical order, so this pins the order in which the command
  // writes them.
  EXPECT_EQ(keys, (std::vector<std::string>{"deviceId", "schemaVersion", "oplogEntries"}));
  // The pattern is that of a random UUID: the third group starts with the version digit 4, the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(
      std::regex_match(parsed["deviceId"].get<std::string>(),
                       std::regex("device-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(parsed["schemaVersion"], db::SCHEMA_VERSION);
  EXPECT_EQ(parsed["oplogEntries"], 0);
  EXPECT_EQ(b.ok("get_sync_info")["deviceId"], parsed["deviceId"]);

  EXPECT_EQ(*b.call("list_sync_devices"), "[]");
  Peer a("device-a"), z("device-z");
  // The bundles are empty, yet each merge registers the device and counts as a sync. The log stays
  // at 0 entries.
  for (int i = 0; i < 3; ++i) merged(a.bundle({}));
  merged(z.bundle({}));
  // Both times are set back so that the next merge shows which of them it changes: last_sync_at
  // moves on, first_seen_at has to stay.
  exec(
      "UPDATE sync_device SET first_seen_at = '2026-01-01 00:00:00', last_sync_at = '2026-02-01 00:00:00' "
      "WHERE device_id = 'device-a'");
  merged(a.bundle({}));  // a syncs again: newest
  exec("UPDATE sync_device SET last_sync_at = '2026-03-01 00:00:00' WHERE device_id = 'device-z'");
  // One failing merge leaves no trace.
  auto bad = a.bundle({});
  // A bundle with this schema version is refused, and the refusal must not raise the device's sync
  // count.
  bad.schema_version = 1;
  ASSERT_FALSE(merge(bad));
  auto devices = b.ok("list_sync_devices");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]["deviceId"], "device-a");
  // Three merges in the loop and one after the times were set back make 4; the refused fifth is
  // not counted.
  EXPECT_EQ(devices[0]["syncCount"], 4);
  EXPECT_EQ(devices[0]["firstSeenAt"], "2026-01-01 00:00:00");
  EXPECT_NE(devices[0]["lastSyncAt"], "2026-02-01 00:00:00");
  EXPECT_EQ(devices[1]["deviceId"], "device-z");
  EXPECT_EQ(b.ok("get_sync_info")["oplogEntries"], 0);
  // Equal times: ascending ids.
  exec("UPDATE sync_device SET last_sync_at = '2026-04-01 00:00:00'");
  EXPECT_EQ(b.ok("list_sync_devices")[0]["deviceId"], "device-a");
}

// A platform whose dialogs check that the database lock is free while they
// are open: another thread must get it within a second.
class LockCheckingApp : public testing::FakeApp {
 public:
  using FakeApp::FakeApp;
  // While this is null the check is skipped. The test sets it once the backend exists.
  db::DbState* db = nullptr;
  // Starts true and is only ever set to false, so one blocked dialog is enough to fail the test,
  // whatever later dialogs find.
  bool lock_was_free = true;
  std::optional<std::filesystem::path> pick_open_file(const FileDialogOptions& o) override {
    check();
    return FakeApp::pick_open_file(o);
  }
  std::optional<std::filesystem::path> pick_save_file(const FileDialogOptions& o) override {
    check();
    return FakeApp::pick_save_file(o);
  }

 private:
  void check() {
    if (!db) return;
    // Another thread has to ask, since the thread opening the dialog might itself be the holder.
    // Only the bool leaves the lambda; what lock_connection returned is destroyed there, so the
    // check does not keep the lock.
    auto got = std::async(std::launch::async, [this] { return db::lock_connection(*db).has_value(); });
    if (got.wait_for(std::chrono::seconds(1)) != std::future_status::ready) lock_was_free = false;
  }
};

class SyncFileCommands : public ::testing::Test, public testing::SyncBackend {
 protected:
  // The dialog's answer has to be set before the call, because the command opens the dialog while
  // it runs. Result and error text come back as one string, so callers compare success and failure
  // alike.
  std::string export_to(const std::filesystem::path& path) {
    b.app.answer_next_dialog(path);
    auto r = b.call("export_sync_oplog");
    return r ? *r : r.error();
  }
  // Takes the backend to import into, so that a file can go to a second installation as well as to
  // this one.
  std::string import_from(testing::SyncBackend& target, const std::filesystem::path& path) {
    target.b.app.answer_next_dialog(path);
    auto r = target.b.call("import_sync_oplog");
    return r ? *r : r.error();
  }
};

TEST_F(SyncFileCommands, ExportWritesThePrettyBundleWhole) {
  // No answer was set for the dialog, which counts as the user cancelling it.
  local_measure("m-1", "Striegeln");
  // Cancelled: the message and no file.
  EXPECT_EQ(b.err("export_sync_oplog"), "Export abgebrochen.");
  ASSERT_EQ(b.app.dialogs.size(), 1u);
  const auto& dialog = b.app.dialogs[0];
  EXPECT_TRUE(dialog.title.empty());
  ASSERT_EQ(dialog.filters.size(), 1u);
  EXPECT_EQ(dialog.filters[0].name, "JSON");
  EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"json"});
  EXPECT_TRUE(std::regex_match(dialog.default_file_name, std::regex(R"(velko-sync-\d{4}-\d\d-\d\d-\d{6}\.json)")))
      << dialog.default_file_name;

  // Over an existing, longer file: replaced, not partly overwritten, and
  // nothing left beside it.
  testing::TempDir out;
  const auto target = out / "sync.json";
  // Ten million bytes are far more than the bundle needs. If the file were only overwritten from
  // the start, x characters would remain and the check of the ending would fail.
  testing::write_file(target, std::string(10 * 1000 * 1000, 'x'));
  EXPECT_EQ(export_to(target), "\"Sync-Datei gespeichert.\"");
  const std::string text = testing::read_file(target);
  EXPECT_TRUE(text.starts_with("{\n  \"format\": \"velko-tools-oplog\",\n  \"schemaVersion\": "));
  EXPECT_TRUE(text.ends_with("\n}"));
  auto back = sync::read_sync_bundle(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->entries.size(), 1u);
  EXPECT_TRUE(back->stammdaten);
  // The one entry is sync.json itself; a temporary file left behind would make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), std::filesystem::directory_iterator()), 1);

  // Failures give the system's text and touch nothing else.
  std::filesystem::create_directory(out / "ordner");
  EXPECT_EQ(export_to(out / "ordner"), "Is a directory");
  EXPECT_EQ(export_to(out / "fehlt" / "sync.json"), "No such file or directory");
  EXPECT_EQ(testing::read_file(target), text);
  // Now sync.json and the folder ordner. The missing folder fehlt was not created by the failed
  // export.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), std::filesystem::directory_iterator()), 2);
  EXPECT_TRUE(std::filesystem::is_empty(out / "ordner"));
}

TEST_F(SyncFileCommands, ImportRefusesWhatIsNoSyncFile) {
  testing::TempDir in;
  EXPECT_EQ(b.err("import_sync_oplog"), "Import abgebrochen.");
  // A valid bundle, so that in the cases built on it only the added bytes can be the reason for
  // the refusal.
  const std::string bundle_text = sync::write_sync_bundle(Peer().bundle({}, true), sync::JsonLayout::pretty);
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;
  };
  // Two errors are told apart: text that cannot be read as a bundle, and a bundle with all its
  // fields whose format name is a different one.
  const Case cases[] = {
      {"leer.json", "", "Datei ist keine gültige Tessavon-Sync-Datei."},
      {"bom.json", "\xEF\xBB\xBF" + bundle_text, "Datei ist keine gültige Tessavon-Sync-Datei."},
      {"nachsatz.json", bundle_text + "\n}", "Datei ist keine gültige Tessavon-Sync-Datei."},
      {"ohne-entries.json", R"({"format":"velko-tools-oplog","schemaVersion":29,"deviceId":"d","exportedAt":"t"})",
       "Datei ist keine gültige Tessavon-Sync-Datei."},
      {"kein-utf8.json",
       R"({"format":"velko-tools-oplog","schemaVersion":29,"deviceId":"d)"
       "\xFF"
       R"(","exportedAt":"t","entries":[]})",
       "Datei ist keine gültige Tessavon-Sync-Datei."},
      {"fremd.json", R"({"format":"other-tool","schemaVersion":29,"deviceId":"d","exportedAt":"t","entries":[]})",
       "Unbekanntes Sync-Format — keine Tessavon-Sync-Datei."},
  };
  for (const auto& c : cases) {
    testing::write_file(in / c.name, c.bytes);
    EXPECT_EQ(import_from(*this, in / c.name), c.error) << c.name;
  }
  EXPECT_EQ(import_from(*this, in / "fehlt.json"), "No such file or directory");
  // A FIFO never makes the import wait.
  ASSERT_EQ(::mkfifo((in / "fifo.json").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until someone opens it for writing, which nobody
  // does here.
  EXPECT_EQ(import_from(*this, in / "fifo.json"), "Keine reguläre Datei (ein Ordner, ein Gerät oder eine Pipe)");
  // None of the refused files registered its device.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_device"), 0);
}

// A record-book row without its parent's id as text, or with a column its
// table needs left null, is no row of the local save: the import skips it
// with the warning that names it and takes the rest of the file.
TEST_F(SyncFileCommands, APayloadWithoutItsParentFieldIsSkippedAndTheRestOfTheFileTaken) {
  testing::TempDir in;
  const auto without = [](SortedJson p, const char* field, std::optional<SortedJson> instead = std::nullopt) {
    // This asks whether a replacement was given, not what it is. A JSON null passed as the
    // replacement is therefore set as null, while leaving the argument out removes the field.
    if (instead) {
      p[field] = *instead;
    } else {
      p.erase(field);
    }
    return p;
  };
  struct Case {
    std::string type, id;
    SortedJson payload;
  };
  // Each payload is complete except for one field, which is missing, a number instead of text, or
  // null.
  const Case cases[] = {
      {"massnahme", "m-1", without(testing::measure_payload("m-1"), "schlag_jahr_id")},
      {"duengebedarf", "db-1", without(testing::need_payload("db-1", testing::kDemoSchlagJahr), "schlag_jahr_id")},
      {"schlag_jahr", "sj-1", without(testing::year_payload("sj-1", testing::kDemoSchlag, 2031), "schlag_id")},
      {"schlag_jahr", "sj-2", without(testing::year_payload("sj-2", testing::kDemoSchlag, 2031), "schlag_id", 7)},
      {"bodenprobe", "bp-1", without(testing::sample_payload("bp-1", testing::kDemoSchlag), "schlag_id")},
      {"massnahme", "m-2", without(testing::measure_payload("m-2"), "created_at", nullptr)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + "/" + c.id);
    Peer peer;
    const auto file = in / (c.id + ".json");
    // All files go into the same database, so each good measure gets its own id, from m-gut-1 to
    // m-gut-6.
    const std::string good = "m-gut-" + std::to_string(++n);
    testing::write_file(
        file, sync::write_sync_bundle(peer.bundle({peer.upsert("massnahme", good, testing::measure_payload(good)),
                                                   peer.upsert(c.type, c.id, c.payload)}),
                                      sync::JsonLayout::pretty));
    const auto report = SortedJson::parse(import_from(*this, file));
    EXPECT_EQ(report["warnings"],
              SortedJson::array({"Ungültige Payload für " + c.type + "/" + c.id + " übersprungen."}));
    // The entry type is also the table's name. A table name cannot be bound as a parameter, so it
    // is joined into the SQL, while the id is bound.
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + c.type + " WHERE id = ?1", {c.id}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM massnahme WHERE id = ?1", {good}), 1);
  }
}

TEST_F(SyncFileCommands, AFileExportedHereImportsOnASecondInstallationWithTheExactReport) {
  local_measure("m-1", "Striegeln");
  local_measure("m-2", "Hacken");
  log_delete(db::OplogEntity::massnahme, "m-2");
  exec("UPDATE massnahme SET deleted_at = datetime('now') WHERE id = 'm-2'");
  testing::TempDir out;
  ASSERT_EQ(export_to(out / "a.json"), "\"Sync-Datei gespeichert.\"");

  testing::SyncBackend second;
  // The three entries are two creations and one deletion: all are imported, the two upserts
  // applied, the deletion not. Comparing the whole text also fixes the order of the keys and of
  // the warnings.
  EXPECT_EQ(import_from(second, out / "a.json"),
            R"({"importedOps":3,"knownOps":0,"appliedUpserts":2,"appliedDeletes":0,"remappedIds":0,)"
            R"("stammdatenUpserts":0,"stammdatenDeletes":0,"baselineRows":0,"warnings":[)"
            R"("Stammdaten-Abschnitt ignoriert — nur Mobilgeräte übernehmen Stammdaten vom Desktop.",)"
            R"("Löschen von massnahme/m-2 durch Gerät ')" +
                device() + R"(' verworfen — Löschen ist der Desktop-Anwendung vorbehalten."]})");
  EXPECT_EQ(second.value<std::string>("SELECT bezeichnung FROM massnahme WHERE id = 'm-1'"), "Striegeln");
  // The deletion was refused; the creation before it is written instead.
  EXPECT_EQ(second.count("SELECT COUNT(*) FROM massnahme WHERE id = 'm-2' AND deleted_at IS NULL"), 1);

  // This installation's own file imported again: all known, and its own id
  // among the devices.
  const auto own = import_from(*this, out / "a.json");
  // All three entries are already in this log, so they count as known and none is imported twice.
  EXPECT_NE(own.find(R"("importedOps":0,"knownOps":3)"), std::string::npos) << own;
  EXPECT_EQ(b.ok("list_sync_devices")[0]["deviceId"], device());
}

// Builds the dispatcher by hand instead of using the fixture, because the commands have to run
// against the LockCheckingApp.
TEST(SyncFileDialogs, NeverOpenWhileTheDatabaseLockIsHeld) {
  testing::TempDir dir;
  std::filesystem::copy_file(testing::template_database(), dir / std::string(kDatabaseFileName));
  auto backend = app::setup_backend(dir.path());
  ASSERT_TRUE(backend) << backend.error();
  LockCheckingApp app(dir.path());
  app.db = backend->db.get();
  shell::TaskPool pool(1);
  // The dispatcher refers to the app, the backend and the pool, so it is declared after them and
  // destroyed before them.
  shell::Dispatcher dispatcher(Context{app, *backend->db, *backend->lan}, pool, app::command_table());
  const auto run = [&](const char* name) {
    // The promise turns the callback into a blocking call. Capturing it by reference works because
    // get() waits for the answer before the lambda returns.
    std::promise<Answer> answer;
    CommandCall call;
    call.name = name;
    call.respond = [&](Answer a) { answer.set_value(std::move(a)); };
    dispatcher.invoke(std::move(call));
    return answer.get_future().get();
  };
  app.answer_next_dialog(dir / "out.json");
  EXPECT_TRUE(run("export_sync_oplog"));
  // The same path again: the import reads the file the export has just written.
  app.answer_next_dialog(dir / "out.json");
  EXPECT_TRUE(run("import_sync_oplog"));
  // lock_was_free starts as true, so the next check means something only if both dialogs were
  // really opened.
  EXPECT_EQ(app.dialogs.size(), 2u);
  EXPECT_TRUE(app.lock_was_free);
}

// Runs the same exchange over HTTP between two server processes, each with its own data directory.
TEST(SyncFileServer, ExportOnOneServerImportOnAnother) {
  testing::TempDir dir;
  testing::ServerProcess a(dir / "a"), b(dir / "b");
  ASSERT_GT(a.port_, 0);
  ASSERT_GT(b.port_, 0);
  // A server has no user to pick a file, so the path is posted to /test/dialog before the command
  // that opens the dialog.
  const std::string dialog = write_json(Json{{"path", (dir / "sync.json").string()}});
  ASSERT_EQ(a.post("/test/dialog", dialog).status, 200);
  EXPECT_EQ(a.post("/invoke/export_sync_oplog").body, "\"Sync-Datei gespeichert.\"");
  const auto device_a = Json::parse(a.post("/invoke/get_sync_info").body)["deviceId"].get<std::string>();

  ASSERT_EQ(b.post("/test/dialog", dialog).status, 200);
  const auto imported = b.post("/invoke/import_sync_oplog");
  EXPECT_EQ(imported.status, 200);
  // The exported log is empty, so all counts are 0. The file still holds the snapshot, which
  // brings the one warning.
  EXPECT_EQ(imported.body,
            R"({"importedOps":0,"knownOps":0,"appliedUpserts":0,"appliedDeletes":0,"remappedIds":0,)"
            R"("stammdatenUpserts":0,"stammdatenDeletes":0,"baselineRows":0,"warnings":[)"
            R"("Stammdaten-Abschnitt ignoriert — nur Mobilgeräte übernehmen Stammdaten vom Desktop."]})");
  // Even an import without entries registers the sending device.
  EXPECT_EQ(Json::parse(b.post("/invoke/list_sync_devices").body)[0]["deviceId"], device_a);

  // A null path stands for a cancelled dialog. The command then fails with status 400 and the bare
  // message as its body, without the JSON quotes a successful text result has.
  ASSERT_EQ(b.post("/test/dialog", R"({"path":null})").status, 200);
  const auto cancelled = b.post("/invoke/import_sync_oplog");
  EXPECT_EQ(cancelled.status, 400);
  EXPECT_EQ(cancelled.body, "Import abgebrochen.");
}

}  // namespace
}  // namespace tessavon
