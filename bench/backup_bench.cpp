// Times `create_backup` and `restore_backup` through the real dispatcher on
// a copy of a database file (made by generate_bench_farm), and sets each
// figure beside copying the file with `cp` and beside `cp` followed by
// "PRAGMA quick_check" in the sqlite3 tool: the least any backup needs to
// do, and the least a checked restore needs to do.
//
//   backup_bench FILE.db [--runs N] [--sqlite3 PATH]
//
// Per figure: one warm-up, then N timed runs (median and fastest). The
// backup replaces the file of the previous run; each restore takes back the
// backup made first, whose content is checked with the sqlite3 tool before
// anything is timed. The input file is only read. Both commands flush what
// they write to disk; `cp` does not.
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
void call(commands::Dispatcher& d, const std::string& name) {
  auto answer = bench::invoke_and_wait(d, name);
  if (!answer) die(name + ": " + answer.error());
}

struct Figure {
  double median = 0;
  double fastest = 0;
};

template <class F>
Figure measure(int runs, F&& once) {
  once();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    once();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front()};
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

  auto work = ScopedTempDir::create("tessavon-backup-bench-");
  if (!work) die(work.error());
  const fs::path data = work->path() / "data";
  const fs::path out = work->path() / "out";
  fs::create_directories(data);
  fs::create_directories(out);
  const fs::path live = data / "velko.db";
  fs::copy_file(input, live);
  if (auto s = init_error_log(data); !s) die(s.error());
  auto conn = db::open_database(live);
  if (!conn) die("open: " + conn.error());
  db::DbState state(live, std::move(*conn));
  sync::LanPairingState lan;
  bench::DialogPlatform platform(data);
  TaskPool pool(1);
  commands::Dispatcher dispatcher(commands::Context{platform, state, lan}, pool, commands::command_table());

  // The backup taken back by every restore, checked against the live file.
  const fs::path first = out / "erste-sicherung.db";
  platform.save_answer = first;
  call(dispatcher, "create_backup");
  const auto check = output_of(shell_quoted(sqlite3_tool) + " " + shell_quoted(first.string()) +
                               " 'PRAGMA quick_check; PRAGMA user_version;'");
  if (check != "ok\n" + std::to_string(db::SCHEMA_VERSION) + "\n") die("backup does not check: " + check);
  if (table_counts(sqlite3_tool, first) != table_counts(sqlite3_tool, input)) die("backup differs from the input in its rows");

  const std::string cp_command = "cp " + shell_quoted(input.string()) + " " + shell_quoted((out / "cp.db").string());
  const Figure cp = measure(runs, [&] {
    if (std::system(cp_command.c_str()) != 0) die("cp failed");
  });
  const std::string checked_command = cp_command + " && " + shell_quoted(sqlite3_tool) + " " +
                                      shell_quoted((out / "cp.db").string()) + " 'PRAGMA quick_check' >/dev/null";
  const Figure cp_check = measure(runs, [&] {
    if (std::system(checked_command.c_str()) != 0) die("cp + quick_check failed");
  });

  platform.save_answer = out / "sicherung.db";
  const Figure backup = measure(runs, [&] { call(dispatcher, "create_backup"); });
  platform.open_answer = first;
  const Figure restore = measure(runs, [&] { call(dispatcher, "restore_backup"); });

  std::printf("file: %s (%.1f MiB), %d runs\n", input.c_str(),
              static_cast<double>(fs::file_size(input)) / (1024.0 * 1024.0), runs);
  std::printf("%-26s %10s %10s %10s %12s\n", "", "median ms", "min ms", "/ cp", "/ cp+check");
  const auto line = [&](const char* name, const Figure& f) {
    std::printf("%-26s %10.1f %10.1f %10.2f %12.2f\n", name, f.median * 1e3, f.fastest * 1e3, f.median / cp.median,
                f.median / cp_check.median);
  };
  line("cp", cp);
  line("cp + quick_check", cp_check);
  line("create_backup", backup);
  line("restore_backup", restore);
  return 0;
}
