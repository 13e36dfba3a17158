// Times each read command of the register through the real dispatcher on a
// database file (made by generate_bench_farm) and sets each figure beside
// the sqlite3 command-line tool running the same SQL on the same file.
//
//   register_bench FILE.db [--runs N] [--sqlite3 PATH] [--repeat K] [--fresh] [--pause MS]
//
// Per command: two warm-up calls, then N timed calls (the median). Then one
// more call is traced, and its statements, with the values they ran with,
// are what the sqlite3 tool runs: the floor is all of them, the main query
// the one of them that takes the tool longest alone. The tool runs a script
// K times in one process with its output thrown away (K at least --repeat,
// more until the passes take a tenth of a second); the time of the same
// process without the statements is subtracted and the rest divided by K
// (best of three). The two ratios are the command's median over each. Where
// a command computes from its rows (the map: each outline read, its area and
// its centroid), that computation done alone on the same rows is added to
// the floor as the floor of its work ("work ms"); the outline is read there
// as bare numbers with `std::from_chars`, the least a reader can do. With --fresh each command
// is also timed in a fresh process of its own, each call after a pause of
// MS milliseconds (100 unless given; bench_support.h). The file is only
// read.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_tables.h"
#include "bench_support.h"
#include "core/allocator.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "database/open.h"
#include "database/pool.h"
#include "database/settings.h"
#include "page_side.h"
#include "register/geometry.h"
#include "shell/dispatcher.h"
#include "shell/task_pool.h"

namespace {

using namespace tessavon;

[[noreturn]] void die(const std::string& what) { bench::die("register_bench", what); }

struct Case {
  std::string command;
  tessavon::SortedJson args;
};

// The least reading an outline needs: its numbers in order, taken with
// `std::from_chars`, a position ending at each ']' that closes a pair and a
// ring at each ']' one level further out. The stored text is the program's
// own compact form, so no other structure needs to be looked at.
registry::Polygon outline_numbers(std::string_view text) {
  registry::Polygon polygon;
  registry::Ring ring;
  double pair[2] = {0.0, 0.0};
  int in_pair = 0;
  int depth = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  const auto coordinates = text.find("\"coordinates\"");
  if (coordinates != std::string_view::npos) at += coordinates + 13;
  while (at < end) {
    const char c = *at;
    if (c == '[') {
      ++depth;
      ++at;
    } else if (c == ']') {
      if (depth == 3) ring.push_back({pair[0], pair[1]});
      if (depth == 2) {
        (polygon.outer.empty() ? polygon.outer : polygon.holes.emplace_back()) = std::move(ring);
        ring.clear();
      }
      in_pair = 0;
      --depth;
      ++at;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      double v = 0.0;
      const auto r = std::from_chars(at, end, v);
      if (in_pair < 2) pair[in_pair] = v;
      ++in_pair;
      at = r.ptr;
    } else {
      ++at;
    }
  }
  return polygon;
}

struct Outline {
  std::string text;
  bool needs_centroid = false;
};

// The map's own computation on the farm's outlines: each outline read
// (`outline_numbers`), and its area (and its centroid where the field has no
// position of its own) computed, as the map does for every field.
double karte_work(const std::vector<Outline>& outlines) {
  double sink = 0.0;
  for (const auto& o : outlines) {
    const auto polygon = outline_numbers(o.text);
    sink += registry::geodesic_area_m2(polygon);
    if (o.needs_centroid) {
      if (const auto c = registry::polygon_centroid(polygon)) sink += c->x;
    }
  }
  return sink;
}

constexpr const char* kOutlinesSql =
    "SELECT geometrie, latitude IS NULL OR longitude IS NULL FROM schlag WHERE betrieb_id = ?1 "
    "AND geometrie IS NOT NULL";

// That computation done alone, in ms: the median of `runs` passes over all
// outlines.
double karte_computation_ms(db::Connection& conn, const std::string& farm, int runs) {
  std::vector<Outline> outlines;
  auto r = conn.query_each(kOutlinesSql, {farm}, [&](const db::Row& row) -> Result<void> {
    auto text = row.get<std::string>(0);
    auto centroid = row.get<bool>(1);
    if (!text || !centroid) return std::unexpected(text ? centroid.error() : text.error());
    outlines.push_back({std::move(*text), *centroid});
    return {};
  });
  if (!r) die("outlines: " + r.error());
  // The floor reads what the program reads: every outline of the bench farm
  // gives the same polygon either way.
  for (const auto& o : outlines) {
    const auto polygon = registry::parse_single_polygon(o.text);
    const auto numbers = outline_numbers(o.text);
    if (!polygon || polygon->outer != numbers.outer || polygon->holes != numbers.holes) {
      die("an outline reads differently by its numbers alone: " + o.text.substr(0, 80));
    }
  }
  double sink = 0.0;
  std::vector<double> times;
  for (int i = 0; i < runs + 2; ++i) {
    const auto start = bench::Clock::now();
    sink += karte_work(outlines);
    if (i >= 2) times.push_back(bench::seconds_since(start));
  }
  volatile double keep = sink;  // the results are used, so the work is done
  (void)keep;
  return bench::median(times) * 1e3;
}

// The same computation in the fresh floor's process, after the map's
// statements in each pass, on the outlines read once on its bare connection.
std::function<void()> karte_floor_work(sqlite3* db) {
  auto outlines = std::make_shared<std::vector<Outline>>();
  sqlite3_stmt* farm = nullptr;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT value FROM app_settings WHERE key = ?1", -1, &farm, nullptr);
  sqlite3_bind_text(farm, 1, db::kActiveBetriebIdKey.data(), static_cast<int>(db::kActiveBetriebIdKey.size()),
                    SQLITE_STATIC);
  if (sqlite3_step(farm) != SQLITE_ROW) die("the floor finds no active farm");
  sqlite3_prepare_v2(db, kOutlinesSql, -1, &s, nullptr);
  sqlite3_bind_value(s, 1, sqlite3_column_value(farm, 0));
  while (sqlite3_step(s) == SQLITE_ROW) {
    outlines->push_back({reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), sqlite3_column_int(s, 1) != 0});
  }
  sqlite3_finalize(s);
  sqlite3_finalize(farm);
  return [outlines] {
    volatile double keep = karte_work(*outlines);
    (void)keep;
  };
}

