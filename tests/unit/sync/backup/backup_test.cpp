// Backup and restore of the database: the backup's copy and its failures,
// the checks of a file to restore, the swap of the database file with its
// failures, and the reopen around it; the commands through the dispatcher
// and through the real command server.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "database/pool.h"
#include "support/db_test_support.h"
#include "support/land_test_support.h"
#include "support/server_process.h"
#include "sync/backup/backup.h"
#include "sync/backup/backup_file.h"

namespace tessavon {
namespace {

namespace fs = std::filesystem;
using db::testing::exec_or_throw;
using db::testing::open_raw;
using db::testing::rows_of;
using db::testing::table_counts;
using testing::read_file;
using testing::TempDir;

// What the sqlite3 tool prints for `sql` on `file` (one value per line).
std::string sqlite3_tool(const fs::path& file, const std::string& sql) {
  const std::string command = "sqlite3 -batch '" + file.string() + "' \"" + sql + "\" 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return "popen failed";
  std::string out;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

// A copy of the migrated demo database.
void copy_demo_database(const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(testing::template_database(), to, fs::copy_options::overwrite_existing);
}

void run_sql(const fs::path& file, const std::string& sql) {
  auto conn = open_raw(file);
  exec_or_throw(conn, sql);
}

// Garbage over the cell pointers of an index's root page: the file still
// opens and its schema reads, but the quick check finds the damage.
void damage_an_index_page(const fs::path& file) {
  int root = 0, page_size = 0;
  {
    auto conn = open_raw(file);
    root = *conn.query_value<std::int32_t>(
        "SELECT rootpage FROM sqlite_master WHERE type = 'index' AND name = 'idx_schlag_betrieb_id'");
    page_size = *conn.query_value<std::int32_t>("PRAGMA page_size");
  }
  std::FILE* f = std::fopen(file.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fseek(f, static_cast<long>(page_size) * (root - 1) + 8, SEEK_SET);
  const std::string junk(64, '\xff');
  std::fwrite(junk.data(), 1, junk.size(), f);
  std::fclose(f);
}

// Every file in a folder, by name.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---- create_backup through the dispatcher ----

class CreateBackup : public testing::LandBackend {
 protected:
  fs::path live() const { return data_dir() / "velko.db"; }

  std::vector<std::string> parcel_names() {
    return with_db([](db::Connection& conn) { return rows_of(conn, "SELECT name FROM flaeche ORDER BY id"); });
  }
};

TEST_F(CreateBackup, WritesTheWholeDatabaseOverAnExistingFileReadableBySqlite3) {
  TempDir out;
  const fs::path target = out / "velko-backup.db";
  testing::write_file(target, "eine ältere Datei, die ersetzt wird");
  app().answer_next_dialog(target);

  EXPECT_EQ(ok("create_backup"), "Backup gespeichert.");

  ASSERT_EQ(app().dialogs.size(), 1u);
  const auto& dialog = app().dialogs[0];
  EXPECT_EQ(dialog.title, "");
  EXPECT_EQ(dialog.default_file_name, "velko-backup-" + local_date_today() + ".db");
  ASSERT_EQ(dialog.filters.size(), 1u);
  EXPECT_EQ(dialog.filters[0].name, "SQLite-Datenbank");
  EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"db"});

  // A fresh database file, not the old bytes with something appended.
  EXPECT_EQ(sqlite3_tool(target, "PRAGMA quick_check; PRAGMA user_version;"), "ok\n31\n");
  std::string names;
  for (const auto& n : parcel_names()) names += n + "\n";
  EXPECT_EQ(sqlite3_tool(target, "SELECT name FROM flaeche ORDER BY id;"), names);
  auto copy = open_raw(target);
  EXPECT_EQ(table_counts(copy), with_db([](db::Connection& conn) { return table_counts(conn); }));
  // Only the finished file is left: no temporary file beside it.
  EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"velko-backup.db"});
  EXPECT_EQ(log_entries(), 0u);
}

