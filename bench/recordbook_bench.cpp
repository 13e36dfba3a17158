// Times the field record book's commands through the real dispatcher on a
// copy of a database file made by generate_bench_farm (the copy takes the
// writes; the file itself is left alone), and sets each figure beside bare
// SQLite doing the same rows:
// - the reads (the card, the booking preview, the plausibility list): every
//   statement one call runs, traced and run by the sqlite3 command-line
//   tool, and the slowest of them alone (as in register_bench);
// - a write: the same row write and log row as prepared statements in one
//   transaction, then the card's traced statements, since every single
//   write answers with the fresh card;
// - a bulk booking: the same inserts and log rows for every field as
//   prepared statements in one transaction.
// The booking preview touches no database and has no floor.
//
//   recordbook_bench FILE.db [--runs N] [--sqlite3 PATH] [--repeat K] [--fresh] [--pause MS]
//
// Per command: two warm-up calls, then N timed calls; the median is shown.
// With --fresh each read is also timed in a fresh process of its own, each
// call after a pause (bench_support.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/command_tables.h"
#include "bench_support.h"
#include "core/allocator.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "core/ids.h"
#include "core/json_stream.h"
#include "database/open.h"
#include "database/oplog.h"
#include "database/pool.h"
#include "page_side.h"
#include "shell/dispatcher.h"
#include "shell/task_pool.h"
#include "support/duengung_preview_input.h"

namespace {

using namespace tessavon;
using bench::Clock;

const std::string kProgram = "recordbook_bench";

[[noreturn]] void die(const std::string& what) { bench::die(kProgram, what); }

constexpr const char* kOplogInsert =
    "INSERT INTO oplog (op_id, entity_type, entity_id, op, payload, device_id, hlc) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
    "?7)";
constexpr const char* kMassnahmeInsert =
    "INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung, duenger_art, menge_pro_ha, menge_einheit, "
    "stickstoff_gesamt_kg_ha, created_device_id, flaeche_ha_bei_erfassung) VALUES (?1, ?2, 'DUENGUNG', '2024-04-01', "
    "'Gülle', 'ORGANISCH', 20.0, 'm³/ha', 60.0, 'device-bench', ?3)";
// The writes of the bulk floors, with the values the commands write.
constexpr const char* kMassnahmeInsertBound =
    "INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung, duenger_art, menge_pro_ha, menge_einheit, "
    "stickstoff_gesamt_kg_ha, created_device_id, flaeche_ha_bei_erfassung) VALUES (?1, ?2, 'DUENGUNG', ?5, 'Gülle', "
    "'ORGANISCH', 20.0, 'm³/ha', 60.0, ?3, ?4)";
constexpr const char* kDuengebedarfUpsertBound =
    "INSERT INTO duengebedarf (id, schlag_jahr_id, kultur, zielertrag_dt_ha, stickstoff_bedarf_kg_ha, "
    "phosphor_bedarf_kg_ha, ermittelt_am, methode_quelle, nmin_kg_ha) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
    "ON CONFLICT(schlag_jahr_id) DO UPDATE SET kultur = excluded.kultur, zielertrag_dt_ha = excluded.zielertrag_dt_ha, "
    "stickstoff_bedarf_kg_ha = excluded.stickstoff_bedarf_kg_ha, phosphor_bedarf_kg_ha = "
    "excluded.phosphor_bedarf_kg_ha, "
    "ermittelt_am = excluded.ermittelt_am, methode_quelle = excluded.methode_quelle, nmin_kg_ha = excluded.nmin_kg_ha, "
    "deleted_at = NULL, updated_at = datetime('now')";
constexpr const char* kDuengebedarfUpsert =
    "INSERT INTO duengebedarf (id, schlag_jahr_id, kultur, stickstoff_bedarf_kg_ha, phosphor_bedarf_kg_ha, "
    "ermittelt_am, methode_quelle) VALUES (?1, ?2, 'Winterweizen', 170.0, 55.0, '2024-02-15', 'Bench') "
    "ON CONFLICT(schlag_jahr_id) DO UPDATE SET kultur = excluded.kultur, stickstoff_bedarf_kg_ha = "
    "excluded.stickstoff_bedarf_kg_ha, phosphor_bedarf_kg_ha = excluded.phosphor_bedarf_kg_ha, ermittelt_am = "
    "excluded.ermittelt_am, methode_quelle = excluded.methode_quelle, deleted_at = NULL, updated_at = datetime('now')";

// Bare SQLite on the benchmark's connection: statements prepared once, then
// bound and stepped through.
class Bare {
 public:
  explicit Bare(db::Connection& conn) : conn_(conn) {}

