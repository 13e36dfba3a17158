// Times the PDF exports on a database file (made by generate_bench_farm):
// the parcel overview of every live parcel of the active farm, and the
// collected field record of every field of the current year.
//
//   export_bench FILE.db [--runs N] [--sqlite3 PATH] [--repeat K] [--fresh] [--pause MS]
//
// Per export three figures, each the median of N runs after two warm-ups:
//   queries   the records the export reads under the lock, alone
//   + writer  the same with the report built from them (the export's whole
//             data phase; each run times its two parts one after the other)
//   command   the whole command through the dispatcher, its save dialog
//             answered with a file in a temporary folder (adds the write and
//             its flush to disk)
// and the ratios of the last two to the queries alone. The floor of the
// queries is the sqlite3 tool running every statement one data phase ran
// (traced, with the values they ran with, as in register_bench), and
// "queries x" the queries' median over it. With --fresh a second line gives
// the data phase and the command again, each timed in a fresh process of its
// own after a pause before every run (bench_support.h). The database is only
// read, except that the field-record loader creates missing year rows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/command_tables.h"
#include "bench_support.h"
#include "core/allocator.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "core/files.h"
#include "database/open.h"
#include "database/pool.h"
#include "importexport/flaechen_pdf.h"
#include "importexport/schlagkartei_pdf.h"
#include "recordbook/schlagkartei_card.h"
#include "register/betriebe.h"
#include "register/flaechen.h"
#include "shell/dispatcher.h"
#include "shell/task_pool.h"

namespace {

using namespace tessavon;
using bench::Clock;

[[noreturn]] void die(const std::string& what) { bench::die("export_bench", what); }

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The median of `runs` timed calls after two warm-ups, in ms.
double median_ms(int runs, const std::function<void()>& work) {
  for (int i = 0; i < 2; ++i) work();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(ms_between(start, Clock::now()));
  }
  return bench::median(times);
}

void call(shell::Dispatcher& d, const std::string& name, tessavon::SortedJson args) {
  auto answer = bench::invoke_and_wait(d, name, std::move(args));
  if (!answer) die(name + ": " + answer.error());
}

struct Figures {
  std::string what;
  double queries = 0, floor = 0, with_writer = 0, command = 0;
  std::size_t statements = 0;
  std::size_t bytes = 0;
  std::size_t pages = 0;
  std::vector<std::string> statements_sql;  // the data phase's, traced with their values
  // With --fresh: the same three in a fresh process, each run after a pause,
  // and the fresh floor of the queries beside the data phase (bench_support.h).
  std::optional<double> fresh_queries, fresh_with_writer, fresh_command;
  std::optional<double> fresh_cpu;  // the queries' CPU time
  std::optional<bench::Times> fresh_floor;
};

// One run of an export's data phase: its query time and its writer time.
struct Phases {
  double query_ms = 0, writer_ms = 0;
  double query_cpu_ms = 0;
};

// Runs the data phase `runs` times after two warm-ups; the medians of the
// query time alone and of query and writer together.
void measure_phases(int runs, const std::function<Phases()>& run, Figures& f) {
  for (int i = 0; i < 2; ++i) run();
  std::vector<double> queries, sums;
  for (int i = 0; i < runs; ++i) {
    const Phases p = run();
    queries.push_back(p.query_ms);
    sums.push_back(p.query_ms + p.writer_ms);
  }
  f.queries = bench::median(queries);
  f.with_writer = bench::median(sums);
}

void print(const Figures& f) {
  std::printf(
      "%-34s queries %8.2f ms (floor %7.2f ms, %zu statements, %.2fx)   + writer %8.2f ms (%.2fx)   command %8.2f ms "
      "(%.2fx)   %zu pages, %zu KiB\n",
      f.what.c_str(), f.queries, f.floor, f.statements, f.queries / f.floor, f.with_writer, f.with_writer / f.queries,
      f.command, f.command / f.queries, f.pages, f.bytes / 1024);
  if (f.fresh_queries && f.fresh_with_writer && f.fresh_command && f.fresh_floor && f.fresh_cpu) {
    std::printf(
        "%-34s queries %8.2f ms (fresh floor %7.2f ms, %.2fx, cpu %.2fx)   + writer %8.2f ms (%.2fx)   command %8.2f "
        "ms (%.2fx)\n",
        "  fresh, after a pause", *f.fresh_queries, f.fresh_floor->wall_ms, *f.fresh_queries / f.fresh_floor->wall_ms,
        *f.fresh_cpu / f.fresh_floor->cpu_ms, *f.fresh_with_writer, *f.fresh_with_writer / *f.fresh_queries,
        *f.fresh_command, *f.fresh_command / *f.fresh_queries);
  }
  std::fflush(stdout);
}

