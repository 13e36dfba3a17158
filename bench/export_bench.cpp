// Times the exports on a database file (made by generate_bench_farm): the
// parcel overview of every live parcel of the active farm, the collected
// field record of every field of the current year, and the year's
// plant-protection record as CSV and as JSON.
//
//   export_bench FILE.db [--runs N] [--sqlite3 PATH] [--repeat K] [--fresh] [--pause MS]
//   export_bench FILE.db --only kartei|kartei-floor|psm-csv|psm-json|psm-floor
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
//
// The field record's floor is what the command cannot do without: the
// records read, and the bytes it wrote written and synced bare (open, write,
// fsync, rename, fsync of the folder), run in turn with the command; the
// line gives both in wall and CPU time. With --fresh the records' fresh
// figure gains the same write.
//
// The plant-protection exports are set beside theirs: the export's rows read
// by a statement that sums the parcel areas once per field and joins the
// sums (stepped bare on a connection of its own, every column read), with the
// file the command wrote written and synced bare, run in turn with the
// command. The figure of the statement the export once ran (grouping every
// column over the join of each measure with each parcel) stands beside it,
// and before anything is timed the bench checks that both statements give the
// same rows (sorted). The file must hold complete plant-protection rows, or
// the export refuses and the bench says why.
//
// `--only STEP` sets up as for the runs and runs one step once untimed and
// once inside callgrind's window (`valgrind --tool=callgrind
// --instr-atstart=no`), printing its wall and CPU time: the collected field
// record's command or its floor, a plant-protection command or its floor.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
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
  std::optional<double> fresh_with_write;  // the queries with the bytes written and synced bare
  std::optional<double> fresh_cpu;         // the queries' CPU time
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
    if (f.fresh_with_write) {
      std::printf("%-34s queries + bytes written and synced %8.2f ms   command %.2fx of it\n", "", *f.fresh_with_write,
                  *f.fresh_command / *f.fresh_with_write);
    }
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

// The bytes written to `target` as a careful program writes a file: a new
// file beside it, written, flushed to disk, renamed over the target, and the
// folder flushed.
void write_and_sync(const std::filesystem::path& target, std::string_view bytes) {
  const auto temp = target.parent_path() / ("." + target.filename().string() + ".floor");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) die("cannot write " + temp.string());
  for (std::size_t done = 0; done < bytes.size();) {
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) die("cannot write " + temp.string());
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) die("cannot flush " + temp.string());
  if (::rename(temp.c_str(), target.c_str()) != 0) die("cannot rename " + temp.string());
  const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The rows of the plant-protection export as the export once read them: every
// measure joined with every live parcel of its field, 22 columns grouped
// back to one row per measure.
constexpr std::string_view kPsmGroupedSql =
    "SELECT m.id, m.datum, m.bezeichnung, m.zulassungsnummer, m.bbch_stadium, m.menge_pro_ha, m.menge_einheit, "
    "m.wirkstoff, m.indikation, m.wartezeit_tage, m.anwender, m.notizen, s.id, s.name, s.latitude, s.longitude, "
    "sj.kultur, sj.eppo_code, sj.sorte, COALESCE(SUM(f.groesse_ha), 0), "
    "CASE WHEN s.latitude IS NULL OR s.longitude IS NULL THEN s.geometrie END, m.flaeche_ha_bei_erfassung "
    "FROM massnahme m "
    "INNER JOIN schlag_jahr sj ON sj.id = m.schlag_jahr_id "
    "INNER JOIN schlag s ON s.id = sj.schlag_id "
    "LEFT JOIN flaeche f ON f.schlag_id = s.id AND f.deleted_at IS NULL "
    "WHERE s.betrieb_id = ?1 AND sj.jahr = ?2 AND m.art = 'PFLANZENSCHUTZ' AND m.deleted_at IS NULL "
    "GROUP BY m.id, m.datum, m.bezeichnung, m.zulassungsnummer, m.bbch_stadium, m.menge_pro_ha, m.menge_einheit, "
    "m.wirkstoff, m.indikation, m.wartezeit_tage, m.anwender, m.notizen, s.id, s.name, s.latitude, s.longitude, "
    "sj.kultur, sj.eppo_code, sj.sorte, CASE WHEN s.latitude IS NULL OR s.longitude IS NULL THEN s.geometrie END, "
    "m.flaeche_ha_bei_erfassung "
    "ORDER BY m.datum ASC, m.created_at ASC, m.id ASC";

