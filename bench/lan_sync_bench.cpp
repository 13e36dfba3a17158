// Times the LAN sync between a desktop and a phone in one process, through
// the real server and client on loopback with a counting relay between
// them, each figure beside its floor:
//   - takeover: a fresh phone takes the farm over (every entry and the
//     master data travel); floor: the bare inserts of the rows it writes
//     plus its bytes sent through a loopback socket. The rows the phone
//     holds after the takeover are read from the desktop's file into memory
//     first (untimed); the floor then inserts them into a fresh file, one
//     prepared statement per table, the values bound row by row, in one
//     transaction. That is the least any receiver of bytes must do: every
//     value comes to it from outside and has to be handed to the engine.
//     The desktop's rows copied by `INSERT … SELECT` inside the engine (no
//     value ever crosses the API) are printed beside it as a reference
//     only. After the floor the bench checks that its file holds the rows
//     of the phone's tables (the columns the phone stamps itself left out),
//     so that the floor does the takeover's work and no less. The floors
//     are measured after the last sync (the keys of what the takeover wrote
//     kept in a file until then), so that the rows they read stand in none
//     of the syncs' memory figures;
//   - nothing new: the sync right after, when nothing changed on either
//     side; its bytes both ways, headers counted;
//   - N new measures on the phone: the phone records N measures (logged as
//     the record book logs them) and syncs; floor: the bare inserts of the
//     N measures and their N log rows plus its bytes through a loopback
//     socket.
// Beside each sync its memory: the resident set's peak during the sync
// above the resident set before it (both sides run in this one process, so
// the figure is what the two together held at once), as a multiple of the
// bytes the sync moved, and the growth of the files it wrote; and the
// CPU time of both sides and the relay.
// The machine's load (/proc/loadavg) is printed first.
//
//   lan_sync_bench FARM.db [--new N] [--keep DIR] [--marks] [--uncounted]
//                          [--takeover-only]
//
// `--keep DIR` copies both files as the run left them into DIR (desktop.db,
// phone.db), so that two builds' results can be compared row by row.
// `--uncounted` drops the desktop's triggers that count the master data's
// changes before the N new measures arrive, so that the run shows what
// those triggers cost the merge (its digest is then no longer kept true;
// for measuring only).
// `--takeover-only` runs the takeover alone, without its floors, for a
// profiler (callgrind's `--toggle-collect` on the phone's side of it).
// `--marks` prints to stderr the monotonic clock at the start and end of
// each sync, so that a profile taken with `perf record -k mono` can be cut
// to one sync (`perf report --time START,END`).
//
// FARM.db comes from generate_bench_farm (e.g. `--fields 3000` for the
// farm ten times the bench farm); it is copied, never changed.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/files.h"
#include "database/master_changes.h"
#include "database/open.h"
#include "database/oplog.h"
#include "database/pool.h"
#include "database/sqlite.h"
#include "support/loopback_relay.h"
#include "sync/lan/lan.h"
#include "sync/lan/lan_client.h"
#include "sync/lan/lan_server.h"

namespace {

namespace fs = std::filesystem;
using namespace tessavon;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "lan_sync_bench: %s\n", what.c_str());
  std::exit(1);
}

template <class R>
auto must(R&& r, const char* what) {
  if (!r) die(std::string(what) + ": " + r.error());
  if constexpr (!std::is_void_v<typename std::decay_t<R>::value_type>) return std::move(*r);
}

double seconds_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using testing::listen_loopback;

bool g_marks = false;

void mark(const char* what, const char* edge) {
  if (!g_marks) return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "mark %s %s %lld.%06ld\n", what, edge, static_cast<long long>(now.tv_sec), now.tv_nsec / 1000);
}

int connect_loopback(int port) {
  const int fd = testing::connect_loopback(port);
  if (fd < 0) die("connect");
  return fd;
}

