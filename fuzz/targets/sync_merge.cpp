// The merge on generated bundles: the input describes entries, one a line,
// which are built into a sync bundle, sent through the bundle's writer and
// strict reader as another installation's file would arrive, and merged
// into a fresh copy of the demo farm (with a closed harvest year, the one
// before the demo year, and a neighbour farm's field with a year row).
// Whatever the merge answers, the database must then hold a clock in its
// fixed-width form no further ahead than a received clock may lie (a
// week), every entry of its log likewise, every row the farm held must
// still be on its field and year with its own bookkeeping, and live
// unless the desktop deleted it (which
// no entry of the bundle can do: entries under this installation's id are
// dropped), the rows of the closed year and of the neighbour's field must
// be exactly as they were, and every read of the record book must still
// answer.
//
// A line: TYPE|ID|OP|DEVICE|CLOCK|PAYLOAD|OPID, every field optional.
// - ID "#N" is the id of the N-th row (counted round) the farm holds of
//   that type, when it holds any.
// - DEVICE "@self" is this installation's own device id.
// - CLOCK "now", "now+N" or "now-N" (milliseconds, or with the suffix h or
//   d) is a clock value relative to the wall clock; any other text is sent
//   as it is.
// - PAYLOAD "-" sends none; a JSON object is laid over a complete row of
//   the type (so its members and values, of any JSON kind, replace those of
//   a valid row); "=" and a JSON object lays it over the row the farm holds
//   under that id, when it holds one (its own image with members changed:
//   a tie, a bookkeeping column, a deletion mark); "~" followed by text, or
//   anything else, is sent as the payload text itself.
// - OPID: the entry's op id; by default one of its own per line.
//
// Seeds: fuzz/seeds/sync_merge
#include "sync/sync_merge.h"

#include <sqlite3.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_tables.h"
#include "core/app_handle.h"
#include "core/clock.h"
#include "core/command_table.h"
#include "core/json.h"
#include "core/json_reader.h"
#include "database/open.h"
#include "database/oplog.h"
#include "database/pool.h"
#include "support/read_answer_cases.h"
#include "support/sync_payloads.h"
#include "sync/lan/lan_state.h"
#include "sync/wire.h"

namespace {

using namespace tessavon;

using testing::kDemoSchlag;
using testing::kDemoSchlagJahr;

constexpr std::size_t kMaxEntries = 16;

class FuzzApp : public tessavon::AppHandle {
 public:
  explicit FuzzApp(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path app_data_dir() const override { return dir_; }
  std::string version() const override { return "0.0.0"; }
  std::optional<std::filesystem::path> pick_open_file(const tessavon::FileDialogOptions&) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> pick_save_file(const tessavon::FileDialogOptions&) override {
    return std::nullopt;
  }
  tessavon::Status open_url(std::string_view) override { return tessavon::fail("not here"); }
  tessavon::Status open_path(const std::filesystem::path&) override { return tessavon::fail("not here"); }
  void emit_event(std::string_view, const tessavon::Json&) override {}
  tessavon::Result<std::string> lan_ipv4_address() override { return tessavon::fail("not here"); }

 private:
  std::filesystem::path dir_;
};

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  __builtin_trap();
}

constexpr std::array<std::string_view, 4> kTables{"schlag_jahr", "massnahme", "duengebedarf", "bodenprobe"};

// What of a held row no other device may change: its tie to its field and
// year, its bookkeeping, and whether it is live.
std::string fixed_part(std::string_view table, const tessavon::SortedJson& row) {
  tessavon::SortedJson kept = tessavon::SortedJson::object();
  for (const char* column :
       {"schlag_id", "jahr", "schlag_jahr_id", "created_at", "created_device_id", "flaeche_ha_bei_erfassung"}) {
    if (row.contains(column)) kept[column] = row[column];
  }
  if (table != "schlag_jahr") kept["live"] = row.value("deleted_at", tessavon::SortedJson()).is_null();
  return tessavon::write_json(kept);
}

// Every row of the closed year `closed` and of the neighbour's field, one a
// line, each table in id order.
std::string outside_rows(db::Connection& conn, int closed) {
  std::string out;
  const std::string year_rows =
      "SELECT id FROM schlag_jahr WHERE jahr = " + std::to_string(closed) + " OR schlag_id = 'schlag-nachbar'";
  for (const std::string& sql :
       {"SELECT * FROM schlag_jahr WHERE id IN (" + year_rows + ") ORDER BY id",
        "SELECT * FROM massnahme WHERE schlag_jahr_id IN (" + year_rows + ") ORDER BY id",
        "SELECT * FROM duengebedarf WHERE schlag_jahr_id IN (" + year_rows + ") ORDER BY id",
        std::string("SELECT * FROM bodenprobe WHERE schlag_id = 'schlag-nachbar' ORDER BY id")}) {
    auto r = conn.query_each(sql, {}, [&](const db::Row& row) -> Result<void> {
      out += tessavon::write_json(db::row_to_json(row)) + "\n";
      return {};
    });
    if (!r) finding("outside rows: " + r.error());
  }
  return out;
}

// The demo farm, migrated once; every input merges into a copy of it.
struct Farm {
  std::filesystem::path dir;
  std::optional<db::Connection> templ;
  int year = 0;
  std::string device;
  // The rows of the closed year and of the neighbour's field, as text.
  std::string outside;
  // Per table the rows it holds, by id, and their ids in order.
  std::map<std::string, std::map<std::string, tessavon::SortedJson>, std::less<>> rows;
  std::map<std::string, std::vector<std::string>, std::less<>> ids;