#ifdef TESSAVON_BENCH_FARM_GENERATOR
TEST(CreateBackupOfTheBenchmarkFarm, CopiesEveryRowOfTheLargeFarm) {
  TempDir dir;
  const fs::path farm = dir / "farm.db";
  ASSERT_EQ(std::system((std::string(TESSAVON_BENCH_FARM_GENERATOR) + " '" + farm.string() + "' >/dev/null").c_str()),
            0);
  auto conn = db::open_database(farm);
  ASSERT_TRUE(conn);
  testing::FakeApp app(dir.path());
  db::DbState state(farm, std::move(*conn));
  app.answer_next_dialog(dir / "sicherung.db");
  ASSERT_EQ(sync::create_backup_body(app, state), "Backup gespeichert.");

  EXPECT_EQ(sqlite3_tool(dir / "sicherung.db", "PRAGMA quick_check; PRAGMA user_version;"), "ok\n31\n");
  const std::string per_table =
      "SELECT (SELECT COUNT(*) FROM flaeche), (SELECT COUNT(*) FROM schlag), (SELECT COUNT(*) FROM massnahme), "
      "(SELECT COUNT(*) FROM schlag_jahr), (SELECT SUM(groesse_ha) FROM flaeche);";
  EXPECT_EQ(sqlite3_tool(dir / "sicherung.db", per_table), sqlite3_tool(farm, per_table));
  EXPECT_EQ(sqlite3_tool(dir / "sicherung.db", "SELECT COUNT(*) > 2999 FROM flaeche;"), "1\n");
}
#endif

TEST_F(CreateBackup, CancelledDialogWritesAndLogsNothing) {
  EXPECT_EQ(err("create_backup"), "Backup abgebrochen.");
  EXPECT_EQ(log_entries(), 0u);
}