// Seconds to move `bytes` through a loopback TCP socket.
double loopback_seconds(std::size_t bytes) {
  int port = 0;
  const int listener = listen_loopback(port);
  std::thread reader([&] {
    const int fd = ::accept(listener, nullptr, nullptr);
    std::vector<char> buf(1 << 16);
    while (::recv(fd, buf.data(), buf.size(), 0) > 0) {
    }
    ::close(fd);
  });
  const double s = seconds_of([&] {
    const int fd = connect_loopback(port);
    std::vector<char> buf(1 << 16, 'x');
    for (std::size_t sent = 0; sent < bytes;) {
      const std::size_t n = std::min(buf.size(), bytes - sent);
      const ssize_t w = ::send(fd, buf.data(), n, MSG_NOSIGNAL);
      if (w <= 0) die("loopback send");
      sent += static_cast<std::size_t>(w);
    }
    ::shutdown(fd, SHUT_WR);
    reader.join();
    ::close(fd);
  });
  ::close(listener);
  return s;
}

// CPU seconds of this process so far, every thread, user and system.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return of(usage.ru_utime) + of(usage.ru_stime);
}

struct SyncFigures {
  double seconds = 0;
  double cpu = 0;  // CPU seconds of both sides and the relay
  std::size_t bytes = 0;
  sync::MergeReport report;
  long peak_kb = 0;          // the resident set's peak during the sync, above where it stood
  std::int64_t written = 0;  // the growth of both files (database and log)
};

// The bytes of a database and its write-ahead log.
std::int64_t file_bytes(const fs::path& database) {
  std::int64_t total = 0;
  for (const auto& f : {database, fs::path(database.string() + "-wal")}) {
    std::error_code ec;
    const auto size = fs::file_size(f, ec);
    if (!ec) total += static_cast<std::int64_t>(size);
  }
  return total;
}

// Starts a fresh peak of the resident set (the kernel's high-water mark is
// reset by writing 5 to clear_refs); the resident set now, in kB.
long fresh_peak() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return bench::status_kb("VmRSS");
}

// One pairing on the desktop and one sync of the phone through a relay.
SyncFigures sync_once(db::DbState& desktop, db::DbState& phone) {
  const std::string code = sync::generate_pairing_code();
  const std::int64_t files_before = file_bytes(desktop.path()) + file_bytes(phone.path());
  const long idle_kb = fresh_peak();
  const double cpu_before = cpu_seconds();
  auto started =
      must(sync::start_lan_sync_server("127.0.0.1", desktop, code, Clock::now() + std::chrono::minutes(30)), "start");
  SyncFigures out;
  {
    testing::LoopbackRelay relay(started.port);
    out.seconds = seconds_of([&] { out.report = must(sync::sync_with_desktop(phone, relay.address(), code), "sync"); });
    out.bytes = relay.bytes();
  }
  started.control->stop = true;
  started.control->finished.wait(false);
  out.peak_kb = bench::status_kb("VmHWM") - idle_kb;
  out.cpu = cpu_seconds() - cpu_before;
  out.written = file_bytes(desktop.path()) + file_bytes(phone.path()) - files_before;
  return out;
}

std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

void print(const char* what, const SyncFigures& f, double floor, double floor_cpu = 0) {
  std::printf("%-22s %10.3f s (cpu %7.3f s) %14zu bytes", what, f.seconds, f.cpu, f.bytes);
  if (floor > 0) {
    std::printf("   floor %8.3f s", floor);
    if (floor_cpu > 0) std::printf(" (cpu %7.3f s)", floor_cpu);
    std::printf("   ratio %5.2f", f.seconds / floor);
  }
  std::printf("   peak %8.1f MB (%.2fx its bytes), files +%.1f MB", static_cast<double>(f.peak_kb) / 1024.0,
              f.bytes ? static_cast<double>(f.peak_kb) * 1024.0 / static_cast<double>(f.bytes) : 0.0,
              static_cast<double>(f.written) / 1048576.0);
  std::printf("   (imported %llu, applied %llu, master rows %llu)\n",
              static_cast<unsigned long long>(f.report.imported_ops),
              static_cast<unsigned long long>(f.report.applied_upserts + f.report.applied_deletes),
              static_cast<unsigned long long>(f.report.stammdaten_upserts + f.report.baseline_rows));
}

