// What the benchmark programs share: a platform that asks nothing, or one
// whose file dialogs answer with paths the runner sets, a command call
// through the real dispatcher (a sync one, or any one waiting for its
// answer), the sqlite3 tool timing a set of statements, the median of a
// run, and a read command measured against every statement it runs (traced
// from one call, never listed by hand).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "database/pool.h"
#include "shell/dispatcher.h"
#include "sync/lan/lan_state.h"

namespace tessavon::bench {

using Clock = std::chrono::steady_clock;

// Everything the dispatcher may ask of a platform; the measured commands ask
// nothing.
class NoPlatform : public AppHandle {
 public:
  explicit NoPlatform(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path app_data_dir() const override { return dir_; }
  std::string version() const override { return "bench"; }
  Result<std::string> lan_ipv4_address() override { return std::string("127.0.0.1"); }
  std::optional<std::filesystem::path> pick_open_file(const FileDialogOptions&) override { return std::nullopt; }
  std::optional<std::filesystem::path> pick_save_file(const FileDialogOptions&) override { return std::nullopt; }
  Status open_url(std::string_view) override { return {}; }
  Status open_path(const std::filesystem::path&) override { return {}; }
  void emit_event(std::string_view, const Json&) override {}

 private:
  std::filesystem::path dir_;
};

// The same, with file dialogs that answer with the paths set here (none:
// the user cancels). Set them before the command runs.
class DialogPlatform : public NoPlatform {
 public:
  using NoPlatform::NoPlatform;
  std::optional<std::filesystem::path> pick_open_file(const FileDialogOptions&) override { return open_answer; }
  std::optional<std::filesystem::path> pick_save_file(const FileDialogOptions&) override { return save_answer; }

  std::optional<std::filesystem::path> open_answer;
  std::optional<std::filesystem::path> save_answer;
};

[[noreturn]] inline void die(const std::string& program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), what.c_str());
  std::exit(1);
}

// The command line the read runners take: FILE.db [--runs N] [--sqlite3
// PATH] [--repeat K] [--fresh] [--pause MS] [--only STEP] (a runner that
// knows steps of its own times one of them alone). Anything else ends the
// program with the usage line. `--fresh-case NAME` (with `--fresh-floor
// SCRIPT` for the floor's process) is the runner calling itself for one case
// in a fresh process (below); nobody types them.
struct Options {
  std::filesystem::path file;
  std::string sqlite3 = "sqlite3";
  int runs = 20;
  int repeat = 50;
  bool fresh = false;
  int pause_ms = 100;
  std::optional<std::string> fresh_case;
  std::optional<std::filesystem::path> fresh_floor;
  std::optional<std::string> only;
  std::vector<std::string> arguments;  // as given, without the program's name
};

inline Options parse_options(int argc, char** argv, const std::string& program,
                             const std::vector<std::string_view>& steps = {}) {
  Options o;
  const std::string usage =
      "usage: " + program + " FILE.db [--runs N] [--sqlite3 PATH] [--repeat K] [--fresh] [--pause MS] [--only STEP]";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    o.arguments.push_back(a);
    if ((a == "--runs" || a == "--repeat" || a == "--sqlite3" || a == "--pause" || a == "--fresh-case" ||
         a == "--fresh-floor" || a == "--only") &&
        i + 1 < argc) {
      const std::string v = argv[++i];
      o.arguments.push_back(v);
      if (a == "--runs") o.runs = std::max(1, std::atoi(v.c_str()));
      if (a == "--repeat") o.repeat = std::max(1, std::atoi(v.c_str()));
      if (a == "--sqlite3") o.sqlite3 = v;
      if (a == "--pause") o.pause_ms = std::max(0, std::atoi(v.c_str()));
      if (a == "--fresh-case") o.fresh_case = v;
      if (a == "--fresh-floor") o.fresh_floor = v;
      if (a == "--only") o.only = v;
    } else if (a == "--fresh") {
      o.fresh = true;
    } else if (o.file.empty() && !a.starts_with("--")) {
      o.file = a;
    } else {
      die(program, usage);
    }
  }
  if (o.file.empty() || !std::filesystem::exists(o.file)) die(program, usage);
  if (o.only && std::find(steps.begin(), steps.end(), *o.only) == steps.end()) {
    std::string known;
    for (const auto step : steps) known += (known.empty() ? "" : ", ") + std::string(step);
    die(program, "--only takes " + (known.empty() ? std::string("no step here") : known));
  }
  return o;
}