TEST_F(CreateBackup, TheProposedNameCarriesTheLocalDateNotTheUtcDate) {
  // Fourteen hours ahead of UTC the local date differs from the UTC date
  // from 10:00 UTC on, twelve hours behind it before 12:00 UTC: at any time
  // one of the two zones tells the dates apart.
  struct Zone {
    const char* tz;
    int offset_hours;
  };
  const char* old_tz = std::getenv("TZ");
  const std::optional<std::string> saved = old_tz ? std::optional<std::string>(old_tz) : std::nullopt;
  for (const Zone zone : {Zone{"Etc/GMT-14", 14}, Zone{"Etc/GMT+12", -12}}) {
    SCOPED_TRACE(zone.tz);
    ::setenv("TZ", zone.tz, 1);
    ::tzset();
    app().dialogs.clear();
    EXPECT_EQ(err("create_backup"), "Backup abgebrochen.");
    const std::time_t local = std::time(nullptr) + zone.offset_hours * 3600;
    std::tm tm{};
    ::gmtime_r(&local, &tm);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
    ASSERT_EQ(app().dialogs.size(), 1u);
    EXPECT_EQ(app().dialogs[0].default_file_name, "velko-backup-" + std::string(date) + ".db");
  }
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST_F(CreateBackup, RefusesTheLiveFileAndItsSideFiles) {
  fs::create_directories(data_dir() / "sub");
  fs::create_directory_symlink(data_dir(), data_dir() / "link");
  const std::string before = read_file(live());
  const std::vector<fs::path> targets = {live(),
                                         data_dir() / "velko.db-wal",
                                         data_dir() / "velko.db-shm",
                                         data_dir() / "velko.db-journal",
                                         data_dir() / "sub" / ".." / "velko.db",
                                         data_dir() / "link" / "velko.db"};
  for (const auto& target : targets) {
    app().answer_next_dialog(target);
    EXPECT_EQ(err("create_backup"), "Die laufende Datenbank kann nicht als Sicherungsziel gewählt werden.") << target;
  }
  // Still the same file under the same open connection.
  EXPECT_EQ(read_file(live()), before);
  EXPECT_FALSE(fs::exists(data_dir() / "velko.db-wal"));
  add_parcel(1.0, "Nach dem Versuch");
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM flaeche WHERE name = 'Nach dem Versuch'"), 1);
  EXPECT_NE(log_text().find("/command: Die laufende Datenbank kann nicht"), std::string::npos) << log_text();
}

TEST_F(CreateBackup, AFailedBackupLeavesAnExistingFileAsItWas) {
  struct Case {
    std::string name;
    std::function<fs::path(const fs::path& folder)> prepare;  // returns the target
    std::string expected_prefix;
    std::function<void()> during = [] {};
  };
  const std::string old_bytes = "die Sicherung von gestern";
  std::vector<Case> cases = {
      {"writes fail midway (as on a full disk)",
       [&](const fs::path& folder) {
         testing::write_file(folder / "backup.db", old_bytes);
         return folder / "backup.db";
       },
       "Backup konnte nicht erstellt werden: disk I/O error"},
      {"folder missing", [](const fs::path& folder) { return folder / "fehlt" / "backup.db"; },
       "Backup konnte nicht erstellt werden: No such file or directory"},
      {"a folder with files at the target",
       [](const fs::path& folder) {
         testing::write_file(folder / "backup.db" / "inhalt.txt", "bleibt");
         return folder / "backup.db";
       },
       "Vorhandene Datei konnte nicht ersetzt werden: "},
      {"invalid characters", [](const fs::path& folder) { return folder / "backup\xff.db"; },
       "Der Zielpfad enthält ungültige Zeichen."},
  };
  // Folder rights do not stop root; the failing writes above stand in for them there.
  if (::geteuid() != 0) {
    cases.push_back({"read-only folder",
                     [&](const fs::path& folder) {
                       testing::write_file(folder / "backup.db", old_bytes);
                       fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                       return folder / "backup.db";
                     },
                     "Backup konnte nicht erstellt werden: Permission denied"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    const fs::path target = c.prepare(out.path());
    const auto before = names_in(out.path());
    app().answer_next_dialog(target);

    // A file size limit makes every write past it fail as on a full disk.
    struct rlimit old_limit {};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    const bool full_disk = c.name.starts_with("writes fail");
    if (full_disk) {
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit small = old_limit;
      small.rlim_cur = 64 * 1024;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    const auto answer = err("create_backup");
    if (full_disk) ::setrlimit(RLIMIT_FSIZE, &old_limit);

    EXPECT_EQ(answer.substr(0, c.expected_prefix.size()), c.expected_prefix) << answer;
    fs::permissions(out.path(), fs::perms::owner_all);
    EXPECT_EQ(names_in(out.path()), before);
    if (fs::is_regular_file(target)) {
      EXPECT_EQ(read_file(target), old_bytes);
    } else if (fs::is_directory(target)) {
      EXPECT_EQ(read_file(target / "inhalt.txt"), "bleibt");
    }
  }
  // Each failure was logged as a command failure; the live data are unharmed.
  EXPECT_EQ(log_entries(), cases.size());
  EXPECT_EQ(value<std::string>("PRAGMA quick_check"), "ok");
}

// A database larger than the engine's page cache makes the copy spill into
// a journal beside the temporary file; a write that fails there (as on a
// full disk) must not leave that journal behind.
TEST_F(CreateBackup, AFailedBackupOfALargeDatabaseLeavesNothingBesideTheTarget) {
  exec("INSERT INTO app_settings (key, value) VALUES ('ballast', hex(randomblob(3000000)))");
  for (const std::uint64_t limit : {64u * 1024u, 1024u * 1024u, 4u * 1024u * 1024u}) {
    SCOPED_TRACE(limit);
    TempDir out;
    const std::string old_bytes = "die Sicherung von gestern";
    testing::write_file(out / "backup.db", old_bytes);
    app().answer_next_dialog(out / "backup.db");

    struct rlimit old_limit {};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const auto answer = err("create_backup");
    ::setrlimit(RLIMIT_FSIZE, &old_limit);

    EXPECT_EQ(answer, "Backup konnte nicht erstellt werden: disk I/O error");
    EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"backup.db"});
    EXPECT_EQ(read_file(out / "backup.db"), old_bytes);
  }
  // With room enough the same database is saved whole.
  TempDir out;
  app().answer_next_dialog(out / "backup.db");
  EXPECT_EQ(ok("create_backup"), "Backup gespeichert.");
  EXPECT_EQ(sqlite3_tool(out / "backup.db", "SELECT length(value) FROM app_settings WHERE key = 'ballast';"),
            "6000000\n");
  EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"backup.db"});
}