  Farm() {
    char pattern[] = "/tmp/tessavon-fuzz-merge-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    dir = pattern;
    auto conn = db::open_database(dir / "velko.db");
    if (!conn) finding("template: " + conn.error());
    auto y = conn->query_value<std::int64_t>("SELECT jahr FROM schlag_jahr WHERE id = ?1", {kDemoSchlagJahr});
    if (!y) finding("template year: " + y.error());
    year = static_cast<int>(*y);
    auto d = db::load_device_id(*conn);
    if (!d) finding("template device: " + d.error());
    device = *d;
    const std::string neighbour =
        "INSERT INTO betrieb (id, name) VALUES ('betrieb-nachbar', 'Nachbarhof');"
        "INSERT INTO schlag (id, betrieb_id, name) VALUES ('schlag-nachbar', 'betrieb-nachbar', 'Nachbarschlag');"
        "INSERT INTO schlag_jahr (id, schlag_id, jahr) VALUES ('sj-nachbar', 'schlag-nachbar', " +
        std::to_string(year) + ");";
    if (auto r = conn->execute_batch(neighbour); !r) finding("template neighbour: " + r.error());
    auto farm_id = db::load_active_betrieb_id(*conn);
    if (!farm_id) finding("template farm: " + farm_id.error());
    if (auto r = conn->execute("INSERT INTO erntejahr_status (betrieb_id, jahr, geschlossen) VALUES (?1, ?2, 1)",
                               {*farm_id, year - 1});
        !r) {
      finding("template closed year: " + r.error());
    }
    outside = outside_rows(*conn, year - 1);
    for (const auto table : kTables) {
      auto r = conn->query_each("SELECT * FROM " + std::string(table) + " ORDER BY id", {},
                                [&](const db::Row& row) -> Result<void> {
                                  auto json = db::row_to_json(row);
                                  const std::string id = json["id"];
                                  ids[std::string(table)].push_back(id);
                                  rows[std::string(table)][id] = std::move(json);
                                  return {};
                                });
      if (!r) finding("template rows: " + r.error());
    }
    templ = std::move(*conn);
  }

  const tessavon::SortedJson* held(std::string_view table, std::string_view id) const {
    const auto t = rows.find(table);
    if (t == rows.end()) return nullptr;
    const auto r = t->second.find(std::string(id));
    return r == t->second.end() ? nullptr : &r->second;
  }

  db::Connection copy() {
    auto mem = db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, 1000);
    if (!mem) finding("copy: " + mem.error());
    sqlite3_backup* b = sqlite3_backup_init(mem->handle(), "main", templ->handle(), "main");
    if (!b) finding("copy: backup");
    sqlite3_backup_step(b, -1);
    if (sqlite3_backup_finish(b) != SQLITE_OK) finding("copy: backup step");
    if (auto r = mem->execute_batch("PRAGMA foreign_keys = ON;"); !r) finding("copy: " + r.error());
    return std::move(*mem);
  }
};

