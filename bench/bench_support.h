// What the benchmark programs share: a platform that asks nothing, or one
// whose file dialogs answer with paths the runner sets, a command call
// through the real dispatcher (a sync one, or any one waiting for its
// answer), the sqlite3 tool timing a set of statements, the median of a
// run, and a read command measured against every statement it runs (traced
// from one call, never listed by hand).
#pragma once

#include <sqlite3.h>
#include <sys/resource.h>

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

#include "database/pool.h"
#include "shell/dispatcher.h"
#include "sync/lan_state.h"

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
// PATH] [--repeat K] [--fresh] [--pause MS]. Anything else ends the program
// with the usage line. `--fresh-case NAME` is the runner calling itself for
// one case in a fresh process (below); nobody types it.
struct Options {
  std::filesystem::path file;
  std::string sqlite3 = "sqlite3";
  int runs = 20;
  int repeat = 50;
  bool fresh = false;
  int pause_ms = 100;
  std::optional<std::string> fresh_case;
  std::vector<std::string> arguments;  // as given, without the program's name
};

inline Options parse_options(int argc, char** argv, const std::string& program) {
  Options o;
  const std::string usage =
      "usage: " + program + " FILE.db [--runs N] [--sqlite3 PATH] [--repeat K] [--fresh] [--pause MS]";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    o.arguments.push_back(a);
    if ((a == "--runs" || a == "--repeat" || a == "--sqlite3" || a == "--pause" || a == "--fresh-case") &&
        i + 1 < argc) {
      const std::string v = argv[++i];
      o.arguments.push_back(v);
      if (a == "--runs") o.runs = std::max(1, std::atoi(v.c_str()));
      if (a == "--repeat") o.repeat = std::max(1, std::atoi(v.c_str()));
      if (a == "--sqlite3") o.sqlite3 = v;
      if (a == "--pause") o.pause_ms = std::max(0, std::atoi(v.c_str()));
      if (a == "--fresh-case") o.fresh_case = v;
    } else if (a == "--fresh") {
      o.fresh = true;
    } else if (o.file.empty() && !a.starts_with("--")) {
      o.file = a;
    } else {
      die(program, usage);
    }
  }
  if (o.file.empty() || !std::filesystem::exists(o.file)) die(program, usage);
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
// With --fresh the runner starts itself once more for each case
// (`--fresh-case NAME`, the same arguments otherwise). That process sets up
// as the runner does, makes one untimed call (its statements prepared, the
// file's pages in the engine's cache), then runs the case `runs` times, each
// after a pause of --pause ms, and prints one line per run: its figures in
// ms, separated by blanks. The runner takes the median of each figure.

// The child's side: `once` runs the case and answers its figures in ms.
inline void print_fresh_runs(const Options& o, const std::function<std::vector<double>()>& once) {
  (void)once();
  for (int i = 0; i < o.runs; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(o.pause_ms));
    const auto figures = once();
    for (std::size_t k = 0; k < figures.size(); ++k) std::printf(k == 0 ? "%.6f" : " %.6f", figures[k]);
    std::printf("\n");
  }
  std::fflush(stdout);
}

// The milliseconds `work` takes.
inline double ms_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The runner's side: the medians of the figures the fresh process printed
// for `case_name`, in their order.
inline std::vector<double> fresh_medians(const Options& o, const std::string& program, const std::string& case_name) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) die(program, "cannot find the program itself: " + ec.message());
  std::string command = shell_quoted(self.string());
  for (const auto& a : o.arguments) {
    if (a != "--fresh") command += " " + shell_quoted(a);
  }
  command += " --fresh-case " + shell_quoted(case_name);
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) die(program, "cannot start " + command);
  std::vector<std::vector<double>> columns;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::size_t k = 0;
    for (char* at = line;;) {
      char* end = nullptr;
      const double v = std::strtod(at, &end);
      if (end == at) break;
      if (columns.size() <= k) columns.emplace_back();
      columns[k++].push_back(v);
      at = end;
    }
  }
  if (::pclose(p) != 0 || columns.empty()) die(program, "the fresh process of " + case_name + " failed");
  std::vector<double> out;
  for (auto& c : columns) out.push_back(median(std::move(c)));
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
  std::string answer;  // the last call's answer
  // Where the command computes from the rows it reads: that computation done
  // alone on the same rows (the median of `runs`), and the floor of the
  // whole work, the statements and the computation.
  std::optional<double> compute_ms;
  // The window's side (page_side.h), when measured: the answer made a script
  // string, and its one JSON.parse.
  std::optional<double> handover_ms;
  std::optional<double> parse_ms;
  // With --fresh: the median of the calls in a fresh process, each after a
  // pause.
  std::optional<double> fresh_ms;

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
// writes); with --fresh, "fresh ms" the median in a fresh process and
// "fresh x" that over the floor of the work (or of the statements where the
// command only reads); "to page" and "parse" the window's side.
inline void print_read_header(bool fresh) {
  std::printf("%-30s %10s %10s %7s %10s %7s %10s %7s ", "command", "median ms", "floor ms", "ratio", "main ms",
              "main x", "work ms", "work x");
  if (fresh) std::printf("%10s %7s ", "fresh ms", "fresh x");
  std::printf("%6s %10s %8s %8s\n", "stmts", "bytes", "to page", "parse");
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
  if (f.fresh_ms) {
    std::printf("%10.3f ", *f.fresh_ms);
    if (f.statements == 0 && !f.compute_ms) {
      std::printf("%7s ", "-");
    } else {
      std::printf("%7.2f ", *f.fresh_ms / f.full_floor_ms());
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