// The floor of a data phase: its statements, traced from one run, run by the
// sqlite3 tool.
void measure_floor(db::DbState& state, const bench::SqliteTool& tool, const std::function<Phases()>& run, Figures& f) {
  const auto traced = bench::trace_statements(
      state, [&] { run(); }, "export_bench");
  bench::SqlScript all;
  for (const auto& t : traced) all.statements.push_back(t.expanded);
  f.statements = traced.size();
  f.statements_sql = all.statements;
  f.floor = all.statements.empty() ? 0.0 : tool.seconds(all) * 1e3;
}

std::size_t page_count(const std::string& pdf) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = pdf.find("/Type /Page ", at)) != std::string::npos; ++at) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  // As the programs do (core/allocator.h).
  tessavon::keep_freed_memory();
  const auto options = bench::parse_options(argc, argv, "export_bench");
  if (options.fresh_floor) return bench::serve_fresh_floor(options, "export_bench");
  const std::filesystem::path db_path = options.file;
  const int runs = options.runs;
  auto work = tessavon::ScopedTempDir::create("tessavon-export-bench-");
  if (!work) die(work.error());
  const std::filesystem::path work_dir = work->path();
  if (auto s = tessavon::init_error_log(work_dir); !s) die(s.error());

  auto conn = db::open_database(db_path);
  if (!conn) die("open: " + conn.error());
  auto farm_id = db::load_active_betrieb_id(*conn);
  if (!farm_id) die("no active farm: " + farm_id.error());
  const std::string farm = *farm_id;
  db::DbState state(db_path, std::move(*conn));
  // Every save dialog answers with the same file in the bench's folder.
  bench::DialogPlatform platform(work_dir);
  platform.save_answer = work_dir / "out.pdf";
  sync::LanPairingState lan;
  shell::TaskPool pool(2);
  shell::Dispatcher dispatcher(tessavon::Context{platform, state, lan}, pool, app::command_table());
  const bench::SqliteTool tool{options.sqlite3, db_path, work_dir / "query.sql", options.repeat, "export_bench"};

  const auto locked = [&](const std::function<Phases(db::Connection&)>& body) {
    auto guard = db::lock_connection(state);
    if (!guard) die(guard.error());
    return body(guard->connection());
  };

  // The parcel overview of every live parcel, all columns.
  std::vector<std::string> ids;
  locked([&](db::Connection& c) {
    auto rows = registry::db_list_flaechen(c, farm);
    if (!rows) die(rows.error());
    for (const auto& r : *rows) ids.push_back(r.id);
    return Phases{};
  });
  std::string last_pdf;
  const auto flaechen_run = [&] {
    return locked([&](db::Connection& c) {
      const double cpu = bench::cpu_seconds();
      const auto start = Clock::now();
      auto betrieb = registry::load_betrieb(c, farm);
      auto rows = registry::db_list_flaechen(c, farm);
      if (!betrieb || !rows) die("parcel list");
      const auto loaded = Clock::now();
      const double query_cpu_ms = (bench::cpu_seconds() - cpu) * 1e3;
      auto pdf = importexport::write_flaechen_pdf(betrieb->name, *rows, {}, "01.01.2025");
      if (!pdf) die(pdf.error());
      const Phases p{ms_between(start, loaded), ms_between(loaded, Clock::now()), query_cpu_ms};
      last_pdf = std::move(*pdf);
      return p;
    });
  };
  const tessavon::SortedJson flaechen_args = {{"flaecheIds", ids}, {"columns", tessavon::SortedJson::array()}};
  const int jahr = db::resolve_jahr(std::nullopt);
  std::size_t fields = 0;
  const auto kartei_run = [&] {
    return locked([&](db::Connection& c) {
      const double cpu = bench::cpu_seconds();
      const auto start = Clock::now();
      auto betrieb = registry::load_betrieb(c, farm);
      auto karteien = recordbook::load_all_schlag_karteien(c, farm, jahr);
      if (!betrieb || !karteien) die(karteien ? "farm" : karteien.error());
      const auto loaded = Clock::now();
      const double query_cpu_ms = (bench::cpu_seconds() - cpu) * 1e3;
      auto pdf = importexport::write_schlagkartei_sammel_pdf(betrieb->name, jahr, *karteien);
      if (!pdf) die(pdf.error());
      const Phases p{ms_between(start, loaded), ms_between(loaded, Clock::now()), query_cpu_ms};
      fields = karteien->size();
      last_pdf = std::move(*pdf);
      return p;
    });
  };
  const tessavon::SortedJson kartei_args = {{"jahr", jahr}};

  // The cases a fresh process runs (bench_support.h): the data phase (its
  // queries, and queries with the writer) and the whole command.
  const auto phases_figures = [](const std::function<Phases()>& run) {
    return [run]() -> std::vector<double> {
      const Phases p = run();
      return {p.query_ms, p.query_ms + p.writer_ms, p.query_cpu_ms};
    };
  };
  const auto command_figures = [&](std::string name, tessavon::SortedJson args) {
    return [&dispatcher, name, args]() -> std::vector<double> {
      return {bench::ms_of([&] { call(dispatcher, name, args); })};
    };
  };
  const std::vector<std::pair<std::string, std::function<std::vector<double>()>>> fresh_cases = {
      {"flaechen-data", phases_figures(flaechen_run)},
      {"flaechen-command", command_figures("export_flaechen_pdf", flaechen_args)},
      {"kartei-data", phases_figures(kartei_run)},
      {"kartei-command", command_figures("export_all_schlaege_pdf", kartei_args)},
  };
  if (options.fresh_case) {
    for (const auto& [name, figures] : fresh_cases) {
      if (name == *options.fresh_case) {
        bench::serve_fresh_runs(options, figures);
        return 0;
      }
    }
    die("no case " + *options.fresh_case);
  }
  // With --fresh: the data phase and the command of `what` in fresh
  // processes.
  const auto measure_fresh = [&](const std::string& what, Figures& into) {
    if (!options.fresh) return;
    // The data phase beside the fresh floor of its statements; the whole
    // command (which also writes its file) is set beside the data phase.
    const auto data = bench::fresh_figures(options, "export_bench", what + "-data", into.statements_sql, work_dir);
    into.fresh_queries = data.command.at(0);
    into.fresh_with_writer = data.command.at(1);
    into.fresh_cpu = data.command.at(2);  // the queries' own
    into.fresh_floor = data.floor;
    into.fresh_command = bench::fresh_figures(options, "export_bench", what + "-command", {}, work_dir).command.at(0);
  };

  Figures f{.what = "parcel overview (" + std::to_string(ids.size()) + " parcels)"};
  measure_phases(runs, flaechen_run, f);
  measure_floor(state, tool, flaechen_run, f);
  f.command = median_ms(runs, [&] { call(dispatcher, "export_flaechen_pdf", flaechen_args); });
  f.bytes = last_pdf.size();
  f.pages = page_count(last_pdf);
  measure_fresh("flaechen", f);
  print(f);

  // The collected field record of every field of the year the command uses.
  Figures k{.what = "collected field record"};
  measure_phases(runs, kartei_run, k);
  measure_floor(state, tool, kartei_run, k);
  k.what += " (" + std::to_string(fields) + " fields)";
  // The cards read together must be each field's own card: the report from
  // the single-card read path, field by field, is the same file.
  locked([&](db::Connection& c) {
    auto betrieb = registry::load_betrieb(c, farm);
    auto karteien = recordbook::load_all_schlag_karteien(c, farm, jahr);
    if (!betrieb || !karteien) die("cards");
    std::vector<recordbook::SchlagKartei> einzeln;
    for (const auto& kartei : *karteien) {
      auto one = recordbook::db_get_schlag_kartei(c, farm, kartei.id, jahr);
      if (!one || !*one) die("card of " + kartei.id);
      einzeln.push_back(std::move(**one));
    }
    auto together = importexport::write_schlagkartei_sammel_pdf(betrieb->name, jahr, *karteien);
    auto each = importexport::write_schlagkartei_sammel_pdf(betrieb->name, jahr, einzeln);
    if (!together || !each || *together != *each) die("the cards read together differ from the single cards");
    return Phases{};
  });
  k.command = median_ms(runs, [&] { call(dispatcher, "export_all_schlaege_pdf", kartei_args); });
  k.bytes = last_pdf.size();
  k.pages = page_count(last_pdf);
  measure_fresh("kartei", k);
  print(k);
  return 0;
}