std::vector<Case> cases(const std::string& farm, const std::string& partner, int jahr, const std::string& schlag,
                        const std::string& flaeche) {
  return {
      {"list_betriebe", tessavon::SortedJson::object()},
      {"get_betrieb", tessavon::SortedJson::object()},
      {"get_betrieb_by_id", {{"betriebId", farm}}},
      {"list_flaechen", tessavon::SortedJson::object()},
      {"list_deleted_flaechen", tessavon::SortedJson::object()},
      {"get_flaeche", {{"flaecheId", flaeche}}},
      {"get_schlag", {{"schlagId", schlag}}},
      {"get_karte", {{"jahr", jahr}}},
      {"list_schlaege", {{"jahr", jahr}}},
      {"get_naehrstoffbilanz", {{"jahr", jahr}}},
      {"get_duenge_saldo_betrieb", {{"jahr", jahr}}},
      {"get_farm_operations_cockpit", {{"jahr", jahr}}},
      {"get_anbauplan", {{"jahr", jahr}}},
      {"list_nutzungsverhaeltnisse", {{"flaecheId", flaeche}}},
      {"get_active_nutzungsverhaeltnis", {{"flaecheId", flaeche}}},
      {"list_vertragspartner", tessavon::SortedJson::object()},
      {"list_vertragsdokumente", {{"vertragspartnerId", partner}}},
      {"list_tauschvereinbarungen", tessavon::SortedJson::object()},
      {"get_erntejahr_status", {{"jahr", jahr}}},
      {"list_geschlossene_erntejahre", tessavon::SortedJson::object()},
  };
}

}  // namespace