  db::Statement& statement(const std::string& sql) {
    for (auto& [text, stmt] : prepared_) {
      if (text == sql) return stmt;
    }
    auto s = conn_.prepare(sql);
    if (!s) die("prepare: " + s.error() + " in " + sql);
    prepared_.emplace_back(sql, std::move(*s));
    return prepared_.back().second;
  }

  void run(const std::string& sql, db::Params params) {
    auto& s = statement(sql);
    s.reset();
    // Each statement takes the leading values it names (?1 … ?n).
    const auto n = std::min<std::size_t>(params.size(), sqlite3_bind_parameter_count(s.handle()));
    if (auto b = s.bind(std::span<const db::Param>(params.begin(), n)); !b) die("bind: " + b.error());
    for (;;) {
      auto more = s.step();
      if (!more) die("step: " + more.error() + " in " + sql);
      if (!*more) break;
    }
    s.reset();
  }

  // A log row as the writers append it; the payload is the row's values as
  // compact JSON.
  void log(const std::string& entity, const std::string& id, bool is_delete, const tessavon::SortedJson& payload) {
    const std::string op = tessavon::new_entity_id("op");
    const std::optional<std::string> text =
        is_delete ? std::nullopt : std::optional<std::string>(tessavon::write_json(payload));
    const std::string hlc = "bench-" + std::to_string(++clock_);
    run(kOplogInsert, {op, entity, id, is_delete ? "DELETE" : "UPSERT", text, "device-bench", hlc});
  }

  // The card's statements as one call of the card ran them (traced).
  void card(const std::vector<std::string>& statements) {
    for (const auto& sql : statements) run(sql, {});
  }

  void begin() { run("BEGIN", {}); }
  void commit() { run("COMMIT", {}); }