// The CPU time this process has used, user and system, in seconds: on a
// busy machine steadier than the wall clock.
inline double cpu_seconds() {
  rusage use{};
  ::getrusage(RUSAGE_SELF, &use);
  const auto of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return of(use.ru_utime) + of(use.ru_stime);
}

// Wall and CPU time of one run, in ms.
struct Times {
  double wall_ms = 0.0;
  double cpu_ms = 0.0;
};

inline Times time_of(const std::function<void()>& work) {
  const double cpu = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return {wall, (cpu_seconds() - cpu) * 1e3};
}

// `a` and `b` in turn, each after an untimed `prepare` (none when empty):
// two untimed rounds, then `runs` timed ones, the one that went first in a
// round going second in the next, so that a change of the machine's load
// meets both alike. The medians of each one's wall and CPU times.
inline std::pair<Times, Times> interleaved(int runs, const std::function<void()>& prepare,
                                           const std::function<void()>& a, const std::function<void()>& b) {
  std::vector<double> a_wall, a_cpu, b_wall, b_cpu;
  const auto one = [&](const std::function<void()>& work, std::vector<double>& wall, std::vector<double>& cpu,
                       bool timed) {
    if (prepare) prepare();
    const Times t = time_of(work);
    if (!timed) return;
    wall.push_back(t.wall_ms);
    cpu.push_back(t.cpu_ms);
  };
  for (int i = 0; i < runs + 2; ++i) {
    const bool timed = i >= 2;
    if (i % 2 == 0) {
      one(a, a_wall, a_cpu, timed);
      one(b, b_wall, b_cpu, timed);
    } else {
      one(b, b_wall, b_cpu, timed);
      one(a, a_wall, a_cpu, timed);
    }
  }
  const auto med = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return {Times{med(a_wall), med(a_cpu)}, Times{med(b_wall), med(b_cpu)}};
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), -1 when it is missing.
inline long status_kb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

inline std::string sql_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

inline std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// ---- --fresh: each case in a process of its own, after a pause ----
//
// Inside one runner a read meets the memory the reads before it left: the
// allocator may still hold the pages a larger answer took. The window meets
// a read after a quiet spell, in a process that may have done little else.
// With --fresh the runner starts itself twice more for each case, both with
// the same arguments otherwise:
// - the command's process (`--fresh-case NAME`) sets up as the runner does
//   and makes one untimed call (its statements prepared, the file's pages in
//   the engine's cache);
// - the floor's process (`--fresh-case NAME --fresh-floor SCRIPT`) is the
//   bare engine: it opens the file with the program's flags on a connection
//   of its own and prepares the statements one call of the case ran (traced,
//   with their values written in; SCRIPT holds them, each ended by a NUL),
//   the least the engine must be given to do the same reads; one untimed
//   pass steps through every row of each and reads every column.
// Both then wait, and the runner has them run in turn, `runs` times each,
// the one that went first in a round going second in the next: each pauses
// --pause ms, runs the case once (the command's process one call, the
// floor's one pass over its statements) and prints its figures in ms, its
// CPU time last. The runner takes the median of each figure.

// Sets a process's side of a line protocol going: `once` runs the case once
// and answers its figures in ms. One untimed run, "ready", then for each
// "go" on stdin the pause, one run, and a line with its figures and its CPU
// time.
inline void serve_fresh_runs(const Options& o, const std::function<std::vector<double>()>& once) {
  (void)once();
  std::printf("ready\n");
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin) && std::string_view(line).starts_with("go")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(o.pause_ms));
    const double cpu = cpu_seconds();
    // Under callgrind (--collect-atstart=no) the timed runs alone are counted.
    CALLGRIND_TOGGLE_COLLECT;
    auto figures = once();
    CALLGRIND_TOGGLE_COLLECT;
    figures.push_back((cpu_seconds() - cpu) * 1e3);
    for (std::size_t k = 0; k < figures.size(); ++k) std::printf(k == 0 ? "%.6f" : " %.6f", figures[k]);
    std::printf("\n");
    std::fflush(stdout);
  }
}

