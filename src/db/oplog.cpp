/*
 * Appends change entries to the oplog table, each stamped with this device's id and a clock value
 * made of milliseconds and a counter. record_row_upsert reads a row back as JSON and hands it to
 * record_oplog_op, which can also be called directly, for instance for a delete. That function
 * takes the device id and the last clock value from sync_meta, computes the next value, stores it
 * and then inserts the entry. Both stored values are shared state, so entries made through here on
 * one database carry strictly rising clock values.
 */
#include "db/oplog.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/clock.h"
#include "core/ids.h"
#include "core/text.h"
#include "lib/fault.h"

namespace tessavon::db {

namespace {

// Insert or overwrite in one statement, so a caller need not know whether the key exists.
constexpr std::string_view kUpsertMeta =
    "INSERT INTO sync_meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// Succeeds only if the whole text is one number that fits T; trailing characters and overflow are
// refused. std::from_chars takes no leading plus, so one is skipped by hand first.
template <class T>
bool parse_whole(std::string_view text, T& out) {
  if (text.empty()) return false;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if constexpr (std::is_unsigned_v<T>) {
    if (*begin == '+') ++begin;
  } else {
    // "+5" loses its plus, but "+-5" keeps it and is then refused by from_chars; with the plus
    // skipped it would be read as -5.
    if (*begin == '+' && begin + 1 < end && begin[1] != '-') ++begin;
  }
  // Reached by a lone "+" for an unsigned type.
  if (begin == end) return false;
  auto [ptr, ec] = std::from_chars(begin, end, out);
  return ec == std::errc() && ptr == end;
}

}  // namespace

// Zero padding makes text order equal clock order while both parts fit their width: millis
// 1700000000000 with counter 3 gives "001700000000000:00003".
std::string format_hlc(const Hlc& hlc) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%015lld:%05u", static_cast<long long>(hlc.millis), hlc.counter);
  return buf;
}

// Splits at the first colon, so "5:1:2" fails because "1:2" is no whole number. The padding is not
// required and the counter is not held against kHlcCounterLimit here; next_hlc does that when it
// counts on.
Result<Hlc> parse_hlc(std::string_view text) {
  const auto colon = text.find(':');
  Hlc hlc;
  if (colon == std::string_view::npos || !parse_whole(text.substr(0, colon), hlc.millis) ||
      !parse_whole(text.substr(colon + 1), hlc.counter)) {
    return fail("Ungültiger HLC-Zeitstempel: " + std::string(text));
  }
  return hlc;
}

// Returns a value above `last` even when the system clock stands still or runs backwards. With
// last {1000, 4}, a now of 1001 gives {1001, 0}, while 1000 or 990 gives {1000, 5}.
Result<Hlc> next_hlc(const std::optional<Hlc>& last, std::int64_t now_millis) {
  if (!last || last->millis < now_millis) return Hlc{now_millis, 0};
  // Widened before adding, so the largest 32-bit counter cannot wrap to 0 and slip under the
  // limit.
  const std::uint64_t counter = static_cast<std::uint64_t>(last->counter) + 1;
  if (counter >= kHlcCounterLimit) return fail("HLC-Zähler übergelaufen — Systemuhr prüfen.");
  return Hlc{last->millis, static_cast<std::uint32_t>(counter)};
}

// A missing key is an empty optional, not an error.
DbResult<std::optional<std::string>> get_sync_meta(Connection& conn, std::string_view key) {
  return conn.query_optional<std::string>("SELECT value FROM sync_meta WHERE key = ?1", {key});
}

DbResult<void> set_sync_meta(Connection& conn, std::string_view key, std::string_view value) {
  auto r = conn.execute_cached(kUpsertMeta, {key, value});
  if (!r) return std::unexpected(r.error());
  return {};
}

// The first call on a database creates the id and stores it; later calls return the stored one, so
// it stays the same across runs.
DbResult<std::string> load_device_id(Connection& conn) {
  auto stored = get_sync_meta(conn, "device_id");
  if (!stored) return std::unexpected(stored.error());
  if (*stored) return **stored;
  std::string id = "device-" + uuid_v4();
  if (auto r = set_sync_meta(conn, "device_id", id); !r) return std::unexpected(r.error());
  return id;
}