 private:
  db::Connection& conn_;
  std::vector<std::pair<std::string, db::Statement>> prepared_;
  long clock_ = 0;
};

struct Figure {
  std::string name;
  bench::Times command;
  std::optional<bench::Times> bare;
  std::string bare_kind;
};

void print_write_header() {
  std::printf("\n%-42s %10s %10s %7s %10s %10s %7s  %s\n", "command", "median ms", "bare ms", "ratio", "cpu ms",
              "bare cpu", "cpu x", "bare SQLite");
}

void print(const Figure& f) {
  std::printf("%-42s %10.3f ", f.name.c_str(), f.command.wall_ms);
  if (f.bare) {
    std::printf("%10.3f %7.2f %10.3f %10.3f %7.2f  %s\n", f.bare->wall_ms, f.command.wall_ms / f.bare->wall_ms,
                f.command.cpu_ms, f.bare->cpu_ms, f.command.cpu_ms / f.bare->cpu_ms, f.bare_kind.c_str());
  } else {
    std::printf("%10s %7s %10.3f %10s %7s  %s\n", "-", "-", f.command.cpu_ms, "-", "-", f.bare_kind.c_str());
  }
  std::fflush(stdout);
}

// The least a writer of many rows with their log entries does, on the
// program's connection: one prepared statement writes each row with its
// values bound and hands back the row as stored (RETURNING *: its id, its
// creation time and what the write leaves as it was, which a log entry of
// the row must carry), the payload is written from those columns straight
// into one text (keys in byte order, the names sorted once), and one
// prepared insert appends the log row. The device id and the clock are read
// once, every entry takes the next clock value, and the clock is stored
// once before the commit.
class BareLogged {
 public:
  BareLogged(sqlite3* db, const std::string& write_sql, std::string entity) : db_(db), entity_(std::move(entity)) {
    write_ = prepare(write_sql + " RETURNING *");
    log_ = prepare(kOplogInsert);
    meta_read_ = prepare("SELECT value FROM sync_meta WHERE key = ?1");
    meta_write_ = prepare(
        "INSERT INTO sync_meta (key, value) VALUES ('last_hlc', ?1) ON CONFLICT(key) DO UPDATE SET value = "
        "excluded.value");
    const int n = sqlite3_column_count(write_);
    for (int i = 0; i < n; ++i) names_.emplace_back(sqlite3_column_name(write_, i));
    // RETURNING hands back a whole number in a REAL column as an integer;
    // the stored row reads as a real there.
    sqlite3_stmt* info = prepare("SELECT name FROM pragma_table_info(?1) WHERE type = 'REAL'");
    bind_text(info, 1, entity_);
    std::vector<std::string> reals;
    while (sqlite3_step(info) == SQLITE_ROW)
      reals.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info, 0)));
    sqlite3_finalize(info);
    for (const auto& name : names_) real_.push_back(std::find(reals.begin(), reals.end(), name) != reals.end());
    for (int i = 0; i < n; ++i) order_.push_back(i);
    std::sort(order_.begin(), order_.end(), [&](int a, int b) { return names_[a] < names_[b]; });
  }
  BareLogged(const BareLogged&) = delete;
  BareLogged& operator=(const BareLogged&) = delete;
  ~BareLogged() {
    for (auto* s : {write_, log_, meta_read_, meta_write_}) sqlite3_finalize(s);
  }

  // `rows` rows in one transaction, `bind(statement, k, device id)` binding
  // the values of row k.
  void write(std::size_t rows, const std::function<void(sqlite3_stmt*, std::size_t, const std::string&)>& bind) {
    exec("BEGIN");
    const std::string device = meta("device_id");
    std::optional<db::Hlc> last;
    if (const std::string stored = meta("last_hlc"); !stored.empty()) last = *db::parse_hlc(stored);
    for (std::size_t k = 0; k < rows; ++k) {
      bind(write_, k, device);
      if (sqlite3_step(write_) != SQLITE_ROW) die(std::string("bare write: ") + sqlite3_errmsg(db_));
      payload_.clear();
      JsonStream j(payload_);
      j.begin_object();
      std::string id;
      for (const int i : order_) {
        j.key(names_[static_cast<std::size_t>(i)]);
        switch (sqlite3_column_type(write_, i)) {
          case SQLITE_INTEGER:
            if (real_[static_cast<std::size_t>(i)]) {
              j.value(sqlite3_column_double(write_, i));
            } else {
              j.value(static_cast<std::int64_t>(sqlite3_column_int64(write_, i)));
            }
            break;
          case SQLITE_FLOAT: j.value(sqlite3_column_double(write_, i)); break;
          case SQLITE_TEXT: {
            const std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(write_, i)),
                                        static_cast<std::size_t>(sqlite3_column_bytes(write_, i)));
            if (names_[static_cast<std::size_t>(i)] == "id") id = text;
            j.value(text);
            break;
          }
          default: j.value(nullptr);
        }
      }
      j.end_object();
      if (sqlite3_step(write_) != SQLITE_DONE) die(std::string("bare write: ") + sqlite3_errmsg(db_));
      sqlite3_reset(write_);
      const db::Hlc next = *db::next_hlc(last, now_unix_millis());
      last = next;
      const std::string op = new_entity_id("op");
      const std::string clock = db::format_hlc(next);
      bind_text(log_, 1, op);
      bind_text(log_, 2, entity_);
      bind_text(log_, 3, id);
      bind_text(log_, 4, "UPSERT");
      bind_text(log_, 5, payload_);
      bind_text(log_, 6, device);
      bind_text(log_, 7, clock);
      if (sqlite3_step(log_) != SQLITE_DONE) die(std::string("bare log row: ") + sqlite3_errmsg(db_));
      sqlite3_reset(log_);
    }
    if (last) {
      const std::string clock = db::format_hlc(*last);
      bind_text(meta_write_, 1, clock);
      if (sqlite3_step(meta_write_) != SQLITE_DONE) die(std::string("bare clock: ") + sqlite3_errmsg(db_));
      sqlite3_reset(meta_write_);
    }
    exec("COMMIT");
  }

 private:
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      die("prepare: " + std::string(sqlite3_errmsg(db_)) + " in " + sql);
    }
    return s;
  }
  static void bind_text(sqlite3_stmt* s, int i, std::string_view text) {
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      die(std::string(sql) + ": " + sqlite3_errmsg(db_));
  }
  std::string meta(std::string_view key) {
    bind_text(meta_read_, 1, key);
    std::string value;
    if (sqlite3_step(meta_read_) == SQLITE_ROW)
      value = reinterpret_cast<const char*>(sqlite3_column_text(meta_read_, 0));
    sqlite3_reset(meta_read_);
    return value;
  }

  sqlite3* db_;
  std::string entity_;
  sqlite3_stmt* write_ = nullptr;
  sqlite3_stmt* log_ = nullptr;
  sqlite3_stmt* meta_read_ = nullptr;
  sqlite3_stmt* meta_write_ = nullptr;
  std::vector<std::string> names_;
  std::vector<bool> real_;
  std::vector<int> order_;
  std::string payload_;
};