// A floor's file is written bare: without the triggers that count the
// master data's changes.
void drop_change_counting(db::Connection& conn) {
  for (const auto& trigger : db::master_change_triggers()) {
    must(conn.execute("DROP TRIGGER IF EXISTS " + trigger.name), "drop trigger");
  }
}

// The bare inserts of a takeover: the desktop's log and seven tables
// copied into a fresh file in one transaction.
double takeover_inserts(const fs::path& desktop, const fs::path& scratch) {
  fs::remove(scratch);
  auto conn = must(db::open_database(scratch), "open floor");
  drop_change_counting(conn);
  must(conn.execute_batch("PRAGMA foreign_keys = OFF; DELETE FROM oplog; DELETE FROM massnahme; "
                          "DELETE FROM bodenprobe; DELETE FROM duengebedarf; DELETE FROM schlag_jahr; "
                          "DELETE FROM flaeche; DELETE FROM schlag; DELETE FROM betrieb;"),
       "clear floor");
  must(conn.execute("ATTACH DATABASE ?1 AS d", {desktop.string()}), "attach");
  return seconds_of([&] {
    must(conn.execute_batch("BEGIN; INSERT INTO oplog SELECT * FROM d.oplog; INSERT INTO betrieb SELECT * FROM "
                            "d.betrieb; INSERT INTO schlag SELECT * FROM d.schlag; INSERT INTO flaeche SELECT * FROM "
                            "d.flaeche; INSERT INTO schlag_jahr SELECT * FROM d.schlag_jahr; INSERT INTO duengebedarf "
                            "SELECT * FROM d.duengebedarf; INSERT INTO bodenprobe SELECT * FROM d.bodenprobe; INSERT "
                            "INTO massnahme SELECT * FROM d.massnahme; COMMIT;"),
         "floor inserts");
  });
}

// The tables a takeover writes, in the order the phone takes them (every
// parent before its children), each with its key.
struct TakenTable {
  const char* name;
  const char* key;
};
constexpr TakenTable kTakenTables[] = {{"oplog", "op_id"},     {"betrieb", "id"},     {"schlag", "id"},
                                       {"flaeche", "id"},      {"schlag_jahr", "id"}, {"bodenprobe", "id"},
                                       {"duengebedarf", "id"}, {"massnahme", "id"}};

// One table's rows as read from the desktop's file: its column names and
// every row's values, one row after the other.
struct HeldRows {
  std::string table;
  std::vector<std::string> columns;
  std::vector<db::Value> values;
};

// The keys of the rows the phone holds right after its takeover, table by
// table, into a file of their own.
void keep_taken_ids(const fs::path& phone, const fs::path& ids) {
  fs::remove(ids);
  auto conn = must(db::Connection::open(ids.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 5000), "open ids");
  must(conn.execute("ATTACH DATABASE ?1 AS p", {phone.string()}), "attach phone");
  for (const auto& t : kTakenTables) {
    must(conn.execute(std::string("CREATE TABLE main.") + t.name + " AS SELECT " + t.key + " FROM p." + t.name),
         "keep ids");
  }
}

// Untimed: the rows of the desktop's file that the phone held after its
// takeover (their keys in `ids`), read into memory.
std::vector<HeldRows> rows_taken_over(const fs::path& desktop, const fs::path& ids) {
  auto conn = must(db::Connection::open(desktop.string(), SQLITE_OPEN_READONLY, 5000), "open desktop");
  must(conn.execute("ATTACH DATABASE ?1 AS p", {ids.string()}), "attach ids");
  std::vector<HeldRows> out;
  for (const auto& t : kTakenTables) {
    HeldRows& held = out.emplace_back();
    held.table = t.name;
    const std::string sql = std::string("SELECT d.* FROM main.") + t.name + " AS d WHERE d." + t.key + " IN (SELECT " +
                            t.key + " FROM p." + t.name + ") ORDER BY d.rowid";
    must(conn.query_each(sql, {},
                         [&](const db::Row& row) -> Result<void> {
                           if (held.columns.empty()) {
                             for (int i = 0; i < row.column_count(); ++i) held.columns.push_back(row.column_name(i));
                           }
                           for (int i = 0; i < row.column_count(); ++i) held.values.push_back(row.value(i));
                           return {};
                         }),
         "read rows");
  }
  return out;
}