std::optional<OplogEntity> oplog_entity_from_table(std::string_view table) {
  // Searches through entity_table so that the names are spelled in one place. A new entity must be
  // added to this list too, or its table name is reported as unknown.
  for (const OplogEntity e :
       {OplogEntity::schlag_jahr, OplogEntity::massnahme, OplogEntity::duengebedarf, OplogEntity::bodenprobe}) {
    if (entity_table(e) == table) return e;
  }
  return std::nullopt;
}

std::string_view entity_table(OplogEntity entity) {
  switch (entity) {
    case OplogEntity::schlag_jahr: return "schlag_jahr";
    case OplogEntity::massnahme: return "massnahme";
    case OplogEntity::duengebedarf: return "duengebedarf";
    case OplogEntity::bodenprobe: return "bodenprobe";
  }
  return "";
}

// Opens no transaction itself. The caller needs one around the data change and this call if the
// row, the clock and the entry are to be saved together or not at all.
Result<void> record_oplog_op(Connection& conn, OplogEntity entity, std::string_view entity_id, bool is_delete,
                             const std::optional<SortedJson>& payload) {
  auto device = load_device_id(conn);
  if (!device) return fail(device.error().message);
  auto stored = get_sync_meta(conn, "last_hlc");
  if (!stored) return fail(stored.error().message);
  std::optional<Hlc> last;
  if (*stored) {
    // An unreadable stored clock stops the entry; starting afresh could give values below those
    // already logged.
    auto parsed = parse_hlc(**stored);
    if (!parsed) return fail(parsed.error());
    last = *parsed;
  }
  auto next = next_hlc(last, now_unix_millis());
  if (!next) return fail(next.error());
  const std::string clock = format_hlc(*next);
  if (auto r = set_sync_meta(conn, "last_hlc", clock); !r) return fail(r.error().message);

  const std::string op_id = new_entity_id("op");
  // Stays empty without a payload, which is distinct from a payload holding JSON null.
  std::optional<std::string> payload_text;
  if (payload) payload_text = write_json(*payload);
  auto r = conn.execute_cached(
      "INSERT INTO oplog (op_id, entity_type, entity_id, op, payload, device_id, hlc) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      {op_id, entity_table(entity), entity_id, is_delete ? "DELETE" : "UPSERT", payload_text, *device, clock});
  if (!r) return fail(r.error().message);
  return {};
}

// Builds an object keyed by column name, so of two result columns with the same name the later one
// wins.
SortedJson row_to_json(const Row& row) {
  SortedJson obj = SortedJson::object();
  for (int i = 0; i < row.column_count(); ++i) {
    const Value v = row.value(i);
    SortedJson& slot = obj[row.column_name(i)];
    if (const auto* n = std::get_if<std::int64_t>(&v)) {
      slot = *n;
    } else if (const auto* d = std::get_if<double>(&v)) {
      // JSON has no infinity or NaN.
      slot = std::isfinite(*d) ? SortedJson(*d) : SortedJson(nullptr);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      slot = utf8_lossy(*s);
    } else {
      slot = nullptr;
    }
  }
  return obj;
}

namespace {

// Whole statements per entity, because SQL cannot bind a table name as a parameter. A value
// outside the enum raises a fault here, whereas entity_table returns an empty name.
std::string_view row_statement(OplogEntity entity) {
  switch (entity) {
    case OplogEntity::schlag_jahr: return "SELECT * FROM schlag_jahr WHERE id = ?1";
    case OplogEntity::massnahme: return "SELECT * FROM massnahme WHERE id = ?1";
    case OplogEntity::duengebedarf: return "SELECT * FROM duengebedarf WHERE id = ?1";
    case OplogEntity::bodenprobe: return "SELECT * FROM bodenprobe WHERE id = ?1";
  }
  raise_fault("operation log: entity outside the closed set");
}

}  // namespace

// Call it after the row has been written: the payload is the row as the connection sees it now,
// with all its columns.
Result<void> record_row_upsert(Connection& conn, OplogEntity entity, std::string_view entity_id) {
  const std::string_view sql = row_statement(entity);
  auto payload = conn.query_row(sql, {entity_id}, [](const Row& row) -> DbResult<SortedJson> { return row_to_json(row); });
  if (!payload) return fail(payload.error().message);
  return record_oplog_op(conn, entity, entity_id, false, *payload);
}

}  // namespace tessavon::db