// ---- restore through the command server ----

// One server on a fresh data directory answers every kind of file; after
// each refusal the live data are exactly as they were.
TEST(RestoreBackupServer, RefusesBadFilesKeepingTheDataAndRestoresGoodOnesMigrated) {
  TempDir dir;
  const fs::path data = dir / "data";
  const fs::path files = dir / "files";
  fs::create_directories(files);
  testing::ServerProcess server(data);
  ASSERT_GT(server.port_, 0) << server.first_line_;
  auto invoke = [&](const std::string& command, const std::string& args = "{}") {
    return server.post("/invoke/" + command, args);
  };
  auto choose = [&](const std::optional<fs::path>& path) {
    const SortedJson body = {{"path", path ? SortedJson(path->string()) : SortedJson(nullptr)}};
    ASSERT_EQ(server.post("/test/dialog", write_json(body)).status, 200);
  };

  // The current state, saved through the server.
  choose(files / "aktuell.db");
  EXPECT_EQ(invoke("create_backup").body, "\"Backup gespeichert.\"");
  const auto parcels = invoke("list_flaechen").body;
  const auto farms = invoke("list_betriebe").body;

  // Files to refuse.
  testing::write_file(files / "notizen.txt", "Nr.;Gemarkung;Flur\n1;Bach;3\n");
  testing::write_file(files / "kurz.db", "SQLite format");
  testing::write_file(files / "kopf.db", std::string("SQLite format 3\0", 16) + std::string(4096, 'x'));
  copy_demo_database(files / "beschaedigt.db");
  damage_an_index_page(files / "beschaedigt.db");
  copy_demo_database(files / "neuer.db");
  run_sql(files / "neuer.db", "PRAGMA user_version = 32");
  copy_demo_database(files / "negativ.db");
  run_sql(files / "negativ.db", "PRAGMA user_version = -1");
  copy_demo_database(files / "ganz-negativ.db");
  run_sql(files / "ganz-negativ.db", "PRAGMA user_version = -2147483648");
  run_sql(files / "fremd.db", "CREATE TABLE kunde (id INTEGER PRIMARY KEY, name TEXT)");
  copy_demo_database(files / "trigger.db");
  run_sql(files / "trigger.db", "CREATE TRIGGER leere AFTER INSERT ON flaeche BEGIN DELETE FROM flaeche; END;");
  copy_demo_database(files / "sicht.db");
  run_sql(files / "sicht.db", "CREATE VIEW alle AS SELECT * FROM flaeche");
  fs::create_directory(files / "ordner.db");
  ASSERT_EQ(::mkfifo((files / "fifo.db").c_str(), 0644), 0);

  struct Case {
    std::optional<std::string> file;  // none: the dialog is cancelled
    std::string answer;
  };
  const std::string not_regular =
      "Die Datei konnte nicht gelesen werden: Keine reguläre Datei (ein Ordner, ein Gerät oder eine Pipe)";
  const Case refusals[] = {
      {std::nullopt, "Wiederherstellung abgebrochen."},
      {"fehlt.db", "Die Datei konnte nicht gelesen werden: No such file or directory"},
      {"ordner.db", not_regular},
      {"fifo.db", not_regular},
      {"notizen.txt", "Die ausgewählte Datei ist keine SQLite-Datenbank."},
      {"kurz.db", "Die ausgewählte Datei ist keine SQLite-Datenbank."},
      {"kopf.db", "Die ausgewählte Datei ist keine SQLite-Datenbank."},
      {"beschaedigt.db", "Die Backup-Datei ist beschädigt (Integritätsprüfung fehlgeschlagen)."},
      {"neuer.db",
       "Das Backup stammt aus einer neueren App-Version (Schema v32, diese App unterstützt bis v31). Bitte zuerst die "
       "App aktualisieren."},
      {"fremd.db", "Die Datei ist keine Tessavon-Datensicherung (Tabelle 'betrieb' fehlt)."},
      // No version of the program writes a negative schema version; the
      // upgrade would take the file for a new one and run every step again.
      {"negativ.db", "Die Datei ist keine Tessavon-Datensicherung (Schema v-1)."},
      {"ganz-negativ.db", "Die Datei ist keine Tessavon-Datensicherung (Schema v-2147483648)."},
      {"trigger.db", "Die Datei enthält Trigger oder Sichten und wird nicht wiederhergestellt."},
      {"sicht.db", "Die Datei enthält Trigger oder Sichten und wird nicht wiederhergestellt."},
  };
  const std::string live_bytes = read_file(data / "velko.db");
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.file.value_or("(abgebrochen)"));
    choose(c.file ? std::optional<fs::path>(files / *c.file) : std::nullopt);
    const auto reply = invoke("restore_backup");
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, c.answer);
    EXPECT_EQ(read_file(data / "velko.db"), live_bytes);
    EXPECT_EQ(invoke("list_flaechen").body, parcels);
  }
  EXPECT_EQ(names_in(data), (std::vector<std::string>{"logs", "velko.db"}));
  EXPECT_EQ(read_file(data / "logs" / "app.log").find("[ERROR]"), std::string::npos);

  // The open dialog as the restore asks for it.
  const auto platform = SortedJson::parse(server.get("/test/platform").body);
  ASSERT_TRUE(platform.contains("dialogs")) << write_json(platform);
  EXPECT_EQ(
      write_json(platform["dialogs"].back()),
      R"({"defaultFileName":"","filters":[{"extensions":["db"],"name":"SQLite-Datenbank"}],"kind":"open","title":""})");

  // A backup at an older schema version comes back migrated, and the data
  // it replaced are kept beside the database.
  db::testing::load_fixture("v12", files / "alt-v12.db");
  choose(files / "alt-v12.db");
  EXPECT_EQ(invoke("restore_backup").body, "\"Backup wiederhergestellt.\"");
  EXPECT_EQ(sqlite3_tool(data / "velko.db", "PRAGMA user_version;"), "31\n");
  const auto restored = SortedJson::parse(invoke("list_betriebe").body);
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0]["name"], "Hof am Bach");
  EXPECT_EQ(restored[0]["isActive"], true);
  EXPECT_NE(invoke("list_flaechen").body.find("Bergers Acker"), std::string::npos);
  EXPECT_EQ(sqlite3_tool(data / "velko.db.pre-restore", "SELECT name FROM flaeche ORDER BY id;"),
            sqlite3_tool(files / "aktuell.db", "SELECT name FROM flaeche ORDER BY id;"));

  // The current backup brings everything back; the safety copy is now the
  // migrated old state.
  choose(files / "aktuell.db");
  EXPECT_EQ(invoke("restore_backup").body, "\"Backup wiederhergestellt.\"");
  EXPECT_EQ(invoke("list_flaechen").body, parcels);
  EXPECT_EQ(invoke("list_betriebe").body, farms);
  EXPECT_EQ(sqlite3_tool(data / "velko.db.pre-restore", "SELECT name FROM betrieb;"), "Hof am Bach\n");
  EXPECT_EQ(names_in(data), (std::vector<std::string>{"logs", "velko.db", "velko.db.pre-restore"}));
  EXPECT_EQ(read_file(data / "logs" / "app.log").find("[ERROR]"), std::string::npos);
}