// The same rows with the parcel areas summed once per field and joined.
constexpr std::string_view kPsmFloorSql =
    "WITH fl AS (SELECT schlag_id, SUM(groesse_ha) AS ha FROM flaeche WHERE deleted_at IS NULL GROUP BY schlag_id) "
    "SELECT m.id, m.datum, m.bezeichnung, m.zulassungsnummer, m.bbch_stadium, m.menge_pro_ha, m.menge_einheit, "
    "m.wirkstoff, m.indikation, m.wartezeit_tage, m.anwender, m.notizen, s.id, s.name, s.latitude, s.longitude, "
    "sj.kultur, sj.eppo_code, sj.sorte, COALESCE(fl.ha, 0), "
    "CASE WHEN s.latitude IS NULL OR s.longitude IS NULL THEN s.geometrie END, m.flaeche_ha_bei_erfassung "
    "FROM massnahme m "
    "INNER JOIN schlag_jahr sj ON sj.id = m.schlag_jahr_id "
    "INNER JOIN schlag s ON s.id = sj.schlag_id "
    "LEFT JOIN fl ON fl.schlag_id = s.id "
    "WHERE s.betrieb_id = ?1 AND sj.jahr = ?2 AND m.art = 'PFLANZENSCHUTZ' AND m.deleted_at IS NULL "
    "ORDER BY m.datum ASC, m.created_at ASC, m.id ASC";

