// What the benchmark programs share: a platform that asks nothing, a command
// call through the real dispatcher, the sqlite3 tool timing a set of
// statements, and the median of a run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.h"

namespace tessavon::bench {

using Clock = std::chrono::steady_clock;

// Everything the dispatcher may ask of a platform; the measured commands ask
// nothing.
class NoPlatform : public AppHandle {
 public:
  explicit NoPlatform(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path app_data_dir() const override { return dir_; }
  std::string version() const override { return "bench"; }
  std::optional<std::filesystem::path> pick_open_file(const FileDialogOptions&) override { return std::nullopt; }
  std::optional<std::filesystem::path> pick_save_file(const FileDialogOptions&) override { return std::nullopt; }
  Status open_url(std::string_view) override { return {}; }
  Status open_path(const std::filesystem::path&) override { return {}; }
  void emit_event(std::string_view, const Json&) override {}

 private:
  std::filesystem::path dir_;
};

[[noreturn]] inline void die(const std::string& program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), what.c_str());
  std::exit(1);
}

// The command line both runners take: FILE.db [--runs N] [--sqlite3 PATH]
// [--repeat K]. Anything else ends the program with the usage line.
struct Options {
  std::filesystem::path file;
  std::string sqlite3 = "sqlite3";
  int runs = 20;
  int repeat = 50;
};

inline Options parse_options(int argc, char** argv, const std::string& program) {
  Options o;
  const std::string usage = "usage: " + program + " FILE.db [--runs N] [--sqlite3 PATH] [--repeat K]";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--runs" || a == "--repeat" || a == "--sqlite3") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--runs") o.runs = std::max(1, std::atoi(v.c_str()));
      if (a == "--repeat") o.repeat = std::max(1, std::atoi(v.c_str()));
      if (a == "--sqlite3") o.sqlite3 = v;
    } else if (o.file.empty() && !a.starts_with("--")) {
      o.file = a;
    } else {
      die(program, usage);
    }
  }
  if (o.file.empty() || !std::filesystem::exists(o.file)) die(program, usage);
  return o;
}

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// One command call through the dispatcher; sync commands answer before
// `invoke` returns. The answer's text, or the error.
inline Result<std::string> call(commands::Dispatcher& d, const std::string& command, const SortedJson& args) {
  Result<std::string> answer = fail("no answer");
  commands::CommandCall c;
  c.name = command;
  c.args = args;
  c.respond = [&](commands::Answer a) { answer = std::move(a); };
  d.invoke(std::move(c));
  return answer;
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

// A set of statements for the sqlite3 tool with the values of ?1, ?2, …
// (written as SQL literals: quoted text or numbers).
struct SqlScript {
  std::vector<std::string> statements;
  std::vector<std::string> params;
};

// Seconds the sqlite3 tool needs for one pass over the script's statements:
// one process runs them `repeat` times with the output thrown away, the time
// of the same process without them is subtracted and the rest divided by
// `repeat` (best of three).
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
  double with = 1e9, without = 1e9;
  for (int i = 0; i < 3; ++i) {
    with = std::min(with, run(repeat));
    without = std::min(without, run(0));
  }
  return std::max(with - without, 1e-7) / repeat;
}

}  // namespace tessavon::bench