// The payloads of the last `n` log entries, sorted, with the values of
// `masked` keys (the times of the write, the ids of new rows) blanked: what
// a command and its floor must have logged alike.
std::vector<std::string> last_payloads(db::Connection& conn, std::size_t n,
                                       const std::vector<std::string_view>& masked) {
  std::vector<std::string> out;
  auto r = conn.query_each("SELECT payload FROM oplog ORDER BY rowid DESC LIMIT ?1", {static_cast<std::int64_t>(n)},
                           [&](const db::Row& row) -> Result<void> {
                             auto json = tessavon::SortedJson::parse(*row.get<std::string>(0));
                             for (const auto key : masked) json[std::string(key)] = "-";
                             out.push_back(json.dump());
                             return {};
                           });
  if (!r) die("the log: " + r.error());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // As the programs do (core/allocator.h).
  tessavon::keep_freed_memory();
  const auto options = bench::parse_options(
      argc, argv, kProgram, {"writes", "bulk-need", "bulk-need-bare", "bulk-measure", "bulk-measure-bare"});
  const std::filesystem::path source = options.file;
  const std::string sqlite_tool = options.sqlite3;
  const int runs = options.runs;
  const int repeat = options.repeat;

  const auto work_dir = std::filesystem::temp_directory_path() / ("recordbook-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(work_dir);
  const auto db_path = work_dir / "bench.db";
  std::filesystem::copy_file(source, db_path);
  // The fresh floor's process reads a copy of its own, as the command's does.
  if (options.fresh_floor) {
    const int rc = bench::serve_fresh_floor(options, kProgram, nullptr, db_path);
    std::error_code ec;
    std::filesystem::remove_all(work_dir, ec);
    return rc;
  }
  if (auto s = tessavon::init_error_log(work_dir); !s) die(s.error());
  auto opened = db::open_database(db_path);
  if (!opened) die("open: " + opened.error());

  const int jahr = db::resolve_jahr(std::nullopt);
  // A measure lies within its harvest year's span: spring of the year itself.
  const std::string datum = std::to_string(jahr) + "-04-01";
  std::string farm, schlag, schlag_jahr_id;
  std::vector<std::string> schlag_ids, schlag_jahr_ids;
  std::vector<double> flaechen;
  {
    auto& conn = *opened;
    auto f = db::load_active_betrieb_id(conn);
    if (!f) die("no active farm: " + f.error());
    farm = *f;
    auto s = conn.query_value<std::string>(
        "SELECT id FROM schlag WHERE betrieb_id = ?1 ORDER BY name COLLATE NOCASE LIMIT 1 OFFSET "
        "(SELECT COUNT(*) / 2 FROM schlag WHERE betrieb_id = ?1)",
        {farm});
    if (!s) die("the active farm has no field");
    schlag = *s;
    auto r = conn.query_each(
        "SELECT s.id, sj.id, (SELECT COALESCE(SUM(groesse_ha), 0) FROM flaeche WHERE schlag_id = s.id AND deleted_at "
        "IS NULL) FROM schlag s JOIN schlag_jahr sj ON sj.schlag_id = s.id AND sj.jahr = ?2 WHERE s.betrieb_id = ?1 "
        "ORDER BY s.name COLLATE NOCASE",
        {farm, jahr}, [&](const db::Row& row) -> Result<void> {
          schlag_ids.push_back(*row.get<std::string>(0));
          schlag_jahr_ids.push_back(*row.get<std::string>(1));
          flaechen.push_back(*row.get<double>(2));
          if (schlag_ids.back() == schlag) schlag_jahr_id = schlag_jahr_ids.back();
          return {};
        });
    if (!r || schlag_jahr_id.empty()) die("the farm's fields have no year rows for " + std::to_string(jahr));
  }
  db::DbState state(db_path, std::move(*opened));
  sync::LanPairingState lan;
  bench::NoPlatform platform(work_dir);
  shell::TaskPool pool(1);
  shell::Dispatcher dispatcher(tessavon::Context{platform, state, lan}, pool, app::command_table());
  const auto invoke = [&](const std::string& command, const tessavon::SortedJson& args) {
    auto a = bench::call(dispatcher, command, args);
    if (!a) die(command + ": " + a.error());
    return *a;
  };
  // Bare SQLite on the same connection, taken under the lock for each run.
  const auto bare = [&](const std::function<void(Bare&)>& work) {
    auto guard = db::lock_connection(state);
    if (!guard) die(guard.error());
    static std::optional<Bare> b;
    if (!b) b.emplace(guard->connection());
    work(*b);
  };

  const bench::SqliteTool tool{sqlite_tool, db_path, work_dir / "query.sql", repeat, kProgram};
  const tessavon::SortedJson card_args = {{"schlagId", schlag}, {"jahr", jahr}};

  // The booking preview's arguments: the card's measures and need as the
  // card answers them, and a draft fertilising.
  const auto preview_args = [&] {
    const auto card = tessavon::SortedJson::parse(invoke("get_schlag_kartei", card_args));
    tessavon::SortedJson bestehende = tessavon::SortedJson::array();
    for (const auto& m : card["massnahmen"]) bestehende.push_back(tessavon::testing::preview_massnahme(m));
    const auto& d = card["duengebedarf"];
    return tessavon::SortedJson{
        {"input",
         {{"stickstoffBedarfKgHa", d.is_null() ? tessavon::SortedJson(nullptr) : d["stickstoffBedarfKgHa"]},
          {"phosphorBedarfKgHa", d.is_null() ? tessavon::SortedJson(nullptr) : d["phosphorBedarfKgHa"]},
          {"bestehendeMassnahmen", bestehende},
          {"entwurf",
           {{"art", "DUENGUNG"}, {"datum", datum}, {"duengerArt", "ORGANISCH"}, {"stickstoffGesamtKgHa", 60}}},
          {"nminFehltWarnung", card["nminFehltWarnung"]},
          {"dbeVorhanden", !d.is_null()},
          {"nitratBelastet", card["nitratbelastet"]}}}};
  };
  const std::string kPreview = "preview_duengung_booking_cmd";
  const std::string kPlausi = "list_plausibilitaets_probleme";

  // A fresh process times one read and ends (see bench_support.h).
  if (options.fresh_case) {
    const std::string& command = *options.fresh_case;
    tessavon::SortedJson args = tessavon::SortedJson::object();
    if (command == "get_schlag_kartei") {
      args = card_args;
    } else if (command == kPreview) {
      args = preview_args();
    } else if (command != kPlausi) {
      die("no case " + command);
    }
    bench::serve_fresh_runs(options,
                            [&]() -> std::vector<double> { return {bench::ms_of([&] { invoke(command, args); })}; });
    std::error_code ec;
    std::filesystem::remove_all(work_dir, ec);
    return 0;
  }

  std::printf("file %s (copy), farm %s, year %d, field %s, %zu fields, %d runs per command, sqlite3 x%d\n\n",
              source.string().c_str(), farm.c_str(), jahr, schlag.c_str(), schlag_ids.size(), runs, repeat);

  // ---- the bulk bookings for every field, each beside its floor ----
  // The floor writes the same rows and log rows as the command (checked
  // once before the figures, `check_bulk_floor`), bare (`BareLogged`).
  struct BulkCase {
    std::string name;
    std::string step;  // --only STEP times the command alone, STEP-bare the floor
    std::function<void()> command, floor;
    std::string floor_kind;
    std::vector<std::string_view> masked;  // log keys a run sets anew
    std::size_t entries = 0;               // log entries of one run
  };
  const auto on_connection = [&](const std::function<void(db::Connection&)>& work) {
    auto guard = db::lock_connection(state);
    if (!guard) die(guard.error());
    work(guard->connection());
  };
  const auto bulk_cases = [&] {
    std::vector<BulkCase> cases;
    const tessavon::SortedJson measure = {{"schlagIds", schlag_ids},     {"jahr", jahr},
                                          {"art", "DUENGUNG"},           {"datum", datum},
                                          {"bezeichnung", "Gülle"},      {"duengerArt", "ORGANISCH"},
                                          {"mengeProHa", 20.0},          {"mengeEinheit", "m³/ha"},
                                          {"stickstoffGesamtKgHa", 60.0}};
    auto measure_floor = std::make_shared<std::unique_ptr<BareLogged>>();
    cases.push_back(BulkCase{
        "save_bulk_massnahmen (" + std::to_string(schlag_ids.size()) + " fields)",
        "bulk-measure",
        [&, measure] {
          invoke("save_bulk_massnahmen", {{"input", measure}});
        },
        [&, measure_floor] {
          on_connection([&](db::Connection& c) {
            if (!*measure_floor)
              *measure_floor = std::make_unique<BareLogged>(c.handle(), kMassnahmeInsertBound, "massnahme");
            (*measure_floor)
                ->write(schlag_jahr_ids.size(), [&](sqlite3_stmt* st, std::size_t k, const std::string& device) {
                  const std::string id = tessavon::new_entity_id("massnahme");
                  sqlite3_bind_text(st, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
                  sqlite3_bind_text(st, 2, schlag_jahr_ids[k].c_str(), -1, SQLITE_STATIC);
                  sqlite3_bind_text(st, 3, device.c_str(), -1, SQLITE_STATIC);
                  sqlite3_bind_double(st, 4, flaechen[k]);
                  sqlite3_bind_text(st, 5, datum.c_str(), -1, SQLITE_STATIC);
                });
          });
        },
        "the inserts and their log rows (the row as stored) in one transaction",
        {"id", "created_at", "updated_at"},
        schlag_ids.size()});

    tessavon::SortedJson rows = tessavon::SortedJson::array();
    for (const auto& id : schlag_ids) {
      rows.push_back({{"schlagId", id},
                      {"kultur", "Winterweizen"},
                      {"stickstoffBedarfKgHa", 170.0},
                      {"phosphorBedarfKgHa", 55.0},
                      {"nminKgHa", nullptr},
                      {"zielertragDtHa", nullptr}});
    }
    const tessavon::SortedJson need = {{"jahr", jahr},
                                       {"ermitteltAm", "2024-02-15"},
                                       {"methodeQuelle", "Bench"},
                                       {"overwriteExisting", true},
                                       {"rows", rows}};
    auto need_floor = std::make_shared<std::unique_ptr<BareLogged>>();
    cases.push_back(BulkCase{
        "save_bulk_duengebedarf (" + std::to_string(schlag_ids.size()) + " fields)",
        "bulk-need",
        [&, need] {
          invoke("save_bulk_duengebedarf", {{"input", need}});
        },
        [&, need_floor] {
          on_connection([&](db::Connection& c) {
            if (!*need_floor)
              *need_floor = std::make_unique<BareLogged>(c.handle(), kDuengebedarfUpsertBound, "duengebedarf");
            (*need_floor)->write(schlag_jahr_ids.size(), [&](sqlite3_stmt* st, std::size_t k, const std::string&) {
              // A new row would take this id; a field's existing row keeps its own.
              const std::string id = tessavon::new_entity_id("duengebedarf");
              sqlite3_bind_text(st, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
              sqlite3_bind_text(st, 2, schlag_jahr_ids[k].c_str(), -1, SQLITE_STATIC);
              sqlite3_bind_text(st, 3, "Winterweizen", -1, SQLITE_STATIC);
              sqlite3_bind_null(st, 4);
              sqlite3_bind_double(st, 5, 170.0);
              sqlite3_bind_double(st, 6, 55.0);
              sqlite3_bind_text(st, 7, "2024-02-15", -1, SQLITE_STATIC);
              sqlite3_bind_text(st, 8, "Bench", -1, SQLITE_STATIC);
              sqlite3_bind_null(st, 9);
            });
          });
        },
        "the inserts-or-updates and their log rows (the row as stored) in one transaction",
        {"updated_at"},
        schlag_ids.size()});
    return cases;
  };
  // One run of the command and one of its floor must log alike.
  const auto check_bulk_floor = [&](const BulkCase& c) {
    std::vector<std::string> logged[2];
    for (int k = 0; k < 2; ++k) {
      std::int64_t before = 0, after = 0;
      on_connection(
          [&](db::Connection& conn) { before = *conn.query_value<std::int64_t>("SELECT COUNT(*) FROM oplog"); });
      (k == 0 ? c.command : c.floor)();
      on_connection([&](db::Connection& conn) {
        after = *conn.query_value<std::int64_t>("SELECT COUNT(*) FROM oplog");
        logged[k] = last_payloads(conn, c.entries, c.masked);
      });
      if (static_cast<std::size_t>(after - before) != c.entries) {
        die(c.name + (k == 0 ? ": the command logged " : ": the floor logged ") + std::to_string(after - before) +
            " entries, not " + std::to_string(c.entries));
      }
    }
    if (logged[0] != logged[1]) {
      die(c.name + ": the floor's log entries differ from the command's: " + logged[0].front() + " against " +
          logged[1].front());
    }
  };
  // --only STEP: one run of a bulk command (or, STEP-bare, of its floor)
  // after one untimed run, alone inside the profiler's window.
  const auto profile_step = [&](const std::string& step, const std::vector<BulkCase>& cases) {
    for (const auto& c : cases) {
      const bool floor = step == c.step + "-bare";
      if (step != c.step && !floor) continue;
      const auto& work = floor ? c.floor : c.command;
      work();
      CALLGRIND_START_INSTRUMENTATION;
      const bench::Times t = bench::time_of(work);
      CALLGRIND_STOP_INSTRUMENTATION;
      std::printf("%s%s: wall %.3f ms, cpu %.3f ms\n", c.name.c_str(), floor ? ", floor" : "", t.wall_ms, t.cpu_ms);
      return;
    }
    die("no step " + step);
  };

  // The card's statements as one call ran them: every single write answers
  // with the fresh card.
  std::vector<std::string> card_statements;
  for (const auto& t : bench::trace_statements(
           state, [&] { invoke("get_schlag_kartei", card_args); }, kProgram)) {
    card_statements.push_back(t.expanded);
  }
  const auto bulk = bulk_cases();
  if (options.only && options.only != "writes") {
    profile_step(*options.only, bulk);
    std::error_code ec;
    std::filesystem::remove_all(work_dir, ec);
    return 0;
  }

  // ---- reads: against every statement they run ----
  if (!options.only) {
    bench::print_read_header(options.fresh);
    bench::PageSide page;
    const auto read = [&](const std::string& command, const tessavon::SortedJson& args) {
      auto f = bench::measure_read(dispatcher, state, command, args, runs, tool);
      if (!f) die(command + ": " + f.error());
      if (options.fresh) bench::measure_fresh(*f, options, kProgram, work_dir);
      page.measure(*f, runs, kProgram);
      bench::print_read(*f);
      return *f;
    };
    const auto card_figure = read("get_schlag_kartei", card_args);
    // Touches no database: no floor.
    read(kPreview, preview_args());
    const auto plausi_figure = read(kPlausi, tessavon::SortedJson::object());
    std::printf("\nmain queries:\n");
    for (const auto* f : {&card_figure, &plausi_figure}) {
      std::printf("%-30s %s\n", f->command.c_str(), f->main_sql.substr(0, 160).c_str());
    }
  }
  print_write_header();

  // ---- single writes: each answers with the fresh card ----
  // One write: `prepare` (untimed) before each call, then the command, and
  // bare: the row write and its log row in a transaction, then the card.
  const auto single_write = [&](const std::string& name, const std::function<void()>& prepare,
                                const std::string& command, const std::function<tessavon::SortedJson()>& args,
                                const std::function<void(Bare&)>& bare_write, const std::string& kind) {
    Figure f{name};
    std::tie(f.command, f.bare) = bench::interleaved(
        runs, prepare, [&] { invoke(command, args()); },
        [&] {
          bare([&](Bare& b) {
            b.begin();
            bare_write(b);
            b.commit();
            b.card(card_statements);
          });
        });
    f.bare_kind = kind + " + log row in a transaction, then the card";
    print(f);
  };

  const tessavon::SortedJson schlag_jahr_input = {{"schlagId", schlag},       {"jahr", jahr},
                                                  {"kultur", "Winterweizen"}, {"eppoCode", "TRZAW"},
                                                  {"sorte", "Asory"},         {"aussaatDatum", "2023-10-05"},
                                                  {"nitratbelastet", true},   {"notizen", "Bench"}};
  single_write(
      "upsert_schlag_jahr", nullptr, "upsert_schlag_jahr",
      [&] {
        return tessavon::SortedJson{{"input", schlag_jahr_input}};
      },
      [&](Bare& b) {
        b.run(
            "UPDATE schlag_jahr SET kultur = ?2, eppo_code = ?3, sorte = ?4, aussaat_datum = ?5, nitratbelastet = 1, "
            "notizen = ?6, updated_at = datetime('now') WHERE id = ?1",
            {schlag_jahr_id, "Winterweizen", "TRZAW", "Asory", "2023-10-05", "Bench"});
        b.log("schlag_jahr", schlag_jahr_id, false,
              {{"id", schlag_jahr_id}, {"kultur", "Winterweizen"}, {"jahr", jahr}});
      },
      "update");

  const tessavon::SortedJson massnahme = {{"schlagId", schlag},          {"jahr", jahr},
                                          {"art", "DUENGUNG"},           {"datum", datum},
                                          {"bezeichnung", "Gülle"},      {"duengerArt", "ORGANISCH"},
                                          {"mengeProHa", 20.0},          {"mengeEinheit", "m³/ha"},
                                          {"stickstoffGesamtKgHa", 60.0}};
  single_write(
      "save_massnahme (new)", nullptr, "save_massnahme",
      [&] {
        return tessavon::SortedJson{{"input", massnahme}};
      },
      [&](Bare& b) {
        const std::string id = tessavon::new_entity_id("massnahme");
        b.run(kMassnahmeInsert, {id, schlag_jahr_id, 10.0});
        b.log("massnahme", id, false, {{"id", id}, {"schlag_jahr_id", schlag_jahr_id}, {"art", "DUENGUNG"}});
      },
      "insert");

  auto edit = massnahme;
  edit["massnahmeId"] =
      tessavon::SortedJson::parse(invoke("save_massnahme", {{"input", massnahme}}))["massnahmen"].back()["id"];
  const std::string edited = edit["massnahmeId"];
  single_write(
      "save_massnahme (edit)", nullptr, "save_massnahme",
      [&] {
        return tessavon::SortedJson{{"input", edit}};
      },
      [&](Bare& b) {
        b.run(
            "UPDATE massnahme SET bezeichnung = ?3, updated_at = datetime('now') WHERE id = ?1 AND "
            "schlag_jahr_id = ?2 AND deleted_at IS NULL",
            {edited, schlag_jahr_id, "Gülle"});
        b.log("massnahme", edited, false, {{"id", edited}, {"bezeichnung", "Gülle"}});
      },
      "update");

  // The deletes get a fresh row before each call.
  std::string fresh;
  single_write(
      "delete_massnahme",
      [&] {
        fresh = tessavon::new_entity_id("massnahme");
        bare([&](Bare& b) { b.run(kMassnahmeInsert, {fresh, schlag_jahr_id, 10.0}); });
      },
      "delete_massnahme",
      [&] {
        return tessavon::SortedJson{{"massnahmeId", fresh}, {"schlagId", schlag}, {"jahr", jahr}};
      },
      [&](Bare& b) {
        b.run(
            "UPDATE massnahme SET deleted_at = datetime('now'), updated_at = datetime('now') WHERE id = ?1 AND "
            "schlag_jahr_id = ?2 AND deleted_at IS NULL",
            {fresh, schlag_jahr_id});
        b.log("massnahme", fresh, true, nullptr);
      },
      "soft delete");

  constexpr const char* kProbeInsert =
      "INSERT INTO bodenprobe (id, schlag_id, probe_datum, art, methode, wert, wert_einheit) "
      "VALUES (?1, ?2, '2024-02-20', 'NMIN', 'PROBE', 42.0, 'kg/ha')";
  const tessavon::SortedJson probe = {{"schlagId", schlag},    {"jahr", jahr},       {"probeDatum", "2024-02-20"},
                                      {"art", "NMIN"},         {"methode", "PROBE"}, {"wert", 42.0},
                                      {"wertEinheit", "kg/ha"}};
  single_write(
      "save_bodenprobe (new)", nullptr, "save_bodenprobe",
      [&] {
        return tessavon::SortedJson{{"input", probe}};
      },
      [&](Bare& b) {
        const std::string pid = tessavon::new_entity_id("bodenprobe");
        b.run(kProbeInsert, {pid, schlag});
        b.log("bodenprobe", pid, false, {{"id", pid}, {"schlag_id", schlag}, {"wert", 42.0}});
      },
      "insert");
  single_write(
      "delete_bodenprobe",
      [&] {
        fresh = tessavon::new_entity_id("bodenprobe");
        bare([&](Bare& b) { b.run(kProbeInsert, {fresh, schlag}); });
      },
      "delete_bodenprobe",
      [&] {
        return tessavon::SortedJson{{"bodenprobeId", fresh}, {"schlagId", schlag}, {"jahr", jahr}};
      },
      [&](Bare& b) {
        b.run(
            "UPDATE bodenprobe SET deleted_at = datetime('now'), updated_at = datetime('now') WHERE id = ?1 AND "
            "schlag_id = ?2 AND deleted_at IS NULL",
            {fresh, schlag});
        b.log("bodenprobe", fresh, true, nullptr);
      },
      "soft delete");

  const tessavon::SortedJson bedarf = {{"schlagId", schlag},         {"jahr", jahr},
                                       {"kultur", "Winterweizen"},   {"stickstoffBedarfKgHa", 170.0},
                                       {"phosphorBedarfKgHa", 55.0}, {"ermitteltAm", "2024-02-15"},
                                       {"methodeQuelle", "Bench"}};
  const auto bare_upsert_bedarf = [&](Bare& b, const std::string& sj) {
    const std::string did = "duengebedarf-bench-" + sj;
    b.run(kDuengebedarfUpsert, {did, sj});
    b.log("duengebedarf", did, false, {{"id", did}, {"schlag_jahr_id", sj}, {"stickstoff_bedarf_kg_ha", 170.0}});
  };
  single_write(
      "upsert_duengebedarf", nullptr, "upsert_duengebedarf",
      [&] {
        return tessavon::SortedJson{{"input", bedarf}};
      },
      [&](Bare& b) { bare_upsert_bedarf(b, schlag_jahr_id); }, "insert-or-update");
  single_write(
      "delete_duengebedarf",
      [&] {
        bare([&](Bare& b) {
          b.run("UPDATE duengebedarf SET deleted_at = NULL WHERE schlag_jahr_id = ?1", {schlag_jahr_id});
        });
      },
      "delete_duengebedarf",
      [&] {
        return tessavon::SortedJson{{"schlagId", schlag}, {"jahr", jahr}};
      },
      [&](Bare& b) {
        b.run(
            "UPDATE duengebedarf SET deleted_at = datetime('now'), updated_at = datetime('now') WHERE "
            "schlag_jahr_id = ?1 AND deleted_at IS NULL",
            {schlag_jahr_id});
        b.log("duengebedarf", "duengebedarf-bench", true, nullptr);
      },
      "soft delete");

  // ---- bulk bookings for every field of the farm ----
  for (const auto& c : bulk) {
    check_bulk_floor(c);
    Figure f{c.name};
    std::tie(f.command, f.bare) = bench::interleaved(runs, nullptr, c.command, c.floor);
    f.bare_kind = c.floor_kind;
    print(f);
  }

  std::error_code ec;
  std::filesystem::remove_all(work_dir, ec);
  return 0;
}