void bind_value(sqlite3_stmt* stmt, int at, const db::Value& v) {
  int rc = SQLITE_OK;
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    rc = sqlite3_bind_int64(stmt, at, *i);
  } else if (const auto* d = std::get_if<double>(&v)) {
    rc = sqlite3_bind_double(stmt, at, *d);
  } else if (const auto* text = std::get_if<std::string>(&v)) {
    rc = sqlite3_bind_text(stmt, at, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
  } else if (const auto* blob = std::get_if<std::vector<std::uint8_t>>(&v)) {
    rc = sqlite3_bind_blob(stmt, at, blob->data(), static_cast<int>(blob->size()), SQLITE_STATIC);
  } else {
    rc = sqlite3_bind_null(stmt, at);
  }
  if (rc != SQLITE_OK) die("bind");
}

// A fresh file without rows in the tables a takeover writes, and without
// the triggers that count the master data's changes.
db::Connection fresh_floor_file(const fs::path& scratch) {
  fs::remove(scratch);
  auto conn = must(db::open_database(scratch), "open floor");
  drop_change_counting(conn);
  for (auto t = std::rbegin(kTakenTables); t != std::rend(kTakenTables); ++t) {
    must(conn.execute(std::string("DELETE FROM ") + t->name), "clear floor");
  }
  return conn;
}

// The bare inserts of a takeover: the held rows inserted into a fresh
// file, one prepared statement per table and the values bound row by row,
// in one transaction.
double takeover_row_inserts(const std::vector<HeldRows>& rows, const fs::path& scratch) {
  auto conn = fresh_floor_file(scratch);
  return seconds_of([&] {
    auto tx = must(db::Transaction::begin(conn), "begin");
    for (const auto& held : rows) {
      if (held.columns.empty()) continue;
      std::string sql = "INSERT INTO " + held.table + " (";
      std::string marks;
      for (std::size_t i = 0; i < held.columns.size(); ++i) {
        sql += (i ? ", " : "") + held.columns[i];
        marks += (i ? ", ?" : "?") + std::to_string(i + 1);
      }
      sql += ") VALUES (" + marks + ")";
      auto stmt = must(conn.prepare(sql), "prepare floor");
      sqlite3_stmt* const s = stmt.handle();
      const std::size_t width = held.columns.size();
      for (std::size_t row = 0; row < held.values.size(); row += width) {
        for (std::size_t i = 0; i < width; ++i) bind_value(s, static_cast<int>(i + 1), held.values[row + i]);
        if (sqlite3_step(s) != SQLITE_DONE) die("floor insert into " + held.table);
        sqlite3_reset(s);
      }
    }
    must(tx.commit(), "commit floor");
  });
}

// The columns the phone stamps itself where a row it held already is taken
// over (a new file's example rows), left out where the floor's file is
// checked against the phone's.
bool stamped_by_phone(std::string_view column) { return column == "created_at" || column == "updated_at"; }

// The rows of `floor` that differ from the phone's (or are missing there),
// and the phone's that differ from the floor's, over the tables a takeover
// writes and the rows the phone held right after it (their keys in `ids`);
// 0 when the floor did the takeover's work.
std::int64_t rows_differing(const fs::path& floor, const fs::path& phone, const fs::path& ids) {
  auto conn = must(db::Connection::open(floor.string(), SQLITE_OPEN_READONLY, 5000), "open floor");
  must(conn.execute("ATTACH DATABASE ?1 AS p", {phone.string()}), "attach phone");
  must(conn.execute("ATTACH DATABASE ?1 AS ids", {ids.string()}), "attach ids");
  std::int64_t differing = 0;
  for (const auto& t : kTakenTables) {
    std::string columns;
    must(conn.query_each(std::string("SELECT name FROM pragma_table_info('") + t.name + "')", {},
                         [&](const db::Row& row) -> Result<void> {
                           const std::string name = *row.get<std::string>(0);
                           if (stamped_by_phone(name)) return {};
                           columns += (columns.empty() ? "" : ", ") + name;
                           return {};
                         }),
         "columns");
    const std::string a = "SELECT " + columns + " FROM main." + t.name;
    const std::string b = "SELECT " + columns + " FROM p." + t.name + " WHERE " + t.key + " IN (SELECT " + t.key +
                          " FROM ids." + t.name + ")";
    for (const auto& sql : {a + " EXCEPT " + b, b + " EXCEPT " + a}) {
      differing += must(conn.query_value<std::int64_t>("SELECT COUNT(*) FROM (" + sql + ")"), "compare");
    }
  }
  return differing;
}

