// Times the sync file's two halves on the large farm: building and writing a
// bundle (the export), and reading and merging it on a second installation
// (the import), for bundles of N operations. Each figure is also given as a
// ratio to its floor, bare SQLite writing the same rows: the N measures and
// their N log entries as prepared inserts in one transaction. The merge of
// a new bundle counts the file's reading with it, so its floor does too:
// the bare inserts plus the least reading of the same bytes, one scan over
// the file that looks at every byte once ("scan ms"). "again" merges the
// same bundle once more, when every entry is known and nothing changes.
//
// Memory: the export command (bundle built and saved to the dialog's path)
// and the import command (file read, bundle decoded and merged) each run
// once in a fresh process of this program; the table gives the most memory
// each held above the idle program (resident set at its peak, VmHWM, less
// the resident set just before the command, with the database open), and
// that as a ratio to the file's size, the floor of a file held in memory.
//
//   sync_bench FARM.db [--ops N[,N…]] [--runs R] [--keep DIR]
//   sync_bench FARM.db --ops N --only read|merge|again|bare|scan
//   sync_bench --peak export|import DB FILE    (the child of the memory run)
//
// `--only` sets up as for one run of N and then times that one step alone,
// for a profiler: under callgrind (`--instr-atstart=no`) only the step is
// instrumented, and perf or heaptrack see little else.
//
// `--keep DIR` copies the receiver of the last run of each N, as its merge
// of the new bundle left it, into DIR (receiver-N.db), so that two builds'
// stored rows can be compared.
//
// FARM.db comes from generate_bench_farm. For each N the farm is copied
// twice (sender and receiver) and the farm's own measures are removed from
// both, so that a bundle holds exactly the N measures: they are spread over
// every field and year of the farm and logged on the sender as the record
// book logs them. The receiver has its own device id and merges as the
// desktop. Each figure is the median of R runs on fresh copies; the copying
// and the sender's set-up are not timed.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "core/allocator.h"
#include "core/files.h"
#include "database/master_changes.h"
#include "database/open.h"
#include "database/oplog.h"
#include "database/pool.h"
#include "sync/sync_file.h"
#include "sync/sync_merge.h"
#include "sync/wire.h"

namespace {

namespace fs = std::filesystem;
using namespace tessavon;
using db::Connection;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "sync_bench: %s\n", what.c_str());
  std::exit(1);
}

template <class R>
auto must(R&& r, const char* what) {
  if (!r) {
    using E = std::decay_t<decltype(r.error())>;
    if constexpr (std::is_same_v<E, std::string>) {
      die(std::string(what) + ": " + r.error());
    } else if constexpr (std::is_same_v<E, tessavon::FileReadError>) {
      die(std::string(what) + ": " + r.error().detail);
    } else {
      die(std::string(what) + ": " + r.error());
    }
  }
  if constexpr (!std::is_void_v<typename std::decay_t<R>::value_type>) return std::move(*r);
}

Connection open(const fs::path& path) { return must(db::open_database(path), "open"); }

// The floor's file is written bare: without the triggers that count the
// master data's changes.
void drop_change_counting(Connection& conn) {
  for (const auto& trigger : db::master_change_triggers()) {
    must(conn.execute("DROP TRIGGER IF EXISTS " + trigger.name), "drop trigger");
  }
}

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Measure {
  std::string id;
  std::string schlag_jahr_id;
  bool duengung;
  std::string datum;
};

// Spread over the year rows of the active farm's fields: a merge leaves
// the rows of another farm as they are.
std::vector<Measure> plan_measures(Connection& conn, int n) {
  const std::string farm = must(db::load_active_betrieb_id(conn), "active farm");
  std::vector<std::pair<std::string, std::int64_t>> years;
  must(conn.query_each("SELECT sj.id, sj.jahr FROM schlag_jahr sj JOIN schlag s ON s.id = sj.schlag_id "
                       "WHERE s.betrieb_id = ?1 ORDER BY sj.id",
                       {farm},
                       [&](const db::Row& row) -> Result<void> {
                         years.emplace_back(*row.get<std::string>(0), *row.get<std::int64_t>(1));
                         return {};
                       }),
       "year rows");
  if (years.empty()) die("the farm has no year rows");
  std::vector<Measure> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto& [year_id, jahr] = years[static_cast<std::size_t>(i) % years.size()];
    char datum[16];
    std::snprintf(datum, sizeof datum, "%04lld-%02d-%02d", static_cast<long long>(jahr), 1 + i % 12, 1 + i % 28);
    out.push_back(Measure{"massnahme-bench-" + std::to_string(i), year_id, i % 3 == 0, datum});
  }
  return out;
}