// A statement on a bare connection of its own, with the farm and year bound.
class BareStatement {
 public:
  BareStatement(const std::filesystem::path& file, std::string_view sql, const std::string& farm, int jahr) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      die("cannot open " + file.string());
    }
    sqlite3_busy_timeout(db_, 5000);
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
      die(std::string("cannot prepare: ") + sqlite3_errmsg(db_));
    }
    sqlite3_bind_text(stmt_, 1, farm.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt_, 2, jahr);
  }
  BareStatement(const BareStatement&) = delete;
  BareStatement& operator=(const BareStatement&) = delete;
  ~BareStatement() {
    sqlite3_finalize(stmt_);
    sqlite3_close(db_);
  }

  // Steps through every row, reading every column; `row` (when given) gets
  // each row as a text.
  std::size_t pass(const std::function<void(std::string)>& row = nullptr) {
    std::size_t rows = 0;
    std::uint64_t sink = 0;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
      ++rows;
      std::string text;
      for (int i = 0, n = sqlite3_column_count(stmt_); i < n; ++i) {
        switch (sqlite3_column_type(stmt_, i)) {
          case SQLITE_INTEGER: sink += static_cast<std::uint64_t>(sqlite3_column_int64(stmt_, i)); break;
          case SQLITE_FLOAT: sink += static_cast<std::uint64_t>(sqlite3_column_double(stmt_, i)); break;
          case SQLITE_TEXT:
            sink += static_cast<std::uint64_t>(sqlite3_column_bytes(stmt_, i)) + *sqlite3_column_text(stmt_, i);
            break;
          default: break;
        }
        if (row) {
          // Reals with every digit, so that a sum added up in another order
          // shows.
          if (sqlite3_column_type(stmt_, i) == SQLITE_FLOAT) {
            char digits[32];
            std::snprintf(digits, sizeof digits, "%.17g", sqlite3_column_double(stmt_, i));
            text += digits;
          } else {
            const auto* t = sqlite3_column_text(stmt_, i);
            text += t ? reinterpret_cast<const char*>(t) : "\\N";
          }
          text += '\x1f';
        }
      }
      if (row) row(std::move(text));
    }
    if (rc != SQLITE_DONE) die(std::string("statement: ") + sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
    volatile std::uint64_t keep = sink;
    (void)keep;
    return rows;
  }

  // Every row as a text, sorted.
  std::vector<std::string> sorted_rows() {
    std::vector<std::string> rows;
    pass([&](std::string r) { rows.push_back(std::move(r)); });
    std::sort(rows.begin(), rows.end());
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// One step alone (`--only`): once untimed, once inside callgrind's window.
void profile(const std::string& what, const std::function<void()>& step) {
  step();
  const double cpu = bench::cpu_seconds();
  const auto start = Clock::now();
  CALLGRIND_START_INSTRUMENTATION;
  step();
  CALLGRIND_STOP_INSTRUMENTATION;
  std::printf("%s: %.2f ms wall, %.2f ms cpu\n", what.c_str(), ms_between(start, Clock::now()),
              (bench::cpu_seconds() - cpu) * 1e3);
}

std::string load_text() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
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
  const auto options =
      bench::parse_options(argc, argv, "export_bench", {"kartei", "kartei-floor", "psm-csv", "psm-json", "psm-floor"});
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
  // The third figure: the queries with the report's bytes written and synced
  // bare, the floor of the whole command.
  const auto phases_figures = [&](const std::function<Phases()>& run) {
    return [run, &last_pdf, &work_dir]() -> std::vector<double> {
      const Phases p = run();
      const double write_ms = bench::ms_of([&] { write_and_sync(work_dir / "floor.pdf", last_pdf); });
      return {p.query_ms, p.query_ms + p.writer_ms, p.query_ms + write_ms, p.query_cpu_ms};
    };
  };
  const auto command_figures = [&](std::string name, tessavon::SortedJson args) {
    return [&dispatcher, name, args]() -> std::vector<double> {
      return {bench::ms_of([&] { call(dispatcher, name, args); })};
    };
  };
  // The collected field record's floor: the records read, and its bytes
  // written and synced bare.
  const auto kartei_floor = [&] {
    locked([&](db::Connection& c) {
      auto betrieb = registry::load_betrieb(c, farm);
      auto karteien = recordbook::load_all_schlag_karteien(c, farm, jahr);
      if (!betrieb || !karteien) die("cards");
      return Phases{};
    });
    write_and_sync(work_dir / "floor.pdf", last_pdf);
  };

  // The plant-protection exports: the command with its file, and the floor,
  // the floor statement's rows with the same file written and synced bare.
  const tessavon::SortedJson psm_args = {{"jahr", jahr}};
  const auto psm_command = [&](bool json) {
    platform.save_answer = work_dir / (json ? "psm.json" : "psm.csv");
    call(dispatcher, json ? "export_psm_json" : "export_psm_csv", psm_args);
  };
  std::optional<BareStatement> psm_floor_statement;
  std::string psm_bytes;  // the file the floor writes
  const auto psm_floor = [&] {
    psm_floor_statement->pass();
    write_and_sync(work_dir / "floor.psm", psm_bytes);
  };
  const auto prepare_psm = [&](bool json) {
    if (!psm_floor_statement) psm_floor_statement.emplace(db_path, kPsmFloorSql, farm, jahr);
    auto answer = bench::invoke_and_wait(dispatcher, json ? "export_psm_json" : "export_psm_csv", [&] {
      platform.save_answer = work_dir / (json ? "psm.json" : "psm.csv");
      return psm_args;
    }());
    if (!answer) {
      die("the plant-protection export refuses this file (it needs complete plant-protection rows): " + answer.error());
    }
    psm_bytes = read_whole(work_dir / (json ? "psm.json" : "psm.csv"));
  };

  if (options.only) {
    const std::string& step = *options.only;
    if (step == "kartei" || step == "kartei-floor") {
      kartei_run();
      if (step == "kartei") {
        profile(step, [&] { call(dispatcher, "export_all_schlaege_pdf", kartei_args); });
      } else {
        profile(step, kartei_floor);
      }
    } else {
      const bool json = step == "psm-json";
      prepare_psm(json);
      if (step == "psm-floor") {
        profile(step, psm_floor);
      } else {
        profile(step, [&] { psm_command(json); });
      }
    }
    return 0;
  }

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
    into.fresh_with_write = data.command.at(2);
    into.fresh_cpu = data.command.at(3);  // the queries' own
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
  {
    const auto [command, floor] = bench::interleaved(
        runs, nullptr, [&] { call(dispatcher, "export_all_schlaege_pdf", kartei_args); }, kartei_floor);
    std::printf(
        "%-34s command %8.2f ms (cpu %8.2f)   floor: records read, bytes written and synced %8.2f ms (cpu %8.2f)   "
        "%.2fx (cpu %.2fx)   load %s\n",
        "  in turn with its floor", command.wall_ms, command.cpu_ms, floor.wall_ms, floor.cpu_ms,
        command.wall_ms / floor.wall_ms, command.cpu_ms / floor.cpu_ms, load_text().c_str());
    std::fflush(stdout);
  }

  // The plant-protection record of the year. The rows first: the floor's
  // statement must give the rows of the grouped one.
  {
    BareStatement grouped(db_path, kPsmGroupedSql, farm, jahr);
    BareStatement floor(db_path, kPsmFloorSql, farm, jahr);
    if (grouped.sorted_rows() != floor.sorted_rows()) die("the floor's statement gives other rows than the export's");
    const auto [grouped_t, floor_t] = bench::interleaved(
        runs, nullptr, [&] { grouped.pass(); }, [&] { floor.pass(); });
    std::printf(
        "plant-protection rows (%zu)           grouped over every parcel %8.2f ms (cpu %8.2f)   parcel sums joined "
        "%8.2f ms (cpu %8.2f)\n",
        floor.pass(), grouped_t.wall_ms, grouped_t.cpu_ms, floor_t.wall_ms, floor_t.cpu_ms);
    std::fflush(stdout);
  }
  for (const bool json : {false, true}) {
    prepare_psm(json);
    const auto [command, floor] = bench::interleaved(
        runs, nullptr, [&] { psm_command(json); }, psm_floor);
    std::printf(
        "plant-protection %-4s (%zu KiB)     command %8.2f ms (cpu %8.2f)   floor: rows, file written and synced "
        "%8.2f ms (cpu %8.2f)   %.2fx (cpu %.2fx)   load %s\n",
        json ? "JSON" : "CSV", psm_bytes.size() / 1024, command.wall_ms, command.cpu_ms, floor.wall_ms, floor.cpu_ms,
        command.wall_ms / floor.wall_ms, command.cpu_ms / floor.cpu_ms, load_text().c_str());
    std::fflush(stdout);
  }
  return 0;
}