constexpr std::string_view kInsertMeasure =
    "INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung, notizen, created_device_id) "
    "VALUES (?1, ?2, 'BODENBEARBEITUNG', ?3, 'Grubbern', 'Bench', ?4)";

struct Planned {
  std::string id;
  std::string year_row;
  std::string datum;
};

std::vector<Planned> plan(db::Connection& conn, int n, const std::string& prefix) {
  const std::string farm = must(db::load_active_betrieb_id(conn), "active farm");
  std::vector<std::pair<std::string, std::int64_t>> years;
  must(conn.query_each("SELECT sj.id, sj.jahr FROM schlag_jahr sj JOIN schlag s ON s.id = sj.schlag_id "
                       "LEFT JOIN erntejahr_status e ON e.betrieb_id = s.betrieb_id AND e.jahr = sj.jahr "
                       "WHERE s.betrieb_id = ?1 AND COALESCE(e.geschlossen, 0) = 0 ORDER BY sj.id",
                       {farm},
                       [&](const db::Row& row) -> Result<void> {
                         years.emplace_back(*row.get<std::string>(0), *row.get<std::int64_t>(1));
                         return {};
                       }),
       "year rows");
  if (years.empty()) die("the phone's farm has no open year rows");
  std::vector<Planned> out;
  for (int i = 0; i < n; ++i) {
    const auto& [id, jahr] = years[static_cast<std::size_t>(i) % years.size()];
    char datum[16];
    std::snprintf(datum, sizeof datum, "%04lld-%02d-%02d", static_cast<long long>(jahr), 1 + i % 12, 1 + i % 28);
    out.push_back({prefix + std::to_string(i), id, datum});
  }
  return out;
}

// The phone records the measures as the record book does: row and log
// entry, one transaction.
void record_on(db::DbState& state, const std::vector<Planned>& measures) {
  must(db::with_connection(state,
                           [&](db::Connection& conn) -> Result<void> {
                             const std::string device = must(db::load_device_id(conn), "device");
                             auto tx = must(db::Transaction::begin(conn), "begin");
                             for (const auto& m : measures) {
                               must(conn.execute_cached(kInsertMeasure, {m.id, m.year_row, m.datum, device}), "m");
                               must(db::record_row_upsert(conn, db::OplogEntity::massnahme, m.id), "log");
                             }
                             return tx.commit();
                           }),
       "record");
}