// Files that pass every check but do not hold this version's tables and
// columns once migrated are refused before anything is replaced: the data
// and the running program stay as they were, also after a restart.
TEST(RestoreBackupServer, AFileWithoutTheCurrentSchemaIsRefusedAndTheDataStay) {
  TempDir dir;
  const fs::path data = dir / "data";
  const fs::path files = dir / "files";
  fs::create_directories(files);
  std::optional<testing::ServerProcess> server(std::in_place, data);
  ASSERT_GT(server->port_, 0) << server->first_line_;
  auto choose = [&](const fs::path& path) {
    ASSERT_EQ(server->post("/test/dialog", write_json(SortedJson{{"path", path.string()}})).status, 200);
  };
  const auto parcels = server->post("/invoke/list_flaechen").body;
  const auto fields = server->post("/invoke/list_schlaege", R"({"jahr":2024})").body;

  run_sql(files / "nur-betrieb-v31.db",
          "CREATE TABLE betrieb (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL); "
          "INSERT INTO betrieb VALUES ('b-1', 'Hof'); PRAGMA user_version = 31;");
  run_sql(files / "nur-betrieb-v0.db",
          "CREATE TABLE betrieb (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL); "
          "INSERT INTO betrieb VALUES ('b-1', 'Hof');");
  copy_demo_database(files / "ohne-tabelle.db");
  run_sql(files / "ohne-tabelle.db", "DROP TABLE sync_device");
  copy_demo_database(files / "ohne-spalte.db");
  run_sql(files / "ohne-spalte.db", "ALTER TABLE massnahme DROP COLUMN plausibilitaet_ignoriert_am");

  const std::string frame_end = ". Die bisherigen Daten wurden nicht verändert.";
  struct Case {
    std::string file;
    std::string detail;
  };
  const Case cases[] = {
      {"nur-betrieb-v31.db", "Spalte 'betrieb.created_at' fehlt"},
      {"nur-betrieb-v0.db", "Spalte 'betrieb.created_at' fehlt"},
      {"ohne-tabelle.db", "Tabelle 'sync_device' fehlt"},
      {"ohne-spalte.db", "Spalte 'massnahme.plausibilitaet_ignoriert_am' fehlt"},
  };
  const std::string live_bytes = read_file(data / "velko.db");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    choose(files / c.file);
    const auto reply = server->post("/invoke/restore_backup");
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "Wiederherstellung fehlgeschlagen: " + c.detail + frame_end);
    EXPECT_EQ(read_file(data / "velko.db"), live_bytes);
    EXPECT_EQ(names_in(data), (std::vector<std::string>{"logs", "velko.db"}));
    // The program goes on with the old file.
    EXPECT_EQ(server->post("/invoke/list_flaechen").body, parcels);
    EXPECT_EQ(server->post("/invoke/list_schlaege", R"({"jahr":2024})").body, fields);
  }
  server.reset();
  server.emplace(data);
  ASSERT_GT(server->port_, 0) << server->first_line_;
  EXPECT_EQ(server->post("/invoke/list_flaechen").body, parcels);
  EXPECT_EQ(server->post("/invoke/list_schlaege", R"({"jahr":2024})").body, fields);
}

