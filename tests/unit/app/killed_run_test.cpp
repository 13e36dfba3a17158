// What the command server leaves behind when it is killed with SIGKILL in the
// middle of a backup, a restore or a shape import, and that its own leftovers
// go (at the next backup to the same target, or at the next start) while
// every other file stays, the live folders of other running programs
// included.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <thread>

#include "core/files.h"
#include "core/json.h"
#include "support/db_test_support.h"
#include "support/server_process.h"
#include "support/shape_import_fixtures.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ServerProcess;
using testing::TempDir;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Polls `done` until it holds or `limit` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// A data directory whose database holds about `megabytes` of extra text, so
// that copying it takes long enough to be killed in the middle.
void make_large_data_dir(const fs::path& data, int megabytes) {
  fs::create_directories(data);
  fs::copy_file(testing::template_database(), data / "velko.db");
  auto conn = db::testing::open_raw(data / "velko.db");
  db::testing::exec_or_throw(conn, "INSERT INTO app_settings (key, value) VALUES ('ballast', hex(randomblob(" +
                                       std::to_string(megabytes * 512 * 1024) + ")))");
}

// The server on `data`, its temporary folder below `tmp`.
std::unique_ptr<ServerProcess> start_server(const fs::path& data, const fs::path& tmp) {
  auto server = std::make_unique<ServerProcess>(data, std::vector<std::string>{},
                                                std::vector<std::pair<std::string, std::string>>{{"TMPDIR", tmp}});
  EXPECT_GT(server->port_, 0) << server->first_line_;
  return server;
}

// Sends `command` (after the next dialog's answer) and kills the server with
// SIGKILL as soon as `ready` holds; false when `ready` never came (the
// command ended first).
bool kill_during(ServerProcess& server, const std::string& command, const fs::path& dialog_answer,
                 const std::function<bool()>& ready) {
  server.answer_next_dialog(dialog_answer);
  std::thread call([&] { server.post("/invoke/" + command); });
  const bool came = wait_until(ready);
  EXPECT_TRUE(server.stop_within(5s, SIGKILL).has_value());
  call.join();
  return came;
}

// Sets TMPDIR for this test process while it lives.
class TmpDirVariable {
 public:
  explicit TmpDirVariable(const fs::path& value) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", value.c_str(), 1);
  }
  ~TmpDirVariable() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

std::string own_temp_folder_name() { return "tessavon-" + std::to_string(::geteuid()); }