// The milliseconds `work` takes.
inline double ms_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The floor's process (`--fresh-floor SCRIPT`): the bare engine running the
// script's statements. `extra`, when given, is handed the connection once
// the statements are prepared and answers the work the case does besides
// its statements (the map's computation on its outlines), which then runs
// after them in each pass. `file`: the database it reads, when not the
// one named on the command line (a runner that works on a copy).
inline int serve_fresh_floor(const Options& o, const std::string& program,
                             const std::function<std::function<void()>(sqlite3*)>& extra = nullptr,
                             std::optional<std::filesystem::path> file = std::nullopt) {
  if (!file) file = o.file;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file->c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    die(program, "the floor cannot open " + file->string());
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr);
  std::ifstream in(*o.fresh_floor, std::ios::binary);
  std::vector<sqlite3_stmt*> statements;
  for (std::string sql; std::getline(in, sql, '\0');) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK || !s) {
      die(program, "the floor cannot prepare " + sql.substr(0, 80) + ": " + sqlite3_errmsg(db));
    }
    statements.push_back(s);
  }
  const std::function<void()> work = extra ? extra(db) : nullptr;
  std::uint64_t sink = 0;
  const auto pass = [&] {
    for (sqlite3_stmt* s : statements) {
      int rc = SQLITE_ROW;
      while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        for (int i = 0, n = sqlite3_column_count(s); i < n; ++i) {
          switch (sqlite3_column_type(s, i)) {
            case SQLITE_INTEGER: sink += static_cast<std::uint64_t>(sqlite3_column_int64(s, i)); break;
            case SQLITE_FLOAT: sink += static_cast<std::uint64_t>(sqlite3_column_double(s, i)); break;
            case SQLITE_TEXT:
              sink += static_cast<std::uint64_t>(sqlite3_column_bytes(s, i)) + *sqlite3_column_text(s, i);
              break;
            case SQLITE_BLOB: sink += static_cast<std::uint64_t>(sqlite3_column_bytes(s, i)); break;
            default: break;
          }
        }
      }
      if (rc != SQLITE_DONE) die(program, std::string("the floor: ") + sqlite3_errmsg(db) + " in " + sqlite3_sql(s));
      sqlite3_reset(s);
    }
    if (work) work();
  };
  serve_fresh_runs(o, [&]() -> std::vector<double> { return {ms_of(pass)}; });
  volatile std::uint64_t keep = sink;  // the columns are read, so the reads are done
  (void)keep;
  for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
  sqlite3_close(db);
  return 0;
}