Farm& farm() {
  static Farm f;
  return f;
}

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto p = text.find(at);
    parts.push_back(text.substr(0, p));
    if (p == std::string_view::npos) return parts;
    text.remove_prefix(p + 1);
  }
}

std::string clock_of(std::string_view text, std::int64_t now) {
  if (!text.starts_with("now")) return std::string(text);
  std::string_view rest = text.substr(3);
  if (rest.empty()) return db::format_hlc({now, 0});
  const char sign = rest[0];
  if (sign != '+' && sign != '-') return std::string(text);
  rest.remove_prefix(1);
  std::int64_t scale = 1;
  if (rest.ends_with('h') || rest.ends_with('d')) {
    scale = rest.back() == 'h' ? 3'600'000 : 86'400'000;
    rest.remove_suffix(1);
  }
  std::int64_t n = 0;
  auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc() || ptr != rest.data() + rest.size() || n > 100'000'000'000'000LL / scale) {
    return std::string(text);
  }
  return db::format_hlc({sign == '+' ? now + n * scale : now - n * scale, 0});
}

// A row of `type` that passes the checks of its kind.
tessavon::SortedJson base_row(std::string_view type, std::string_view id, const std::string& device, int year) {
  if (type == "massnahme") return testing::measure_payload(id, kDemoSchlagJahr, "Grubbern", device);
  if (type == "schlag_jahr") return testing::year_payload(id, kDemoSchlag, year);
  if (type == "duengebedarf") return testing::need_payload(id, kDemoSchlagJahr);
  if (type == "bodenprobe") return testing::sample_payload(id, kDemoSchlag);
  return tessavon::SortedJson{{"id", id}};
}

std::optional<std::string> payload_of(std::string_view field, std::string_view type, std::string_view id,
                                      const std::string& device, const Farm& f) {
  if (field == "-") return std::nullopt;
  if (field.starts_with('~')) return std::string(field.substr(1));
  const bool on_held = field.starts_with('=');
  if (on_held) field.remove_prefix(1);
  tessavon::JsonReader in(field);
  auto over = in.read_value();
  if (!over || !in.finish() || !over->is_object()) return std::string(field);
  const tessavon::SortedJson* held = on_held ? f.held(type, id) : nullptr;
  tessavon::SortedJson row = held ? *held : base_row(type, id, device, f.year);
  for (auto it = over->begin(); it != over->end(); ++it) row[it.key()] = it.value();
  return tessavon::write_json(row);
}

sync::SyncBundle bundle_of(std::string_view text, const Farm& f, std::int64_t now) {
  sync::SyncBundle b;
  b.format = std::string(sync::kSyncFormat);
  b.schema_version = db::SCHEMA_VERSION;
  b.device_id = "device-peer";
  b.exported_at = "2026-01-01T10:00:00+00:00";
  std::size_t n = 0;
  for (const auto line : split(text, '\n')) {
    if (n == kMaxEntries) break;
    const auto cols = split(line, '|');
    const auto field = [&](std::size_t i, std::string_view fallback) { return i < cols.size() ? cols[i] : fallback; };
    sync::OplogEntry e;
    e.entity_type = field(0, "massnahme");
    e.entity_id = field(1, "m-1");
    if (e.entity_id.starts_with('#')) {
      const auto held = f.ids.find(e.entity_type);
      std::size_t nth = 0;
      const std::string_view number = std::string_view(e.entity_id).substr(1);
      std::from_chars(number.data(), number.data() + number.size(), nth);
      if (held != f.ids.end() && !held->second.empty()) e.entity_id = held->second[nth % held->second.size()];
    }
    e.op = field(2, "UPSERT");
    const std::string_view device = field(3, "device-peer");
    e.device_id = device == "@self" ? f.device : std::string(device);
    e.hlc = clock_of(field(4, "now-1h"), now);
    e.payload = payload_of(field(5, "{}"), e.entity_type, e.entity_id, e.device_id, f);
    e.op_id = cols.size() > 6 ? std::string(cols[6]) : "op-fuzz-" + std::to_string(n);
    e.created_at = "2026-01-01 10:00:00";
    b.entries.push_back(std::move(e));
    ++n;
  }
  return b;
}

