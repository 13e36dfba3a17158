// Times `create_backup` and `restore_backup` through the real dispatcher on
// a copy of a database file (made by generate_bench_farm), and sets each
// beside its floor, the work the command does to the files, done bare in
// the same process:
// - a backup: "VACUUM INTO" a new file on the program's own warm connection
//   (under its lock, as the command runs it), the rename over the target and
//   the sync of its folder;
// - a restore: "PRAGMA quick_check" of the chosen file on a connection kept
//   open to it, its pages copied into a staged file beside a database of
//   the floor's own (the engine's backup interface, as the command stages
//   them), the replaced database copied aside and flushed, and the two
//   renames, each with the sync of the folder.
//
//   backup_bench FILE.db [--runs N] [--sqlite3 PATH]
//
// Per figure: one warm-up, then N timed runs (median and fastest); command
// and floor take turns run by run, so that a busy machine weighs on both
// alike. The backup replaces the file of the previous run; each restore
// takes back the backup made first, whose content is checked with the
// sqlite3 tool before anything is timed. The input file is only read.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/command_tables.h"
#include "bench_support.h"
#include "core/allocator.h"
#include "core/error_log.h"
#include "core/files.h"
#include "database/open.h"
#include "database/pool.h"
#include "shell/dispatcher.h"
#include "shell/task_pool.h"

namespace {

using namespace tessavon;
using bench::Clock;
using bench::shell_quoted;
namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& what) { bench::die("backup_bench", what); }

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    while (const size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// One task command through the dispatcher, waiting for its answer.
void call(shell::Dispatcher& d, const std::string& name) {
  auto answer = bench::invoke_and_wait(d, name);
  if (!answer) die(name + ": " + answer.error());
}

struct Figure {
  double median = 0;
  double fastest = 0;
};

Figure figure_of(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front()};
}

// A command and its floor, one run of each in turn after one warm-up each.
template <class Command, class Floor>
std::pair<Figure, Figure> measure_pair(int runs, Command&& command, Floor&& floor) {
  command();
  floor();
  std::vector<double> commands, floors;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    command();
    commands.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    start = Clock::now();
    floor();
    floors.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return {figure_of(std::move(commands)), figure_of(std::move(floors))};
}

void must(int rc, sqlite3* db, const std::string& what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) die(what + ": " + sqlite3_errmsg(db));
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) die("sync of " + folder.string());
  ::close(fd);
}

void rename_synced(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) die("rename to " + to.string());
  sync_folder(to.parent_path());
}

// The file's bytes into a new file, flushed to disk.
void copy_flushed(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) die("copy to " + to.string());
  while (true) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n < 0) die("copy to " + to.string());
    if (n == 0) break;
  }
  if (::fsync(out) != 0) die("flush of " + to.string());
  ::close(in);
  ::close(out);
}

// The backup's floor: VACUUM INTO a new file beside `target` on the live
// connection, renamed over `target`, the folder synced.
void backup_floor(db::DbState& state, const fs::path& target) {
  const fs::path temp = target.parent_path() / ".floor-backup.tmp";
  {
    auto guard = db::lock_connection(state);
    if (!guard) die(guard.error());
    sqlite3* db = guard->connection().handle();
    sqlite3_stmt* vacuum = nullptr;
    must(sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &vacuum, nullptr), db, "prepare VACUUM INTO");
    must(sqlite3_bind_text(vacuum, 1, temp.c_str(), -1, SQLITE_TRANSIENT), db, "bind");
    must(sqlite3_step(vacuum), db, "VACUUM INTO");
    sqlite3_finalize(vacuum);
  }
  rename_synced(temp, target);
}

// The restore's floor on `database`, a database of its own: `backup` (kept
// open as `source`) checked, its pages staged beside `database`, the
// database copied aside, and both renames.
void restore_floor(sqlite3* source, const fs::path& database) {
  sqlite3_stmt* check = nullptr;
  must(sqlite3_prepare_v2(source, "PRAGMA quick_check", -1, &check, nullptr), source, "prepare quick_check");
  if (sqlite3_step(check) != SQLITE_ROW ||
      std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) != "ok") {
    die("quick_check of the backup");
  }
  sqlite3_finalize(check);

  const fs::path staged = database.string() + ".restoring";
  std::error_code ec;
  fs::remove(staged, ec);
  sqlite3* target = nullptr;
  must(sqlite3_open_v2(staged.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), target,
       "open the staged file");
  sqlite3_backup* copy = sqlite3_backup_init(target, "main", source, "main");
  if (!copy) die(std::string("backup_init: ") + sqlite3_errmsg(target));
  if (sqlite3_backup_step(copy, -1) != SQLITE_DONE) die("backup_step");
  must(sqlite3_backup_finish(copy), target, "backup_finish");
  sqlite3_close(target);

  const fs::path kept = database.string() + ".pre-restore";
  copy_flushed(database, kept.string() + ".tmp");
  rename_synced(kept.string() + ".tmp", kept);
  rename_synced(staged, database);
}