// A process of the runner's own program with a pipe to its stdin and one
// from its stdout.
class FreshProcess {
 public:
  FreshProcess(const std::vector<std::string>& args, const std::string& program) : program_(program) {
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) die(program, "no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      die(program, "cannot start " + args[0]);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to[0]);
    ::close(from[1]);
    in_ = ::fdopen(to[1], "w");
    out_ = ::fdopen(from[0], "r");
    if (line() != "ready") die(program, "a fresh process did not get ready");
  }
  FreshProcess(const FreshProcess&) = delete;
  FreshProcess& operator=(const FreshProcess&) = delete;
  ~FreshProcess() {
    std::fclose(in_);
    while (std::fgetc(out_) != EOF) {
    }
    std::fclose(out_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // One run: its figures as the process printed them.
  std::vector<double> run() {
    std::fputs("go\n", in_);
    std::fflush(in_);
    const std::string text = line();
    std::vector<double> figures;
    const char* at = text.c_str();
    for (;;) {
      char* end = nullptr;
      const double v = std::strtod(at, &end);
      if (end == at) break;
      figures.push_back(v);
      at = end;
    }
    if (figures.empty()) die(program_, "a fresh process failed");
    return figures;
  }

 private:
  std::string line() {
    char buffer[4096];
    if (!std::fgets(buffer, sizeof buffer, out_)) return std::string();
    std::string text(buffer);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  std::string program_;
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

// The medians of a fresh case's figures: the command's (its own figures in
// ms, then its CPU time), and, when the case has statements, the floor's
// (the pass's wall time, then its CPU time).
struct FreshFigures {
  std::vector<double> command;
  std::optional<Times> floor;
};

inline FreshFigures fresh_figures(const Options& o, const std::string& program, const std::string& case_name,
                                  const std::vector<std::string>& statements, const std::filesystem::path& scratch) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) die(program, "cannot find the program itself: " + ec.message());
  std::vector<std::string> args{self.string()};
  for (const auto& a : o.arguments) {
    if (a != "--fresh") args.push_back(a);
  }
  args.push_back("--fresh-case");
  args.push_back(case_name);
  FreshProcess command(args, program);
  std::optional<FreshProcess> floor;
  if (!statements.empty()) {
    const auto script = scratch / "fresh-floor.sql";
    {
      std::ofstream out(script, std::ios::binary | std::ios::trunc);
      for (const auto& sql : statements) out << sql << '\0';
    }
    args.push_back("--fresh-floor");
    args.push_back(script.string());
    floor.emplace(args, program);
  }
  std::vector<std::vector<double>> columns;
  std::vector<double> floor_wall, floor_cpu;
  const auto run_command = [&] {
    const auto figures = command.run();
    if (columns.size() < figures.size()) columns.resize(figures.size());
    for (std::size_t k = 0; k < figures.size(); ++k) columns[k].push_back(figures[k]);
  };
  const auto run_floor = [&] {
    if (!floor) return;
    const auto figures = floor->run();
    floor_wall.push_back(figures.at(0));
    floor_cpu.push_back(figures.at(1));
  };
  for (int i = 0; i < o.runs; ++i) {
    if (i % 2 == 0) {
      run_command();
      run_floor();
    } else {
      run_floor();
      run_command();
    }
  }
  FreshFigures out;
  for (auto& c : columns) out.command.push_back(median(std::move(c)));
  if (floor) out.floor = Times{median(std::move(floor_wall)), median(std::move(floor_cpu))};
  return out;
}

// One command call through the dispatcher; sync commands answer before
// `invoke` returns. The answer's text, or the error.
inline Result<std::string> call(shell::Dispatcher& d, const std::string& command, const SortedJson& args) {
  Result<std::string> answer = fail("no answer");
  tessavon::CommandCall c;
  c.name = command;
  c.args = args;
  c.respond = [&](tessavon::Answer a) { answer = std::move(a); };
  d.invoke(std::move(c));
  return answer;
}

// One command through the dispatcher, waiting for its answer: task commands
// answer from the worker pool.
inline tessavon::Answer invoke_and_wait(shell::Dispatcher& d, const std::string& name,
                                        SortedJson args = SortedJson::object()) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<tessavon::Answer> answer;
  tessavon::CommandCall c;
  c.name = name;
  c.args = std::move(args);
  c.respond = [&](tessavon::Answer a) {
    std::lock_guard l(m);
    answer = std::move(a);
    cv.notify_all();
  };
  d.invoke(std::move(c));
  std::unique_lock l(m);
  cv.wait(l, [&] { return answer.has_value(); });
  return std::move(*answer);
}

// A set of statements for the sqlite3 tool with the values of ?1, ?2, …
// (written as SQL literals: quoted text or numbers).
struct SqlScript {
  std::vector<std::string> statements;
  std::vector<std::string> params;
};

// Seconds the sqlite3 tool needs for one pass over the script's statements:
// one process runs them K times with the output thrown away, the time of the
// same process without them is subtracted and the rest divided by K (best
// of three). K starts at `repeat` and grows until the passes take the tool a
// tenth of a second, so that the start of the process, and the noise of a
// busy machine, stay small beside what is measured.
inline double time_sqlite3(const std::string& tool, const std::filesystem::path& db,
                           const std::filesystem::path& script_file, const SqlScript& script, int repeat,
                           const std::string& program) {
  const auto run = [&](int times) {
    std::ofstream out(script_file, std::ios::trunc);
    out << ".parameter init\n";
    for (std::size_t i = 0; i < script.params.size(); ++i) {
      out << ".parameter set ?" << i + 1 << " " << script.params[i] << "\n";
    }
    out << ".output /dev/null\n";
    for (int i = 0; i < times; ++i) {
      for (const auto& s : script.statements) out << s << ";\n";
    }
    out.close();
    const std::string command = shell_quoted(tool) + " -batch " + shell_quoted(db.string()) + " < " +
                                shell_quoted(script_file.string()) + " > /dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) die(program, "sqlite3 failed on " + script.statements.front());
    return seconds_since(start);
  };
  constexpr double kEnough = 0.1;
  int times = std::max(1, repeat);
  double without = run(0);
  double with = run(times);
  // At most eight times more each step: a pass too small to see in the
  // noise must not make the script huge.
  while (with - without < kEnough && times < 20'000) {
    const double per_pass = std::max(with - without, 1e-9) / times;
    const double wanted = std::clamp(1.5 * kEnough / per_pass, times * 2.0, times * 8.0);
    times = std::min(20'000, static_cast<int>(wanted));
    with = run(times);
  }
  for (int i = 0; i < 2; ++i) {
    with = std::min(with, run(times));
    without = std::min(without, run(0));
  }
  return std::max(with - without, 1e-7) / times;
}

// The statements one command call runs, as the engine ran them: a trace on
// the state's connection around the call. Each statement comes with its
// bound values written in as SQL literals (`sqlite3_expanded_sql`), so the
// sqlite3 tool can run exactly the same text. Statements that triggers run
// are left out: they run inside the statement that fired them.
struct TracedStatement {
  std::string sql;       // the statement's own text, with its ?N
  std::string expanded;  // the same with the values it ran with
};

inline int on_traced_statement(unsigned type, void* context, void* p, void* x) {
  if (type != SQLITE_TRACE_STMT) return 0;
  const char* text = static_cast<const char*>(x);
  if (text && text[0] == '-' && text[1] == '-') return 0;
  auto* stmt = static_cast<sqlite3_stmt*>(p);
  char* expanded = sqlite3_expanded_sql(stmt);
  if (!expanded) return 0;
  static_cast<std::vector<TracedStatement>*>(context)->push_back({sqlite3_sql(stmt), expanded});
  sqlite3_free(expanded);
  return 0;
}

inline std::vector<TracedStatement> trace_statements(db::DbState& state, const std::function<void()>& call,
                                                     const std::string& program) {
  std::vector<TracedStatement> out;
  const auto set = [&](bool on) {
    auto guard = db::lock_connection(state);
    if (!guard) die(program, guard.error());
    sqlite3_trace_v2(guard->connection().handle(), on ? SQLITE_TRACE_STMT : 0, on ? on_traced_statement : nullptr,
                     on ? &out : nullptr);
  };
  set(true);
  call();
  set(false);
  return out;
}

// Where the sqlite3 tool runs and how often it repeats a script.
struct SqliteTool {
  std::string path;
  std::filesystem::path db;
  std::filesystem::path script_file;
  int repeat = 50;
  std::string program;

  double seconds(const SqlScript& script) const { return time_sqlite3(path, db, script_file, script, repeat, program); }
};

// One read command against its SQL: the median of `runs` calls; the floor,
// the sqlite3 tool running every statement one call ran (from the trace);
// and the main query, the one statement of them that takes the tool longest
// on its own (each distinct statement text timed once, transaction control
// left out).
struct ReadFigure {
  std::string command;
  double median_ms = 0.0;
  double floor_ms = 0.0;
  double main_ms = 0.0;
  std::size_t statements = 0;
  std::size_t bytes = 0;
  std::string main_sql;
  std::string answer;                       // the last call's answer
  std::vector<std::string> statements_sql;  // the traced statements with their values
  // Where the command computes from the rows it reads: that computation done
  // alone on the same rows (the median of `runs`), and the floor of the
  // whole work, the statements and the computation.
  std::optional<double> compute_ms;
  // The window's side (page_side.h), when measured: the answer made a script
  // string, and its one JSON.parse.
  std::optional<double> handover_ms;
  std::optional<double> parse_ms;
  // With --fresh: the medians of the calls in a fresh process, each after a
  // pause (wall and CPU time), and of the passes of the fresh floor beside
  // them.
  std::optional<Times> fresh;
  std::optional<Times> fresh_floor;

  // What a command's median must be set beside: the floor of its work
  // where it computes from its rows, else the floor of its statements.
  double full_floor_ms() const { return floor_ms + compute_ms.value_or(0.0); }
};

inline Result<ReadFigure> measure_read(shell::Dispatcher& d, db::DbState& state, const std::string& command,
                                       const SortedJson& args, int runs, const SqliteTool& tool) {
  ReadFigure f{command};
  for (int i = 0; i < 2; ++i) {
    auto a = call(d, command, args);
    if (!a) return fail(a.error());
  }
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    auto a = call(d, command, args);
    times.push_back(seconds_since(start));
    if (a) f.answer = std::move(*a);
  }
  f.bytes = f.answer.size();
  f.median_ms = median(times) * 1e3;

  const auto traced = trace_statements(
      state, [&] { (void)call(d, command, args); }, tool.program);
  f.statements = traced.size();
  if (traced.empty()) return f;
  SqlScript all;
  for (const auto& t : traced) all.statements.push_back(t.expanded);
  f.statements_sql = all.statements;
  f.floor_ms = tool.seconds(all) * 1e3;
  // Transaction control has no meaning alone; it is part of the floor only.
  const auto is_control = [](std::string_view sql) {
    for (std::string_view word : {"BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE"}) {
      if (sql.starts_with(word)) return true;
    }
    return false;
  };
  std::vector<std::string> seen;
  for (const auto& t : traced) {
    if (is_control(t.sql) || std::find(seen.begin(), seen.end(), t.sql) != seen.end()) continue;
    seen.push_back(t.sql);
    const double ms = tool.seconds(SqlScript{{t.expanded}, {}}) * 1e3;
    if (ms > f.main_ms) {
      f.main_ms = ms;
      f.main_sql = t.sql;
    }
  }
  return f;
}

// "ratio" is the median over the floor, "main x" over the main query alone;
// "work ms" the floor with the command's own computation done alone added
// ("work x" the median over it; "-" where the command only reads and
// writes); with --fresh, "fresh ms" the median in a fresh process, "fresh
// floor" the median of the bare engine's passes over the same statements
// (and the same computation) in a fresh process beside it, and "fresh x" and
// "cpu x" the command's wall and CPU time over the floor's; "to page" and
// "parse" the window's side.
inline void print_read_header(bool fresh) {
  std::printf("%-30s %10s %10s %7s %10s %7s %10s %7s ", "command", "median ms", "floor ms", "ratio", "main ms",
              "main x", "work ms", "work x");
  if (fresh) std::printf("%10s %11s %7s %7s ", "fresh ms", "fresh floor", "fresh x", "cpu x");
  std::printf("%6s %10s %8s %8s\n", "stmts", "bytes", "to page", "parse");
}

// Runs a read's fresh figures (see `fresh_figures`) into it.
inline void measure_fresh(ReadFigure& f, const Options& o, const std::string& program,
                          const std::filesystem::path& scratch) {
  const auto figures = fresh_figures(o, program, f.command, f.statements_sql, scratch);
  f.fresh = Times{figures.command.at(0), figures.command.at(1)};
  f.fresh_floor = figures.floor;
}

inline void print_read(const ReadFigure& f) {
  std::printf("%-30s %10.3f ", f.command.c_str(), f.median_ms);
  if (f.statements == 0) {
    std::printf("%10s %7s %10s %7s ", "-", "-", "-", "-");
  } else {
    std::printf("%10.3f %7.2f %10.3f %7.2f ", f.floor_ms, f.median_ms / f.floor_ms, f.main_ms, f.median_ms / f.main_ms);
  }
  if (f.compute_ms) {
    const double work = f.full_floor_ms();
    std::printf("%10.3f %7.2f ", work, f.median_ms / work);
  } else {
    std::printf("%10s %7s ", "-", "-");
  }
  if (f.fresh) {
    std::printf("%10.3f ", f.fresh->wall_ms);
    if (f.fresh_floor) {
      std::printf("%11.3f %7.2f %7.2f ", f.fresh_floor->wall_ms, f.fresh->wall_ms / f.fresh_floor->wall_ms,
                  f.fresh->cpu_ms / f.fresh_floor->cpu_ms);
    } else {
      std::printf("%11s %7s %7s ", "-", "-", "-");
    }
  }
  std::printf("%6zu ", f.statements);
  std::printf("%10zu ", f.bytes);
  if (f.handover_ms && f.parse_ms) {
    std::printf("%8.3f %8.3f\n", *f.handover_ms, *f.parse_ms);
  } else {
    std::printf("%8s %8s\n", "-", "-");
  }
  std::fflush(stdout);
}

}  // namespace tessavon::bench