int main(int argc, char** argv) {
  // As the programs do (core/allocator.h).
  tessavon::keep_freed_memory();
  // --only COMMAND: that read alone.
  std::vector<std::string_view> commands;
  const auto named = cases("", "", 0, "", "");
  for (const auto& c : named) commands.push_back(c.command);
  const auto options = bench::parse_options(argc, argv, "register_bench", commands);
  if (options.fresh_floor) {
    return bench::serve_fresh_floor(options, "register_bench",
                                    options.fresh_case == "get_karte" ? karte_floor_work : nullptr);
  }
  const std::filesystem::path db_path = options.file;
  const std::string sqlite_tool = options.sqlite3;
  const int runs = options.runs;
  const int repeat = options.repeat;

  const auto work_dir = std::filesystem::temp_directory_path() / ("register-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(work_dir);
  if (auto s = tessavon::init_error_log(work_dir); !s) die(s.error());
  auto conn = db::open_database(db_path);
  if (!conn) die("open: " + conn.error());

  std::string farm, partner, schlag, flaeche;
  {
    auto f = db::load_active_betrieb_id(*conn);
    if (!f) die("no active farm: " + f.error());
    farm = *f;
    auto s = conn->query_value<std::string>(
        "SELECT id FROM schlag WHERE betrieb_id = ?1 ORDER BY name COLLATE NOCASE LIMIT 1 OFFSET "
        "(SELECT COUNT(*) / 2 FROM schlag WHERE betrieb_id = ?1)",
        {farm});
    if (!s) die("the active farm has no field");
    schlag = *s;
    auto p = conn->query_value<std::string>(
        "SELECT id FROM flaeche WHERE schlag_id = ?1 AND deleted_at IS NULL ORDER BY name LIMIT 1", {schlag});
    if (!p) die("the middle field has no parcel");
    flaeche = *p;
    auto v = conn->query_value<std::string>(
        "SELECT id FROM vertragspartner WHERE betrieb_id = ?1 AND deleted_at IS NULL ORDER BY id LIMIT 1", {farm});
    if (!v) die("the active farm has no contract partner");
    partner = *v;
  }
  const int jahr = tessavon::current_utc_year();
  const double karte_computation = options.fresh_case ? 0.0 : karte_computation_ms(*conn, farm, runs);
  db::DbState state(db_path, std::move(*conn));
  sync::LanPairingState lan;
  bench::NoPlatform platform(work_dir);
  shell::TaskPool pool(1);
  shell::Dispatcher dispatcher(tessavon::Context{platform, state, lan}, pool, app::command_table());
  const auto all_cases = cases(farm, partner, jahr, schlag, flaeche);

  if (options.fresh_case) {
    const auto c = std::find_if(all_cases.begin(), all_cases.end(),
                                [&](const Case& k) { return k.command == *options.fresh_case; });
    if (c == all_cases.end()) die("no case " + *options.fresh_case);
    bench::serve_fresh_runs(options, [&]() -> std::vector<double> {
      return {bench::ms_of([&] {
        if (auto a = bench::call(dispatcher, c->command, c->args); !a) die(c->command + ": " + a.error());
      })};
    });
    std::error_code ec;
    std::filesystem::remove_all(work_dir, ec);
    return 0;
  }
  const bench::SqliteTool tool{sqlite_tool, db_path, work_dir / "query.sql", repeat, "register_bench"};

  std::printf("file %s, farm %s, year %d, %d runs per command, sqlite3 x%d\n\n", db_path.string().c_str(), farm.c_str(),
              jahr, runs, repeat);
  bench::print_read_header(options.fresh);
  std::vector<bench::ReadFigure> figures;
  bench::PageSide page;
  for (const Case& c : all_cases) {
    if (options.only && c.command != *options.only) continue;
    auto f = bench::measure_read(dispatcher, state, c.command, c.args, runs, tool);
    if (!f) {
      std::printf("%-30s %s\n", c.command.c_str(), f.error().c_str());
      continue;
    }
    if (c.command == "get_karte") f->compute_ms = karte_computation;
    if (options.fresh) bench::measure_fresh(*f, options, "register_bench", work_dir);
    page.measure(*f, runs, "register_bench");
    bench::print_read(*f);
    figures.push_back(std::move(*f));
  }
  std::printf("\nmain queries:\n");
  for (const auto& f : figures) {
    if (!f.main_sql.empty()) std::printf("%-30s %s\n", f.command.c_str(), f.main_sql.substr(0, 160).c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(work_dir, ec);
  return 0;
}
