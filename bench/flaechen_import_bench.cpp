// Times the parcel CSV import through the real dispatcher on a copy of a
// database file made by generate_bench_farm (the copy takes the writes; the
// file itself is left alone), and sets it beside bare SQLite writing the
// same rows: per row a savepoint, the parcel with its final values and its
// tenure relation as statements prepared once, all in one transaction,
// without the triggers that count the master data's changes. The
// import writes no log rows (parcels are master data, outside the operation
// log); the program checks that and stops if it ever does.
//
//   flaechen_import_bench FILE.db [--rows 1000,10000] [--runs 5]
//
// Per size: a CSV file of that many valid rows (every land use, tenure kind
// and organic status, rents on some); two warm-up runs, then N timed runs of
// each side, the median shown. After every run the imported parcels and
// their relations are deleted again (not timed), so each run starts from the
// same file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/command_tables.h"
#include "bench_support.h"
#include "core/allocator.h"
#include "core/error_log.h"
#include "core/files.h"
#include "core/ids.h"
#include "database/master_changes.h"
#include "database/open.h"
#include "database/pool.h"
#include "register/flaechen_csv.h"
#include "shell/dispatcher.h"
#include "shell/task_pool.h"

namespace {

using namespace tessavon;
using bench::Clock;

const std::string kProgram = "flaechen_import_bench";
constexpr const char* kGemarkung = "BENCHIMPORT";

[[noreturn]] void die(const std::string& what) { bench::die(kProgram, what); }

// `rows` valid data rows in the German spreadsheet layout the import reads.
std::string csv_text(int rows) {
  static const char* kNutzung[] = {"AL", "GL", "Acker/Grünland", "AL", "Dauerkultur"};
  static const char* kTenure[] = {"Eigentum", "gepachtet", "Eigentum", "verpachtet", "getauscht", "Pacht"};
  static const char* kBio[] = {"Nein", "Ja", "nein", "JA"};
  std::string out = "Nr;Gemarkung;Flur;Flurstück;Nutzung;Größe (ha);Pacht;Bewirtschaftung;Bio\n";
  for (int i = 1; i <= rows; ++i) {
    const int cents = 2000 + (i * 7919) % 90000;
    out += std::to_string(i) + ";" + kGemarkung + ";" + std::to_string(1 + i / 100) + ";" + std::to_string(i) + "/" +
           std::to_string(i % 7) + ";" + kNutzung[i % 5] + ";" + std::to_string(cents / 10000) + "," +
           std::to_string(10000 + cents % 10000).substr(1) + ";" + (i % 3 == 0 ? "350,50 €" : "") + ";" +
           kTenure[i % 6] + ";" + kBio[i % 4] + "\n";
  }
  return out;
}

std::int64_t count_rows(db::Connection& conn, std::string_view sql) {
  auto n = conn.query_value<std::int64_t>(sql);
  if (!n) die(std::string(sql) + ": " + n.error());
  return *n;
}

// Removes what one run imported.
void remove_imported(db::Connection& conn) {
  for (const char* sql : {"DELETE FROM nutzungsverhaeltnis WHERE flaeche_id IN (SELECT id FROM flaeche WHERE "
                          "gemarkung = 'BENCHIMPORT')",
                          "DELETE FROM flaeche WHERE gemarkung = 'BENCHIMPORT'"}) {
    if (auto r = conn.execute(sql); !r) die(std::string("clean-up: ") + r.error());
  }
}

// The same parcels and relations as bare prepared statements, with a
// savepoint per row, in one transaction.
void bare_import(db::Connection& conn, const std::string& farm, const std::vector<registry::FlaechenCsvRow>& rows) {
  const auto prepare = [&](std::string_view sql) {
    auto s = conn.prepare(sql);
    if (!s) die("prepare: " + s.error());
    return std::move(*s);
  };
  db::Statement begin = prepare("BEGIN"), commit = prepare("COMMIT"), savepoint = prepare("SAVEPOINT zeile"),
                release = prepare("RELEASE zeile");
  db::Statement parcel = prepare(
      "INSERT INTO flaeche (id, betrieb_id, name, gemarkung, flur, flurstueck, groesse_ha, nutzungsart, "
      "bewirtschaftungsart, bio_status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  db::Statement tenure = prepare(
      "INSERT INTO nutzungsverhaeltnis (id, betrieb_id, flaeche_id, art, pachtzins_pro_jahr) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  const auto run = [](db::Statement& s, db::Params params) {
    s.reset();
    if (auto b = s.bind(params); !b) die("bind: " + b.error());
    for (;;) {
      auto more = s.step();
      if (!more) die("step: " + more.error());
      if (!*more) break;
    }
    s.reset();
  };
  run(begin, {});
  for (const auto& row : rows) {
    run(savepoint, {});
    const std::string id = tessavon::new_entity_id("flaeche");
    const bool pacht = row.bewirtschaftungsart == "GEPACHTET" || row.bewirtschaftungsart == "VERPACHTET";
    run(parcel, {id, farm, row.name, row.gemarkung, row.flur, row.flurstueck, row.groesse_ha.value_or(0.0),
                 row.nutzungsart, row.bewirtschaftungsart, row.bio_status});
    run(tenure, {tessavon::new_entity_id("nutzungsverhaeltnis"), farm, id, row.bewirtschaftungsart,
                 pacht ? row.pachtzins_pro_jahr : std::nullopt});
    run(release, {});
  }
  run(commit, {});
}

std::vector<int> parse_sizes(const std::string& text) {
  std::vector<int> out;
  for (std::size_t at = 0; at <= text.size();) {
    const auto comma = std::min(text.find(',', at), text.size());
    const int n = std::atoi(text.substr(at, comma - at).c_str());
    if (n <= 0) die("bad --rows " + text);
    out.push_back(n);
    at = comma + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // As the programs do (core/allocator.h).
  tessavon::keep_freed_memory();
  std::filesystem::path source;
  std::vector<int> sizes = {1000, 10000};
  int runs = 5;
  const std::string usage = "usage: " + kProgram + " FILE.db [--rows 1000,10000] [--runs N]";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rows" && i + 1 < argc) {
      sizes = parse_sizes(argv[++i]);
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (source.empty() && !a.starts_with("--")) {
      source = a;
    } else {
      die(usage);
    }
  }
  if (source.empty() || !std::filesystem::exists(source)) die(usage);

  auto work = tessavon::ScopedTempDir::create("tessavon-import-bench-");
  if (!work) die(work.error());
  const std::filesystem::path work_dir = work->path();
  const auto db_path = work_dir / "bench.db";
  std::filesystem::copy_file(source, db_path);
  if (auto s = tessavon::init_error_log(work_dir); !s) die(s.error());
  auto opened = db::open_database(db_path);
  if (!opened) die("open: " + opened.error());
  auto farm_id = db::load_active_betrieb_id(*opened);
  if (!farm_id) die("no active farm: " + farm_id.error());
  const std::string farm = *farm_id;
  db::DbState state(db_path, std::move(*opened));
  sync::LanPairingState lan;
  bench::NoPlatform platform(work_dir);
  shell::TaskPool pool(1);
  shell::Dispatcher dispatcher(tessavon::Context{platform, state, lan}, pool, app::command_table());
  const auto locked = [&](const std::function<void(db::Connection&)>& body) {
    auto guard = db::lock_connection(state);
    if (!guard) die(guard.error());
    body(guard->connection());
  };

  std::printf("file %s (copy), farm %s, %d runs per size\n\n", source.string().c_str(), farm.c_str(), runs);
  std::printf("%-28s %10s %10s %12s %8s  %s\n", "import_flaechen_csv", "median ms", "per row us", "bare ms", "ratio",
              "bare SQLite");
  for (const int n : sizes) {
    const auto csv = work_dir / ("parcels-" + std::to_string(n) + ".csv");
    {
      std::ofstream out(csv, std::ios::binary | std::ios::trunc);
      out << csv_text(n);
    }
    auto parsed = registry::parse_flaechen_csv(csv_text(n));
    if (!parsed) die(parsed.error());
    for (const auto& row : *parsed) {
      if (!row.gueltig()) die("generated row " + std::to_string(row.zeile) + " is refused: " + *row.fehler);
    }

    std::int64_t log_before = 0;
    locked([&](db::Connection& c) { log_before = count_rows(c, "SELECT COUNT(*) FROM oplog"); });
    const auto command = [&] {
      auto answer = bench::invoke_and_wait(dispatcher, "import_flaechen_csv", {{"path", csv.string()}});
      if (!answer) die("import_flaechen_csv: " + answer.error());
      const auto result = tessavon::SortedJson::parse(*answer);
      if (result["created"] != n) die("import created " + result["created"].dump() + " of " + std::to_string(n));
    };
    const auto timed = [&](const std::function<void()>& body) {
      std::vector<double> times;
      for (int i = 0; i < runs + 2; ++i) {
        const auto start = Clock::now();
        body();
        if (i >= 2) times.push_back(bench::seconds_since(start));
        locked(remove_imported);
      }
      return bench::median(times) * 1e3;
    };
    const double median_ms = timed(command);
    locked([&](db::Connection& c) {
      if (count_rows(c, "SELECT COUNT(*) FROM oplog") != log_before)
        die("the import wrote log rows the bare side lacks");
    });
    // The bare side writes without the triggers that count the master
    // data's changes (the import pauses them and moves the counter once).
    locked([&](db::Connection& c) {
      if (auto off = db::remove_master_change_triggers(c); !off) die(off.error());
    });
    const double bare_ms = timed([&] { locked([&](db::Connection& c) { bare_import(c, farm, *parsed); }); });
    locked([&](db::Connection& c) {
      if (auto on = db::install_master_change_tracking(c); !on) die(on.error());
    });
    std::printf("%-28s %10.2f %10.1f %12.2f %8.2f  %s\n", (std::to_string(n) + " rows").c_str(), median_ms,
                median_ms * 1e3 / n, bare_ms, median_ms / bare_ms,
                "parcel + tenure inserts, a savepoint per row, one transaction");
    std::fflush(stdout);
  }
  return 0;
}