// Each kill in the middle of a backup leaves the copy under its temporary
// name and the engine's journal of it beside the target; the next backup to
// that target removes exactly those, while a copy another process is still
// writing (it holds the engine's lock) and every file of another name stay.
TEST(KilledRun, ABackupsTemporaryFilesGoAtTheNextBackupToTheSameTarget) {
  TempDir dir;
  const fs::path data = dir / "data";
  const fs::path out = dir / "out";
  fs::create_directories(out);
  make_large_data_dir(data, 40);
  const std::regex ours(R"(\.backup\.db\.[0-9a-f]{8}\.tmp(-journal)?)");
  const auto our_files = [&] {
    std::vector<std::string> found;
    for (const auto& name : names_in(out)) {
      std::error_code ec;
      if (std::regex_match(name, ours) && fs::is_regular_file(fs::symlink_status(out / name, ec))) {
        found.push_back(name);
      }
    }
    return found;
  };

  // Each backup first removes the pair the kill before it left.
  std::vector<std::string> left;
  for (int kill = 0; kill < 3; ++kill) {
    auto server = start_server(data, dir.path());
    ASSERT_TRUE(kill_during(*server, "create_backup", out / "backup.db", [&] {
      const auto now = our_files();
      return now.size() == 2 && now != left;
    }));
    left = our_files();
    ASSERT_EQ(left.size(), 2u) << "one copy and its journal";
    EXPECT_EQ(left[1], left[0] + "-journal");
  }

  // Beside them: names that are not ours for this target, things that are
  // not regular files, and a copy that another process still writes.
  enum class Kind { file, folder, link };
  struct Case {
    std::string name;
    Kind kind;
    bool removed;
  };
  const Case cases[] = {
      {".backup.db.0123abcd.tmp-wal", Kind::file, true},  // the engine's side files of our names
      {".backup.db.0123abcd.tmp-shm", Kind::file, true},
      {".backup.db.0123abc.tmp", Kind::file, false},  // seven characters
      {".backup.db.0123abcde.tmp", Kind::file, false},
      {".backup.db.0123ABCD.tmp", Kind::file, false},  // our names are lower case
      {".backup.db.0123abcg.tmp", Kind::file, false},
      {".backup.db.0123abcd.tmp.bak", Kind::file, false},
      {".backup.db.0123abcd.tmp-journal.alt", Kind::file, false},
      {"backup.db.0123abcd.tmp", Kind::file, false},
      {".Backup.db.0123abcd.tmp", Kind::file, false},
      {".backup.db.0123abcd.temp", Kind::file, false},
      {".backup.0123abcd.tmp", Kind::file, false},
      {".anderes.db.0123abcd.tmp", Kind::file, false},  // another target's
      {".backup.db.0123abcd.tmp.0123abcd.tmp", Kind::file, false},
      {".backup.db.4567abcd.tmp", Kind::folder, false},
      {".backup.db.89abcdef.tmp", Kind::link, false},
      {"notizen.txt", Kind::file, false},
  };
  testing::write_file(dir / "ziel-des-links.txt", "bleibt");
  for (const auto& c : cases) {
    if (c.kind == Kind::file) testing::write_file(out / c.name, "x");
    if (c.kind == Kind::folder) testing::write_file(out / c.name / "inhalt", "x");
    if (c.kind == Kind::link) fs::create_symlink(dir / "ziel-des-links.txt", out / c.name);
  }
  // The copy of a backup under way in another process: the engine holds a
  // lock on it while it writes.
  testing::write_file(out / ".backup.db.00c0ffee.tmp", "halb");
  testing::write_file(out / ".backup.db.00c0ffee.tmp-journal", "halb");
  const int held = ::open((out / ".backup.db.00c0ffee.tmp").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_SETLK, &lock), 0);

  {
    auto server = start_server(data, dir.path());
    server->answer_next_dialog(out / "backup.db");
    EXPECT_EQ(server->post("/invoke/create_backup").body, "\"Backup gespeichert.\"");
  }
  for (const auto& c : cases) {
    EXPECT_EQ(present(out / c.name), !c.removed) << c.name;
  }
  EXPECT_TRUE(present(out / ".backup.db.00c0ffee.tmp"));
  EXPECT_TRUE(present(out / ".backup.db.00c0ffee.tmp-journal"));
  EXPECT_EQ(testing::read_file(dir / "ziel-des-links.txt"), "bleibt");
  // The last kill's pair went; the one in use stayed.
  EXPECT_EQ(our_files(), (std::vector<std::string>{".backup.db.00c0ffee.tmp", ".backup.db.00c0ffee.tmp-journal"}));
  ::close(held);
  // The backup itself is whole.
  auto conn = db::testing::open_raw(out / "backup.db");
  EXPECT_EQ(db::testing::one_of(conn, "PRAGMA quick_check"), "ok");
  EXPECT_EQ(db::testing::one_of(conn, "SELECT length(value) FROM app_settings WHERE key = 'ballast'"), "41943040");
}

// A kill in the middle of a restore leaves the staged copy (with its
// journal while it is written) or the unfinished safety copy in the data
// directory; the next start removes them, keeps the kept safety copy and
// every other file, and the database is whole.
TEST(KilledRun, ARestoresStagedFilesGoAtTheNextStart) {
  struct Case {
    std::string kill_at;  // killed as soon as this file is there
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"velko.db.restoring-journal", {"velko.db.restoring", "velko.db.restoring-journal"}},
      {"velko.db.pre-restore.tmp", {"velko.db.pre-restore.tmp", "velko.db.restoring"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kill_at);
    TempDir dir;
    const fs::path data = dir / "data";
    make_large_data_dir(data, 40);
    testing::write_file(data / "velko.db.restoring.txt", "fremd");
    testing::write_file(data / "velko.db.pre-restore", "die Sicherungskopie von gestern");
    {
      auto server = start_server(data, dir.path());
      server->answer_next_dialog(dir / "backup.db");
      ASSERT_EQ(server->post("/invoke/create_backup").body, "\"Backup gespeichert.\"");
      ASSERT_TRUE(kill_during(*server, "restore_backup", dir / "backup.db", [&] { return present(data / c.kill_at); }));
    }
    for (const auto& name : c.left) EXPECT_TRUE(present(data / name)) << name;

    auto server = start_server(data, dir.path());
    EXPECT_EQ(names_in(data),
              (std::vector<std::string>{"logs", "velko.db", "velko.db.pre-restore", "velko.db.restoring.txt"}));
    EXPECT_EQ(testing::read_file(data / "velko.db.restoring.txt"), "fremd");
    const auto farms = server->post("/invoke/list_betriebe");
    EXPECT_EQ(farms.status, 200) << farms.body;
    auto conn = db::testing::open_raw(data / "velko.db");
    EXPECT_EQ(db::testing::one_of(conn, "PRAGMA integrity_check"), "ok");
    // And a restore after it works as ever.
    server->answer_next_dialog(dir / "backup.db");
    EXPECT_EQ(server->post("/invoke/restore_backup").body, "\"Backup wiederhergestellt.\"");
  }
}