// A backup padded past its last page restores at its real size: only the
// database's pages are staged, the padding is never copied.
TEST(RestoreBackupServer, ABackupPaddedPastItsLastPageRestoresAtItsRealSize) {
  TempDir dir;
  const fs::path data = dir / "data";
  const fs::path backup = dir / "files" / "gepolstert.db";
  copy_demo_database(backup);
  run_sql(backup, "UPDATE flaeche SET name = name || ' (gesichert)'; PRAGMA journal_mode = DELETE;");
  const auto real_size = fs::file_size(backup);
  const std::string expected_names = sqlite3_tool(backup, "SELECT name FROM flaeche ORDER BY id;");
  // Sparse, as `truncate -s 16G` makes it: cheap to write, 16 GiB to copy whole.
  fs::resize_file(backup, std::uintmax_t{16} << 30);

  testing::ServerProcess server(data);
  ASSERT_GT(server.port_, 0) << server.first_line_;
  ASSERT_EQ(server.post("/test/dialog", write_json(SortedJson{{"path", backup.string()}})).status, 200);
  const auto reply = server.post("/invoke/restore_backup");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "\"Backup wiederhergestellt.\"");
  EXPECT_NE(server.post("/invoke/list_flaechen").body.find(" (gesichert)"), std::string::npos);
  server.stop();

  EXPECT_EQ(fs::file_size(data / "velko.db"), real_size);
  EXPECT_EQ(sqlite3_tool(data / "velko.db", "PRAGMA quick_check;"), "ok\n");
  EXPECT_EQ(sqlite3_tool(data / "velko.db", "SELECT name FROM flaeche ORDER BY id;"), expected_names);
  EXPECT_EQ(names_in(data), (std::vector<std::string>{"logs", "velko.db", "velko.db.pre-restore"}));
}