bool canonical(std::string_view text) {
  auto h = db::parse_hlc(text);
  return h && text.size() == 21 && db::format_hlc(*h) == text;
}

void check_clocks(db::Connection& conn, std::int64_t now) {
  auto last = db::get_sync_meta(conn, "last_hlc");
  if (!last) finding("last_hlc: " + last.error());
  if (*last) {
    if (!canonical(**last)) finding("last_hlc not in fixed width: " + **last);
    if (db::parse_hlc(**last)->millis - now > db::kHlcMaxLeadMillis) finding("last_hlc beyond the lead: " + **last);
  }
  auto r = conn.query_each("SELECT hlc FROM oplog", {}, [&](const db::Row& row) -> Result<void> {
    const std::string hlc(row.text_view(0));
    if (!canonical(hlc)) finding("log clock not in fixed width: " + hlc);
    if (db::parse_hlc(hlc)->millis - now > db::kHlcMaxLeadMillis) finding("log clock beyond the lead: " + hlc);
    return {};
  });
  if (!r) finding("oplog: " + r.error());
}

// Every row the farm held is still on its field and year, with its own
// bookkeeping, and live when it was.
void check_held_rows(db::Connection& conn, const Farm& f) {
  for (const auto table : kTables) {
    auto r = conn.query_each("SELECT * FROM " + std::string(table) + " ORDER BY id", {},
                             [&](const db::Row& row) -> Result<void> {
                               const auto now = db::row_to_json(row);
                               const auto* before = f.held(table, now["id"].get<std::string>());
                               if (!before) return {};
                               const std::string was = fixed_part(table, *before);
                               const std::string is = fixed_part(table, now);
                               if (was != is) {
                                 finding(std::string(table) + "/" + now["id"].get<std::string>() +
                                         " changed by another device: " + was + " -> " + is);
                               }
                               return {};
                             });
    if (!r) finding("rows: " + r.error());
  }
}

void check_reads(tessavon::Context& ctx, int year) {
  for (const auto& read : testing::record_book_reads(kDemoSchlag, year)) {
    const auto* entry = app::command_table().find(read.command);
    if (!entry) finding("no command " + read.command);
    tessavon::CommandCall call;
    call.name = read.command;
    call.args = read.args;
    auto answer = entry->run(ctx, call);
    if (answer) continue;
    // Refusals of content that a user can act on are answers too; the
    // exports build their text before the (cancelled) save dialog.
    const std::string& e = answer.error();
    if (e == "Export abgebrochen." || e.starts_with("PSM-Export unvollständig")) continue;
    finding(read.command + ": " + e);
  }
}

}  // namespace

// The template is migrated before the first input, so that its cost does
// not count as a slow input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)farm();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Farm& f = farm();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::int64_t now = tessavon::now_unix_millis();
  const sync::SyncBundle sent = bundle_of(text, f, now);
  // As a file from another installation arrives: written, then read back by
  // the strict reader; what it refuses never reaches the merge.
  auto received = sync::read_sync_bundle(sync::write_sync_bundle(sent, sync::JsonLayout::compact));
  if (!received) return 0;

  db::DbState state(f.dir / "unused.db", f.copy());
  sync::LanPairingState lan;
  FuzzApp app(f.dir);
  tessavon::Context ctx{app, state, lan};
  bool wrote = false;
  for (int round = 0; round < 2; ++round) {
    // The second round finds every entry known and settles the entities
    // again over the stored log.
    auto report =
        db::with_connection(state, [&](db::Connection& conn) { return sync::merge_sync_bundle(conn, *received); });
    wrote = wrote || (report && report->applied_upserts + report->applied_deletes > 0);
  }
  {
    auto guard = db::lock_connection(state);
    if (!guard) finding("lock: " + guard.error());
    check_clocks(guard->connection(), tessavon::now_unix_millis());
    check_held_rows(guard->connection(), f);
    if (outside_rows(guard->connection(), f.year - 1) != f.outside) {
      finding("a row of the closed year or of another farm changed:\n" + f.outside + "->\n" +
              outside_rows(guard->connection(), f.year - 1));
    }
  }
  // The reads are the costly part; a merge that wrote no row leaves them
  // as they answer on the demo farm.
  if (wrote) check_reads(ctx, f.year);
  return 0;
}