// An archive whose one entry of the shape set unpacks to 100 MiB of zeros:
// its import is in the middle of unpacking long enough to be killed there.
void write_slow_import_archive(const fs::path& path) {
  constexpr std::uint64_t kLarge = 100ull << 20;
  testing::ZipSpec large{"x_teilflaechen_karte.pdf", "", 8};
  const auto zeros = testing::deflate_repeated("", std::string_view("\0", 1), kLarge, "");
  large.compressed = zeros.bytes;
  large.crc = zeros.crc;
  large.size = kLarge;
  testing::write_file(path, testing::build_zip({large}));
}

// True when `folder` holds an extraction folder with an entry being written.
bool extracting_in(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code empty_ec;
    if (it->is_directory(empty_ec) && !fs::is_empty(it->path(), empty_ec) && !empty_ec) return true;
  }
  return false;
}

// A kill in the middle of a shape import leaves its extraction folder in the
// program's own temporary folder; the next start removes it, and neither the
// live folder of a program that still runs (here: this test) nor anything
// of other programs in the temporary folder.
TEST(KilledRun, AShapeImportsExtractionFolderGoesAtTheNextStartAndLiveOnesStay) {
  TempDir dir;
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  const fs::path own = tmp / own_temp_folder_name();
  write_slow_import_archive(dir / "antrag.zip");
  const auto extracting = [&] { return extracting_in(own); };
  {
    auto server = start_server(dir / "data", tmp);
    ASSERT_TRUE(kill_during(*server, "preview_schlag_shape_import", dir / "antrag.zip", extracting));
  }
  const auto left = names_in(own);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(std::regex_match(left[0], std::regex(R"(\.tmp[A-Za-z0-9]{6})"))) << left[0];
  EXPECT_EQ(left[1], left[0] + ".lock");

  // A folder of a program that still runs, and what other programs keep in
  // the temporary folder (also under the names the import once used).
  std::optional<ScopedTempDir> live;
  {
    TmpDirVariable variable(tmp);
    auto made = ScopedTempDir::create(".tmp");
    ASSERT_TRUE(made.has_value()) << made.error();
    live.emplace(std::move(*made));
  }
  ASSERT_EQ(live->path().parent_path(), own);
  testing::write_file(live->path() / "entry-1", "in Arbeit");
  testing::write_file(tmp / ".tmpAbC123" / "fremd.shp", "fremd");
  testing::write_file(tmp / "anderes-programm.lock", "fremd");

  auto server = start_server(dir / "data", tmp);
  EXPECT_EQ(names_in(own),
            (std::vector<std::string>{live->path().filename().string(), live->path().filename().string() + ".lock"}));
  EXPECT_EQ(testing::read_file(live->path() / "entry-1"), "in Arbeit");
  EXPECT_EQ(names_in(tmp), (std::vector<std::string>{".tmpAbC123", "anderes-programm.lock", own_temp_folder_name()}));
  EXPECT_EQ(testing::read_file(tmp / ".tmpAbC123" / "fremd.shp"), "fremd");

  // The folder of this program goes with it, and its lock file after it.
  const fs::path live_path = live->path();
  live.reset();
  EXPECT_FALSE(present(live_path));
  EXPECT_TRUE(names_in(own).empty());
}