constexpr std::string_view kInsertMeasure =
    "INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung, duenger_art, menge_pro_ha, menge_einheit, "
    "stickstoff_gesamt_kg_ha, phosphor_kg_ha, verfuegbarer_stickstoff_kg_ha, notizen, created_device_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

void insert_measure(Connection& conn, const Measure& m, const std::string& device) {
  const bool d = m.duengung;
  must(conn.execute_cached(
           kInsertMeasure,
           {m.id, m.schlag_jahr_id, d ? "DUENGUNG" : "BODENBEARBEITUNG", m.datum, d ? "Rindergülle" : "Grubbern",
            d ? std::optional<std::string>("ORGANISCH") : std::nullopt, d ? std::optional<double>(25.0) : std::nullopt,
            d ? std::optional<std::string>("m³/ha") : std::nullopt, d ? std::optional<double>(28.5) : std::nullopt,
            d ? std::optional<double>(8.2) : std::nullopt, d ? std::optional<double>(18.0) : std::nullopt, "Bench",
            device}),
       "insert measure");
}

// The sender: the farm without its own measures, then N measures written
// and logged in one transaction.
void prepare_sender(const fs::path& path, const std::vector<Measure>& measures) {
  auto conn = open(path);
  must(conn.execute_batch("DELETE FROM massnahme"), "clear measures");
  const std::string device = must(db::load_device_id(conn), "device id");
  auto tx = must(db::Transaction::begin(conn), "begin");
  for (const auto& m : measures) {
    insert_measure(conn, m, device);
    must(db::record_row_upsert(conn, db::OplogEntity::massnahme, m.id), "log");
  }
  must(tx.commit(), "commit");
}

void prepare_receiver(const fs::path& path) {
  auto conn = open(path);
  must(conn.execute_batch("DELETE FROM massnahme"), "clear measures");
  must(db::load_device_id(conn), "device id");
}

