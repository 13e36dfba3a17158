// Times the PDF exports on a database file (made by generate_bench_farm):
// the parcel overview of every live parcel of the active farm, and the
// collected field record of every field of the current year.
//
//   export_bench FILE.db [--runs N]
//
// Per export three figures, each the median of N runs after two warm-ups:
//   queries   the records the export reads under the lock, alone
//   + writer  the same with the report built from them (the export's whole
//             data phase; each run times its two parts one after the other)
//   command   the whole command through the dispatcher, its save dialog
//             answered with a file in a temporary folder (adds the write and
//             its flush to disk)
// and the ratios of the last two to the queries alone. The database is only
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

#include "bench_support.h"
#include "commands/dispatcher.h"
#include "core/clock.h"
#include "db/flaechen.h"
#include "db/mod.h"
#include "db/pool.h"
#include "db/repos.h"
#include "db/schlagkartei_card.h"
#include "domain/importexport/flaechen_pdf.h"
#include "domain/importexport/schlagkartei_pdf.h"
#include "error_log/error_log.h"
#include "lib/task_pool.h"

namespace {

using namespace tessavon;
using Clock = std::chrono::steady_clock;

// Every save dialog answers with the same file in the bench's folder.
class SavingPlatform : public AppHandle {
 public:
  explicit SavingPlatform(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path app_data_dir() const override { return dir_; }
  std::string version() const override { return "bench"; }
  std::optional<std::filesystem::path> pick_open_file(const FileDialogOptions&) override { return std::nullopt; }
  std::optional<std::filesystem::path> pick_save_file(const FileDialogOptions&) override { return dir_ / "out.pdf"; }
  Status open_url(std::string_view) override { return {}; }
  Status open_path(const std::filesystem::path&) override { return {}; }
  void emit_event(std::string_view, const Json&) override {}

 private:
  std::filesystem::path dir_;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "export_bench: %s\n", what.c_str());
  std::exit(1);
}

double median_ms(int runs, const std::function<void()>& work) {
  for (int i = 0; i < 2; ++i) work();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void call(commands::Dispatcher& d, const std::string& name, SortedJson args) {
  auto answer = bench::invoke_and_wait(d, name, std::move(args));
  if (!answer) die(name + ": " + answer.error());
}

struct Figures;
void measure_phases(int runs, const std::function<void()>& run, std::vector<double>& query_ms,
                    std::vector<double>& writer_ms, Figures& f);

struct Figures {
  std::string what;
  double queries, with_writer, command;
  std::size_t bytes;
  std::size_t pages;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs the data phase `runs` times after two warm-ups; each run records
// its query time and its writer time separately.
void measure_phases(int runs, const std::function<void()>& run, std::vector<double>& query_ms,
                    std::vector<double>& writer_ms, Figures& f) {
  for (int i = 0; i < 2; ++i) run();
  query_ms.clear();
  writer_ms.clear();
  for (int i = 0; i < runs; ++i) run();
  f.queries = median(query_ms);
  std::vector<double> sums;
  for (std::size_t i = 0; i < query_ms.size(); ++i) sums.push_back(query_ms[i] + writer_ms[i]);
  f.with_writer = median(sums);
}

void print(const Figures& f) {
  std::printf("%-34s queries %8.2f ms   + writer %8.2f ms (%.2fx)   command %8.2f ms (%.2fx)   %zu pages, %zu KiB\n",
              f.what.c_str(), f.queries, f.with_writer, f.with_writer / f.queries, f.command, f.command / f.queries,
              f.pages, f.bytes / 1024);
}

std::size_t page_count(const std::string& pdf) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = pdf.find("/Type /Page ", at)) != std::string::npos; ++at) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path db_path;
  int runs = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (db_path.empty() && !a.starts_with("--")) {
      db_path = a;
    } else {
      die("usage: export_bench FILE.db [--runs N]");
    }
  }
  if (db_path.empty() || !std::filesystem::exists(db_path)) die("usage: export_bench FILE.db [--runs N]");
  const auto work_dir = std::filesystem::temp_directory_path() / ("export-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(work_dir);
  if (auto s = init_error_log(work_dir); !s) die(s.error());

  auto conn = db::open_database(db_path);
  if (!conn) die("open: " + conn.error().message);
  auto farm_id = db::load_active_betrieb_id(*conn);
  if (!farm_id) die("no active farm: " + farm_id.error().message);
  const std::string farm = *farm_id;
  db::DbState state(db_path, std::move(*conn));
  SavingPlatform platform(work_dir);
  sync::LanPairingState lan;
  TaskPool pool(2);
  commands::Dispatcher dispatcher(commands::Context{platform, state, lan}, pool);

  const auto locked = [&](const std::function<void(db::Connection&)>& work) {
    auto guard = db::lock_connection(state);
    if (!guard) die(guard.error());
    work(guard->connection());
  };

  // The parcel overview of every live parcel, all columns.
  std::vector<std::string> ids;
  locked([&](db::Connection& c) {
    auto rows = db::db_list_flaechen(c, farm);
    if (!rows) die(rows.error().message);
    for (const auto& r : *rows) ids.push_back(r.id);
  });
  std::string last_pdf;
  std::vector<double> query_ms, writer_ms;
  const auto flaechen_run = [&] {
    locked([&](db::Connection& c) {
      const auto start = Clock::now();
      auto betrieb = db::load_betrieb(c, farm);
      auto rows = db::db_list_flaechen(c, farm);
      if (!betrieb || !rows) die("parcel list");
      const auto loaded = Clock::now();
      auto pdf = importexport::write_flaechen_pdf(betrieb->name, *rows, {}, "01.01.2025");
      if (!pdf) die(pdf.error());
      query_ms.push_back(std::chrono::duration<double, std::milli>(loaded - start).count());
      writer_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - loaded).count());
      last_pdf = std::move(*pdf);
    });
  };
  Figures f{"parcel overview (" + std::to_string(ids.size()) + " parcels)", 0, 0, 0, 0, 0};
  measure_phases(runs, flaechen_run, query_ms, writer_ms, f);
  f.command = median_ms(runs, [&] {
    call(dispatcher, "export_flaechen_pdf", {{"flaecheIds", ids}, {"columns", SortedJson::array()}});
  });
  f.bytes = last_pdf.size();
  f.pages = page_count(last_pdf);
  print(f);

  // The collected field record of every field of the current year.
  const int jahr = current_utc_year();
  std::size_t fields = 0;
  const auto kartei_run = [&] {
    locked([&](db::Connection& c) {
      const auto start = Clock::now();
      auto betrieb = db::load_betrieb(c, farm);
      auto karteien = db::load_all_schlag_karteien(c, farm, jahr);
      if (!betrieb || !karteien) die(karteien ? "farm" : karteien.error());
      const auto loaded = Clock::now();
      auto pdf = importexport::write_schlagkartei_sammel_pdf(betrieb->name, jahr, *karteien);
      if (!pdf) die(pdf.error());
      query_ms.push_back(std::chrono::duration<double, std::milli>(loaded - start).count());
      writer_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - loaded).count());
      fields = karteien->size();
      last_pdf = std::move(*pdf);
    });
  };
  Figures k{"collected field record", 0, 0, 0, 0, 0};
  measure_phases(runs, kartei_run, query_ms, writer_ms, k);
  k.what += " (" + std::to_string(fields) + " fields)";
  k.command = median_ms(runs, [&] { call(dispatcher, "export_all_schlaege_pdf", {{"jahr", jahr}}); });
  k.bytes = last_pdf.size();
  k.pages = page_count(last_pdf);
  print(k);

  std::filesystem::remove_all(work_dir);
  return 0;
}