std::string table_counts(const std::string& sqlite3_tool, const fs::path& file) {
  const auto tables = output_of(shell_quoted(sqlite3_tool) + " " + shell_quoted(file.string()) +
                                " \"SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name\"");
  std::string sql;
  std::size_t begin = 0;
  while (begin < tables.size()) {
    const auto end = tables.find('\n', begin);
    const auto name = tables.substr(begin, end - begin);
    if (!name.empty()) sql += "SELECT '" + name + "', COUNT(*) FROM " + name + ";";
    begin = end == std::string::npos ? tables.size() : end + 1;
  }
  return output_of(shell_quoted(sqlite3_tool) + " " + shell_quoted(file.string()) + " \"" + sql + "\"");
}

}  // namespace

int main(int argc, char** argv) {
  // As the programs do (core/allocator.h).
  tessavon::keep_freed_memory();
  if (argc < 2) die("usage: backup_bench FILE.db [--runs N] [--sqlite3 PATH]");
  const fs::path input = argv[1];
  int runs = 15;
  std::string sqlite3_tool = "sqlite3";
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
      if (runs <= 0) die("bad value after --runs");
    } else if (a == "--sqlite3" && i + 1 < argc) {
      sqlite3_tool = argv[++i];
    } else {
      die("unknown argument " + a);
    }
  }
  if (!fs::is_regular_file(input)) die(input.string() + " is no file");

  auto work = tessavon::ScopedTempDir::create("tessavon-backup-bench-");
  if (!work) die(work.error());
  const fs::path data = work->path() / "data";
  const fs::path out = work->path() / "out";
  fs::create_directories(data);
  fs::create_directories(out);
  const fs::path live = data / "velko.db";
  fs::copy_file(input, live);
  if (auto s = tessavon::init_error_log(data); !s) die(s.error());
  auto conn = db::open_database(live);
  if (!conn) die("open: " + conn.error());
  db::DbState state(live, std::move(*conn));
  sync::LanPairingState lan;
  bench::DialogPlatform platform(data);
  shell::TaskPool pool(1);
  shell::Dispatcher dispatcher(tessavon::Context{platform, state, lan}, pool, app::command_table());

  // The backup taken back by every restore, checked against the live file.
  const fs::path first = out / "erste-sicherung.db";
  platform.save_answer = first;
  call(dispatcher, "create_backup");
  const auto check = output_of(shell_quoted(sqlite3_tool) + " " + shell_quoted(first.string()) +
                               " 'PRAGMA quick_check; PRAGMA user_version;'");
  if (check != "ok\n" + std::to_string(db::SCHEMA_VERSION) + "\n") die("backup does not check: " + check);
  if (table_counts(sqlite3_tool, first) != table_counts(sqlite3_tool, input))
    die("backup differs from the input in its rows");

  // The floor's own database and the connection it keeps open to the
  // backup, read as the command reads it (its bytes as they are).
  const fs::path floor_dir = work->path() / "floor";
  fs::create_directories(floor_dir);
  const fs::path floor_database = floor_dir / "velko.db";
  fs::copy_file(input, floor_database);
  sqlite3* source = nullptr;
  const std::string source_uri = "file:" + first.string() + "?immutable=1";
  must(sqlite3_open_v2(source_uri.c_str(), &source, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr), source,
       "open the backup");

  platform.save_answer = out / "sicherung.db";
  const auto [backup, backup_bare] = measure_pair(
      runs, [&] { call(dispatcher, "create_backup"); }, [&] { backup_floor(state, out / "floor-sicherung.db"); });
  platform.open_answer = first;
  const auto [restore, restore_bare] = measure_pair(
      runs, [&] { call(dispatcher, "restore_backup"); }, [&] { restore_floor(source, floor_database); });
  sqlite3_close(source);

  std::printf("file: %s (%.1f MiB), %d runs\n", input.c_str(),
              static_cast<double>(fs::file_size(input)) / (1024.0 * 1024.0), runs);
  std::printf("%-16s %10s %10s %10s %10s %7s  %s\n", "", "median ms", "min ms", "floor ms", "floor min", "ratio",
              "floor");
  const auto line = [&](const char* name, const Figure& f, const Figure& bare, const char* what) {
    std::printf("%-16s %10.1f %10.1f %10.1f %10.1f %7.2f  %s\n", name, f.median * 1e3, f.fastest * 1e3,
                bare.median * 1e3, bare.fastest * 1e3, f.median / bare.median, what);
  };
  line("create_backup", backup, backup_bare, "VACUUM INTO on the warm connection, rename, folder sync");
  line("restore_backup", restore, restore_bare,
       "quick_check, pages staged, database copied aside, two renames with folder syncs");
  return 0;
}