// ---- the swap and the reopen around it ----

class SwapInBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    copy_demo_database(live);
    auto conn = db::open_database(live);
    ASSERT_TRUE(conn) << conn.error();
    state = std::make_unique<db::DbState>(live, std::move(*conn));
  }

  std::vector<std::string> parcel_names() {
    auto guard = db::lock_connection(*state);
    if (!guard) return {guard.error()};
    return rows_of(guard->connection(), "SELECT name FROM flaeche ORDER BY name");
  }

  TempDir dir;
  const fs::path live = dir / "data" / "velko.db";
  std::unique_ptr<db::DbState> state;
};

TEST_F(SwapInBackup, ReplacesTheFileLeavingNoStaleSideFiles) {
  const fs::path backup = dir / "backup.db";
  copy_demo_database(backup);
  run_sql(backup, "UPDATE flaeche SET name = 'Aus der Sicherung'");
  // An earlier attempt left a -wal beside the staged name: a journal of a
  // copy of the same backup in which every parcel was renamed.
  {
    const fs::path other = dir / "other.db";
    fs::copy_file(backup, other);
    auto conn = open_raw(other);
    sqlite3_db_config(conn.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    exec_or_throw(conn, "PRAGMA journal_mode = WAL; UPDATE flaeche SET name = 'Aus einem alten Journal'");
    fs::copy_file(dir / "other.db-wal", sync::path_with_suffix(live, ".restoring-wal"));
  }
  testing::write_file(sync::path_with_suffix(live, ".restoring-shm"), "alt");
  const std::string old_bytes = read_file(live);

  ASSERT_TRUE(sync::reopen_after_restore(*state, backup));

  for (const auto& name : parcel_names()) EXPECT_EQ(name, "Aus der Sicherung");
  EXPECT_EQ(read_file(sync::path_with_suffix(live, ".pre-restore")), old_bytes);
  EXPECT_EQ(names_in(live.parent_path()), (std::vector<std::string>{"velko.db", "velko.db.pre-restore"}));
  EXPECT_TRUE(db::has_connection(*state));
}

TEST_F(SwapInBackup, FailuresLeaveTheDatabaseFileAsItWasAndReopenIt) {
  struct Case {
    std::string name;
    std::function<fs::path()> prepare;  // returns the backup to swap in
    std::string expected;               // prefix of the answer
    std::vector<std::string> left;      // the data folder afterwards
  };
  const Case cases[] = {
      {"the backup vanished after its check",
       [&] { return dir / "weg.db"; },
       "Backup konnte nicht übernommen werden: No such file or directory",
       {"velko.db"}},
      {"its migration fails",
       [&] {
         const fs::path b = dir / "v4-kaputt.db";
         db::testing::build_at_version(b, 4);
         run_sql(b, "ALTER TABLE schlag_jahr ADD COLUMN zwischenfrucht TEXT");
         return b;
       },
       "Wiederherstellung fehlgeschlagen: duplicate column name: zwischenfrucht. Die bisherigen Daten wurden nicht "
       "verändert.",
       {"velko.db"}},
      {"the safety copy cannot take its name",
       [&] {
         testing::write_file(sync::path_with_suffix(live, ".pre-restore") / "belegt.txt", "x");
         copy_demo_database(dir / "gut.db");
         return dir / "gut.db";
       },
       "Sicherungskopie konnte nicht angelegt werden: ",
       {"velko.db", "velko.db.pre-restore", "velko.db.pre-restore.tmp", "velko.db.restoring"}},
  };
  const auto names_before = parcel_names();
  const std::string bytes_before = read_file(live);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto backup = c.prepare();
    const auto answer = sync::reopen_after_restore(*state, backup);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().substr(0, c.expected.size()), c.expected) << answer.error();
    EXPECT_EQ(read_file(live), bytes_before);
    EXPECT_EQ(names_in(live.parent_path()), c.left);
    EXPECT_TRUE(db::has_connection(*state));
    EXPECT_EQ(parcel_names(), names_before);
  }
}