// Bare SQLite: the same measure rows and log rows, prepared once, one
// transaction.
bench::Times bare_inserts(Connection& conn, const std::vector<Measure>& measures, const sync::SyncBundle& bundle) {
  return bench::time_of([&] {
    auto tx = must(db::Transaction::begin(conn), "begin");
    for (std::size_t i = 0; i < measures.size(); ++i) {
      insert_measure(conn, measures[i], bundle.device_id);
      const auto& e = bundle.entries[i];
      must(
          conn.execute_cached("INSERT INTO oplog (op_id, entity_type, entity_id, op, payload, device_id, hlc, "
                              "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                              {e.op_id, e.entity_type, e.entity_id, e.op, e.payload, e.device_id, e.hlc, e.created_at}),
          "insert log");
    }
    must(tx.commit(), "commit");
  });
}

// The least reading of the file's bytes: one pass that looks at each byte
// (counting the quotes, which every reader of the document must find), kept
// from being optimised away.
bench::Times bare_scan(const std::string& file) {
  return bench::time_of([&] {
    volatile std::size_t quotes = std::count(file.begin(), file.end(), '"');
    (void)quotes;
  });
}

// A field of /proc/self/status in kB; the program ends when it is missing.
long status_kb(const std::string& field) {
  const long kb = bench::status_kb(field);
  if (kb < 0) die("no " + field + " in /proc/self/status");
  return kb;
}

// The child of the memory run: one command on DB with FILE as the dialog's
// answer. Prints the resident set before it and its peak, in kB.
int peak_child(const std::string& what, const fs::path& database, const fs::path& file) {
  db::DbState state(database, open(database));
  bench::DialogPlatform app(database.parent_path());
  app.save_answer = file;
  app.open_answer = file;
  ::malloc_trim(0);
  const long idle = status_kb("VmRSS");
  std::uint64_t applied = 0;
  if (what == "export") {
    must(sync::export_sync_oplog_body(app, state), "export");
  } else if (what == "import") {
    applied = must(sync::import_sync_oplog_body(app, state), "import").applied_upserts;
  } else {
    die("--peak takes export or import");
  }
  std::printf("%ld %ld %llu\n", idle, status_kb("VmHWM"), static_cast<unsigned long long>(applied));
  return 0;
}

struct Peak {
  double mb = 0;  // above the idle program
  std::uint64_t applied = 0;
};

Peak peak_of(const std::string& what, const fs::path& database, const fs::path& file) {
  const std::string command = bench::shell_quoted(fs::read_symlink("/proc/self/exe").string()) + " --peak " + what +
                              " " + bench::shell_quoted(database.string()) + " " + bench::shell_quoted(file.string());
  FILE* child = ::popen(command.c_str(), "r");
  if (!child) die("cannot start " + command);
  long idle = 0, high = 0;
  unsigned long long applied = 0;
  const int got = std::fscanf(child, "%ld %ld %llu", &idle, &high, &applied);
  if (::pclose(child) != 0 || got != 3) die(what + " run failed");
  return Peak{static_cast<double>(high - idle) / 1024.0, applied};
}

// A copy of the farm as the sender of N measures; the measures planned.
std::vector<Measure> make_sender(const fs::path& farm, const fs::path& sender, int n) {
  fs::remove(sender);
  fs::copy_file(farm, sender);
  std::vector<Measure> measures;
  {
    auto conn = open(sender);
    measures = plan_measures(conn, n);
  }
  prepare_sender(sender, measures);
  return measures;
}

void export_file(Connection& sender, const fs::path& file) {
  auto text = must(sync::build_sync_file_text(sender), "export");
  must(tessavon::write_file_atomically(file, text.pieces), "write");
}

// One step of one run alone (`--only`), inside the profiler's window.
int profile_step(const fs::path& farm, const fs::path& scratch, int n, const std::string& step) {
  if (step != "read" && step != "merge" && step != "again" && step != "bare" && step != "scan") {
    die("--only takes read, merge, again, bare or scan");
  }
  const auto measures = make_sender(farm, scratch / "sender.db", n);
  {
    auto conn = open(scratch / "sender.db");
    export_file(conn, scratch / "sync.json");
  }
  const std::string file = must(tessavon::read_regular_file(scratch / "sync.json"), "read file");
  const fs::path receiver = scratch / "receiver.db";
  fs::copy_file(farm, receiver);
  prepare_receiver(receiver);
  auto conn = open(receiver);
  double seconds = 0;
  double cpu = 0;
  const auto timed = [&](const std::function<void()>& work) {
    const double cpu_before = bench::cpu_seconds();
    CALLGRIND_START_INSTRUMENTATION;
    seconds = seconds_of(work);
    CALLGRIND_STOP_INSTRUMENTATION;
    cpu = bench::cpu_seconds() - cpu_before;
  };
  if (step == "read") {
    timed([&] { must(sync::read_sync_bundle_view(file), "read"); });
  } else if (step == "scan") {
    timed([&] { bare_scan(file); });
  } else if (step == "bare") {
    const auto bundle = must(sync::read_sync_bundle(file), "read");
    drop_change_counting(conn);
    timed([&] { bare_inserts(conn, measures, bundle); });
  } else {
    const auto bundle = must(sync::read_sync_bundle_view(file), "read");
    if (step == "again") must(sync::merge_sync_file_bundle(conn, bundle), "merge");
    timed([&] { must(sync::merge_sync_file_bundle(conn, bundle), "merge"); });
  }
  std::printf("%s of %d ops: %.1f ms, %.1f us/op (CPU %.1f ms, %.1f us/op)\n", step.c_str(), n, seconds * 1e3,
              seconds * 1e6 / n, cpu * 1e3, cpu * 1e6 / n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // As the programs do (core/allocator.h).
  tessavon::keep_freed_memory();
  if (argc == 5 && std::string(argv[1]) == "--peak") return peak_child(argv[2], argv[3], argv[4]);
  if (argc < 2) die("usage: sync_bench FARM.db [--ops N[,N…]] [--runs R] [--only read|merge|again|bare|scan]");
  const fs::path farm = argv[1];
  std::vector<int> sizes{10000, 100000, 300000};
  int runs = 3;
  std::string only;
  std::optional<fs::path> keep;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ops" && i + 1 < argc) {
      sizes.clear();
      std::string list = argv[++i];
      for (std::size_t p = 0; p < list.size();) {
        const auto comma = list.find(',', p);
        sizes.push_back(std::atoi(list.substr(p, comma - p).c_str()));
        if (comma == std::string::npos) break;
        p = comma + 1;
      }
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      die("unknown argument " + a);
    }
  }
  if (!fs::exists(farm)) die(farm.string() + " does not exist (make it with generate_bench_farm)");
  auto scratch = must(tessavon::ScopedTempDir::create("tessavon-sync-bench-"), "scratch folder");
  if (!only.empty()) return profile_step(farm, scratch.path(), sizes.front(), only);

  std::printf("%9s %9s %9s | %9s %6s | %9s %9s %6s %6s %7s | %9s %6s %6s | %8s | %9s %6s | %9s %6s\n", "ops", "bare ms",
              "scan ms", "export ms", "ratio", "read ms", "merge ms", "ratio", "cpu x", "us/op", "again ms", "ratio",
              "cpu x", "file MiB", "exp. MiB", "×file", "imp. MiB", "×file");
  for (const int n : sizes) {
    const fs::path sender = scratch.path() / "sender.db";
    const auto measures = make_sender(farm, sender, n);

    std::vector<double> exports;
    std::vector<bench::Times> reads, merges, agains, bares, scans;
    for (int run = 0; run < runs; ++run) {
      auto conn = open(sender);
      exports.push_back(seconds_of([&] { export_file(conn, scratch.path() / "sync.json"); }));
    }
    const sync::SyncBundle bundle = must(
        sync::read_sync_bundle(must(tessavon::read_regular_file(scratch.path() / "sync.json"), "read file")), "read");
    for (int run = 0; run < runs; ++run) {
      const fs::path receiver = scratch.path() / "receiver.db";
      fs::remove(receiver);
      fs::copy_file(farm, receiver);
      prepare_receiver(receiver);
      auto conn = open(receiver);
      const std::string file = must(tessavon::read_regular_file(scratch.path() / "sync.json"), "read file");
      sync::SyncBundleView read;
      // As the import reads it: views into the file's text, the snapshot
      // checked, not kept.
      scans.push_back(bare_scan(file));
      reads.push_back(bench::time_of([&] { read = must(sync::read_sync_bundle_view(file), "read"); }));
      sync::MergeReport report;
      merges.push_back(bench::time_of([&] { report = must(sync::merge_sync_file_bundle(conn, read), "merge"); }));
      if (report.applied_upserts != static_cast<std::uint64_t>(n)) {
        die("merge applied " + std::to_string(report.applied_upserts) + " of " + std::to_string(n));
      }
      if (keep && run + 1 == runs) {
        fs::create_directories(*keep);
        const fs::path kept = *keep / ("receiver-" + std::to_string(n) + ".db");
        fs::remove(kept);
        must(conn.execute("VACUUM INTO ?1", {kept.string()}), "keep receiver");
      }
      agains.push_back(bench::time_of([&] { must(sync::merge_sync_file_bundle(conn, read), "merge again"); }));

      const fs::path bare = scratch.path() / "bare.db";
      fs::remove(bare);
      fs::copy_file(farm, bare);
      prepare_receiver(bare);
      auto bare_conn = open(bare);
      drop_change_counting(bare_conn);
      bares.push_back(bare_inserts(bare_conn, measures, bundle));
    }
    // Memory, each command once in a process of its own.
    const fs::path file = scratch.path() / "peak.json";
    fs::remove(file);
    const Peak exported = peak_of("export", sender, file);
    const fs::path receiver = scratch.path() / "receiver.db";
    fs::remove(receiver);
    fs::copy_file(farm, receiver);
    prepare_receiver(receiver);
    const Peak imported = peak_of("import", receiver, file);
    if (imported.applied != static_cast<std::uint64_t>(n))
      die("the import applied " + std::to_string(imported.applied));
    const double file_mib = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);

    // Each figure the median of its runs, in seconds; the CPU ratios from
    // the CPU times' medians (the process's time, which the machine's other
    // work does not lengthen).
    const auto wall = [](const std::vector<bench::Times>& t) {
      std::vector<double> v;
      for (const auto& x : t) v.push_back(x.wall_ms / 1e3);
      return median(std::move(v));
    };
    const auto cpu = [](const std::vector<bench::Times>& t) {
      std::vector<double> v;
      for (const auto& x : t) v.push_back(x.cpu_ms / 1e3);
      return median(std::move(v));
    };
    const double b = wall(bares), sc = wall(scans), e = median(exports), r = wall(reads), m = wall(merges),
                 a = wall(agains);
    const double bc = cpu(bares), scc = cpu(scans), rc = cpu(reads), mc = cpu(merges), ac = cpu(agains);
    // The import's floor reads the file as well; the export's and the
    // repeated merge's do not.
    std::printf(
        "%9d %9.1f %9.2f | %9.1f %6.2f | %9.1f %9.1f %6.2f %6.2f %7.1f | %9.1f %6.2f %6.2f | %8.1f | %9.1f %6.2f | "
        "%9.1f %6.2f\n",
        n, b * 1e3, sc * 1e3, e * 1e3, e / b, r * 1e3, m * 1e3, (r + m) / (b + sc), (rc + mc) / (bc + scc),
        (r + m) * 1e6 / n, a * 1e3, a / b, ac / bc, file_mib, exported.mb, exported.mb / file_mib, imported.mb,
        imported.mb / file_mib);
    std::fflush(stdout);
  }
  return 0;
}