// Bare inserts of the same measures and as many log rows.
double measure_inserts(const fs::path& scratch, const std::vector<Planned>& measures, const fs::path& farm) {
  fs::remove(scratch);
  fs::copy_file(farm, scratch);
  auto conn = must(db::open_database(scratch), "open floor");
  drop_change_counting(conn);
  return seconds_of([&] {
    auto tx = must(db::Transaction::begin(conn), "begin");
    std::size_t i = 0;
    for (const auto& m : measures) {
      must(conn.execute_cached(kInsertMeasure, {m.id, m.year_row, m.datum, "device-floor"}), "floor m");
      const std::string payload = R"({"id":")" + m.id + R"(","bezeichnung":"Grubbern","datum":")" + m.datum + "\"}";
      char hlc[32];
      std::snprintf(hlc, sizeof hlc, "%015zu:%05d", 1700000000000 + i++, 0);
      must(conn.execute_cached("INSERT INTO oplog (op_id, entity_type, entity_id, op, payload, device_id, hlc, "
                               "created_at) VALUES (?1, 'massnahme', ?2, 'UPSERT', ?3, 'device-floor', ?4, "
                               "'2026-01-01 00:00:00')",
                               {"op-floor-" + m.id, m.id, payload, std::string(hlc)}),
           "floor log");
    }
    must(tx.commit(), "commit");
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: lan_sync_bench FARM.db [--new N] [--keep DIR] [--marks] [--uncounted]");
  const fs::path farm = argv[1];
  int new_measures = 10000;
  fs::path keep;
  bool uncounted = false;
  bool takeover_only = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--new" && i + 1 < argc) {
      new_measures = std::atoi(argv[++i]);
    } else if (arg == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (arg == "--marks") {
      g_marks = true;
    } else if (arg == "--uncounted") {
      uncounted = true;
    } else if (arg == "--takeover-only") {
      takeover_only = true;
    } else {
      die("unknown argument " + arg);
    }
  }
  std::printf("load: %s\n", loadavg().c_str());
  const fs::path scratch = fs::temp_directory_path() / ("lan_sync_bench-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  const fs::path desktop_file = scratch / "desktop.db";
  const fs::path phone_file = scratch / "phone.db";
  fs::copy_file(farm, desktop_file);
  {
    db::DbState desktop(desktop_file, must(db::open_database(desktop_file), "open desktop"));
    db::DbState phone(phone_file, must(db::open_database(phone_file), "open phone"));

    mark("takeover", "start");
    const SyncFigures takeover = sync_once(desktop, phone);
    mark("takeover", "end");
    if (takeover_only) {
      print("takeover", takeover, 0);
      fs::remove_all(scratch);
      return 0;
    }
    // The floors are measured once the syncs are done, so that the rows
    // they read do not stand in the memory the later syncs are measured
    // in; what the takeover wrote is marked by its ids until then.
    keep_taken_ids(phone_file, scratch / "taken-ids.db");

    mark("idle", "start");
    const SyncFigures idle = sync_once(desktop, phone);
    mark("idle", "end");

    std::vector<Planned> measures;
    must(db::with_connection(phone,
                             [&](db::Connection& conn) -> Result<void> {
                               measures = plan(conn, new_measures, "massnahme-lanbench-");
                               return {};
                             }),
         "plan");
    record_on(phone, measures);
    if (uncounted) {
      must(db::with_connection(desktop,
                               [&](db::Connection& conn) -> Result<void> {
                                 drop_change_counting(conn);
                                 return {};
                               }),
           "uncounted");
    }
    mark("new", "start");
    const SyncFigures fresh = sync_once(desktop, phone);
    mark("new", "end");
    const double fresh_floor =
        measure_inserts(scratch / "floor-measures.db", measures, farm) + loopback_seconds(fresh.bytes);
    char label[64];
    std::snprintf(label, sizeof label, "%d new measures", new_measures);

    const SyncFigures after = sync_once(desktop, phone);

    double takeover_floor = 0;
    double takeover_floor_cpu = 0;
    {
      const auto taken = rows_taken_over(desktop_file, scratch / "taken-ids.db");
      const double cpu_before_floor = cpu_seconds();
      takeover_floor = takeover_row_inserts(taken, scratch / "floor-takeover.db") + loopback_seconds(takeover.bytes);
      takeover_floor_cpu = cpu_seconds() - cpu_before_floor;
    }
    const std::int64_t differing = rows_differing(scratch / "floor-takeover.db", phone_file, scratch / "taken-ids.db");
    const double select_floor =
        takeover_inserts(desktop_file, scratch / "floor-select.db") + loopback_seconds(takeover.bytes);

    print("takeover", takeover, takeover_floor, takeover_floor_cpu);
    std::printf("  the floor's file against the phone's: %lld rows differ\n", static_cast<long long>(differing));
    std::printf("  reference, the rows copied by INSERT … SELECT inside the engine: floor %8.3f s   ratio %5.2f\n",
                select_floor, takeover.seconds / select_floor);
    print("nothing new", idle, 0);
    print(label, fresh, fresh_floor);
    print("nothing new again", after, 0);
  }
  if (!keep.empty()) {
    fs::create_directories(keep);
    for (const char* name : {"desktop.db", "phone.db"}) {
      fs::copy_file(scratch / name, keep / name, fs::copy_options::overwrite_existing);
    }
  }
  fs::remove_all(scratch);
  return 0;
}