TEST_F(SwapInBackup, WithoutADatabaseFileNoSafetyCopyIsMade) {
  const fs::path backup = dir / "backup.db";
  copy_demo_database(backup);
  run_sql(backup, "UPDATE flaeche SET name = 'Aus der Sicherung'");
  const auto answer = db::reopen_around(*state, [&](const fs::path& database) {
    fs::remove(database);
    return sync::swap_in_backup(database, backup);
  });
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(names_in(live.parent_path()), std::vector<std::string>{"velko.db"});
  for (const auto& name : parcel_names()) EXPECT_EQ(name, "Aus der Sicherung");
}

TEST_F(SwapInBackup, TheSwapsErrorComesBeforeTheReopensAndAFailedReopenLeavesTheSlotEmpty) {
  struct Case {
    std::string name;
    bool swap_fails;
    bool file_unusable;  // the swap leaves something that does not open
    std::string expected;
    bool connected;
  };
  const Case cases[] = {
      {"swap fails, reopen works", true, false, "Kopie gescheitert", true},
      {"swap works, reopen fails", false, true, "Datenbank konnte nicht neu geöffnet werden: file is not a database",
       false},
      {"both fail", true, true, "Kopie gescheitert", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    copy_demo_database(live);
    const auto answer = db::reopen_around(*state, [&](const fs::path& database) -> Status {
      if (c.file_unusable) testing::write_file(database, std::string(8192, 'x'));
      if (c.swap_fails) return fail("Kopie gescheitert");
      return {};
    });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected);
    EXPECT_EQ(db::has_connection(*state), c.connected);
  }
  // The next user of the empty slot opens the file again once it is usable.
  copy_demo_database(live);
  EXPECT_FALSE(parcel_names().empty());
  EXPECT_TRUE(db::has_connection(*state));
}

TEST_F(SwapInBackup, APoisonedLockTouchesNoFile) {
  try {
    auto guard = db::lock_connection(*state);
    throw std::runtime_error("Programmfehler");
  } catch (const std::runtime_error&) {
  }
  bool swapped = false;
  const auto answer = db::reopen_around(*state, [&](const fs::path&) -> Status {
    swapped = true;
    return {};
  });
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "database lock poisoned");
  EXPECT_FALSE(swapped);
  EXPECT_EQ(names_in(live.parent_path()), std::vector<std::string>{"velko.db"});
}

// ---- the check connection ----

TEST(ValidateBackupFile, ReadsTheFileAsItIsAndCreatesNothingBesideIt) {
  TempDir dir;
  const fs::path backup = dir / "wal.db";
  copy_demo_database(backup);
  {
    auto conn = open_raw(backup);
    exec_or_throw(conn, "PRAGMA journal_mode = WAL");
  }
  ASSERT_EQ(names_in(dir.path()), std::vector<std::string>{"wal.db"});
  EXPECT_TRUE(sync::validate_backup_file(backup));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"wal.db"});
  // A name that a URI would read differently is still the same file.
  const fs::path odd = dir / "Sicherung #1 ?mode=rwc 100%.db";
  fs::rename(backup, odd);
  EXPECT_TRUE(sync::validate_backup_file(odd));
}

TEST(ValidateBackupFile, AnOutsideFilesSchemaIsNotTrusted) {
  TempDir dir;
  copy_demo_database(dir / "velko.db");
  auto conn = db::open_database(dir / "velko.db", db::FileOrigin::outside);
  ASSERT_TRUE(conn);
  EXPECT_EQ(*conn->query_value<std::int64_t>("PRAGMA trusted_schema"), 0);
  // Defensive mode: the schema table cannot be written even when asked to.
  ASSERT_TRUE(conn->execute_batch("PRAGMA writable_schema = ON"));
  EXPECT_FALSE(conn->execute_batch("UPDATE sqlite_master SET sql = sql WHERE name = 'flaeche'"));
}

}  // namespace
}  // namespace tessavon