// Whatever stands under the program's folder name without being a folder of
// this user's alone (a link, another user's folder, one open to others) is
// neither used nor cleaned: the import works in the program's folder in its
// data directory instead, and what lies behind that name stays as it is.
TEST(KilledRun, AForeignThingUnderTheProgramsTemporaryFolderNameIsNeitherUsedNorCleaned) {
  enum class Kind { link, open_to_others, another_users };
  for (const Kind kind : {Kind::link, Kind::open_to_others, Kind::another_users}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TempDir dir;
    const fs::path tmp = dir / "tmp";
    const fs::path own = tmp / own_temp_folder_name();
    const fs::path elsewhere = dir / "anderswo";
    const fs::path foreign = kind == Kind::link ? elsewhere : own;
    fs::create_directories(tmp);
    // What looks like an abandoned folder with its free lock file.
    testing::write_file(foreign / ".tmpAbC123" / "daten", "fremd");
    testing::write_file(foreign / ".tmpAbC123.lock", "");
    if (kind == Kind::link) fs::create_symlink(elsewhere, own);
    if (kind == Kind::open_to_others) {
      ASSERT_EQ(::chmod(own.c_str(), 0777), 0);
    }
    if (kind == Kind::another_users) {
      // Only the superuser can give a folder away.
      if (::geteuid() != 0) continue;
      ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    }
    testing::write_file(dir / "antrag.zip", testing::build_zip({{"liesmich.txt", "kein Shape"}}));

    auto server = start_server(dir / "data", tmp);
    server->answer_next_dialog(dir / "antrag.zip");
    EXPECT_EQ(server->post("/invoke/preview_schlag_shape_import").body,
              "Keine Teilflächen-Shape-Datei (*_teilflaechen.shp) im ZIP gefunden.");
    EXPECT_EQ(names_in(tmp), std::vector<std::string>{own_temp_folder_name()});
    EXPECT_EQ(names_in(foreign), (std::vector<std::string>{".tmpAbC123", ".tmpAbC123.lock"}));
    EXPECT_EQ(testing::read_file(foreign / ".tmpAbC123" / "daten"), "fremd");
    EXPECT_TRUE(names_in(dir / "data" / "tmp").empty());
  }
}

// With the temporary folder unusable, a kill in the middle of a shape import
// leaves its extraction folder in the program's folder in the data
// directory, and the next start removes it there as it would in the
// temporary folder, while the live folder of a program that still runs
// stays.
TEST(KilledRun, WithTheTemporaryFolderUnusableAKilledImportsFolderBelowTheDataDirectoryGoesAtTheNextStart) {
  TempDir dir;
  const fs::path tmp = dir / "tmp";
  const fs::path data = dir / "data";
  const fs::path fallback = data / "tmp";
  fs::create_directories(tmp / own_temp_folder_name());
  ASSERT_EQ(::chmod((tmp / own_temp_folder_name()).c_str(), 0777), 0);
  write_slow_import_archive(dir / "antrag.zip");
  const auto extracting = [&] { return extracting_in(fallback); };
  {
    auto server = start_server(data, tmp);
    ASSERT_TRUE(kill_during(*server, "preview_schlag_shape_import", dir / "antrag.zip", extracting));
  }
  const auto left = names_in(fallback);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(std::regex_match(left[0], std::regex(R"(\.tmp[A-Za-z0-9]{6})"))) << left[0];
  EXPECT_EQ(left[1], left[0] + ".lock");
  struct stat st {};
  ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the folder is private";

  std::optional<ScopedTempDir> live;
  {
    TmpDirVariable variable(tmp);
    auto made = ScopedTempDir::create(".tmp", data);
    ASSERT_TRUE(made.has_value()) << made.error();
    live.emplace(std::move(*made));
  }
  ASSERT_EQ(live->path().parent_path(), fallback);

  auto server = start_server(data, tmp);
  EXPECT_EQ(names_in(fallback),
            (std::vector<std::string>{live->path().filename().string(), live->path().filename().string() + ".lock"}));
  EXPECT_TRUE(names_in(tmp / own_temp_folder_name()).empty()) << "nothing is made in the unusable folder";
  live.reset();
  EXPECT_TRUE(names_in(fallback).empty());
}

}  // namespace
}  // namespace tessavon
