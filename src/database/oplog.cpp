/*
 * Logs changes of the record-book tables as entries stamped with a hybrid logical clock, and turns
 * rows into the JSON that those entries carry. A recorder reads the stored clock and lifts it to
 * the newest entry in the log; each entry takes the next value, and finishing stores the last one
 * in sync_meta. Clocks received from elsewhere advance the same stored value. Nothing here opens a
 * transaction, so a row, its entry and the clock are stored together only inside one that the
 * caller holds.
 */
#include "database/oplog.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/clock.h"
#include "core/fault.h"
#include "core/ids.h"
#include "core/json_stream.h"
#include "core/text.h"

namespace tessavon::db {

namespace {

constexpr std::string_view kUpsertMeta =
    "INSERT INTO sync_meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// Accepts the text only when all of it is one number in range: "12x" stops before the end and an
// overflow sets the error code. std::from_chars knows no leading plus, so it is skipped here, but
// "+-5" keeps its plus and fails instead of passing as -5.
template <class T>
bool parse_whole(std::string_view text, T& out) {
  if (text.empty()) return false;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if constexpr (std::is_unsigned_v<T>) {
    if (*begin == '+') ++begin;
  } else {
    if (*begin == '+' && begin + 1 < end && begin[1] != '-') ++begin;
  }
  if (begin == end) return false;
  auto [ptr, ec] = std::from_chars(begin, end, out);
  return ec == std::errc() && ptr == end;
}

// The digits of `value`, with zeros before them up to `width`, at `out`;
// returns the end.
template <class T>
char* put_padded(char* out, T value, std::size_t width) {
  // Room for the longest 64-bit value, 20 characters with its sign.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto n = static_cast<std::size_t>(end - digits);
  // The width is a minimum: 7 at width 5 becomes "00007", while a longer number is written in full
  // and not cut.
  if (n < width) out = std::fill_n(out, width - n, '0');
  return std::copy(digits, end, out);
}

}  // namespace

// "%015lld:%05u", without the format parser: a merge writes one for every
// entry it stores.
std::string format_hlc(const Hlc& hlc) {
  char buf[64];
  // Negative values need the zeros between the sign and the digits; put_padded would set them
  // before the minus.
  if (hlc.millis < 0) {
    std::snprintf(buf, sizeof buf, "%015lld:%05u", static_cast<long long>(hlc.millis), hlc.counter);
    return buf;
  }
  char* end = put_padded(buf, hlc.millis, 15);
  *end++ = ':';
  // For millis 42 and counter 7 the text is now "000000000000042:00007".
  end = put_padded(end, hlc.counter, 5);
  return std::string(buf, end);
}

// The fixed width is not required: "9:0" gives millis 9 and counter 0. A second colon stays in the
// counter part and makes it fail, as does an empty part on either side.
Result<Hlc> parse_hlc(std::string_view text) {
  const auto colon = text.find(':');
  Hlc hlc;
  if (colon == std::string_view::npos || !parse_whole(text.substr(0, colon), hlc.millis) ||
      !parse_whole(text.substr(colon + 1), hlc.counter)) {
    return fail("Ungültiger HLC-Zeitstempel: " + std::string(text));
  }
  return hlc;
}

Result<Hlc> parse_received_hlc(std::string_view text) {
  auto hlc = parse_hlc(text);
  if (!hlc) return hlc;
  // A sixth counter digit would break text order: ":100000" sorts before ":99999", although it is
  // the later value.
  if (hlc->millis < 0 || hlc->counter >= kHlcCounterLimit) {
    return fail("Ungültiger HLC-Zeitstempel: " + std::string(text));
  }
  return hlc;
}

// A lead of exactly seven days, 604800000 ms, is still within the limit.
bool hlc_too_far_ahead(const Hlc& hlc, std::int64_t now_millis) {
  // Compared as a difference, which cannot overflow for a wall clock after 1970.
  return hlc.millis > now_millis && hlc.millis - now_millis > kHlcMaxLeadMillis;
}

bool hlc_less(const Hlc& a, const Hlc& b) { return a.millis != b.millis ? a.millis < b.millis : a.counter < b.counter; }

namespace {

// The value after `hlc` on the same clock: the counter raised by one, or at
// its end the next millisecond with counter 0, as hybrid logical clocks go
// on, so that no change is ever refused for the counter.
Hlc step(Hlc hlc) {
  // Widened to 64 bits because parse_hlc lets the counter be as large as 4294967295, where adding
  // one in 32 bits would wrap to 0. Counter 99998 at millisecond 5 becomes 99999 at 5, and the
  // next call gives 0 at millisecond 6.
  if (static_cast<std::uint64_t>(hlc.counter) + 1 >= kHlcCounterLimit) return Hlc{hlc.millis + 1, 0};
  return Hlc{hlc.millis, hlc.counter + 1};
}

}  // namespace

Result<Hlc> next_hlc(const std::optional<Hlc>& last, std::int64_t now_millis) {
  // An equal millisecond does not count as ahead: at wall clock 1000, a last value of 900 with
  // counter 3 gives 1000 with counter 0, while 1000 with counter 3 gives 1000 with counter 4.
  if (!last || last->millis < now_millis) return Hlc{now_millis, 0};
  return step(*last);
}

Result<Hlc> observe_hlc(const std::optional<Hlc>& local, const Hlc& remote, std::int64_t now_millis) {
  const Hlc l = local.value_or(Hlc{0, 0});
  // The wall clock must be ahead of both sides; being level with one of them would allow a value
  // that is not after it.
  if (now_millis > remote.millis && now_millis > l.millis) return Hlc{now_millis, 0};
  // Takes the larger counter so that the result lies after both: local 200 with counter 4 and
  // remote 200 with counter 9 give 200 with counter 10.
  if (remote.millis == l.millis) return step(Hlc{remote.millis, std::max(remote.counter, l.counter)});
  return step(remote.millis > l.millis ? remote : l);
}

namespace {

// The clock to go on from: `stored` or the newest entry the log holds,
// whichever is later, so that no value is issued below an entry held here.
// A stored value more than the lead ahead of the wall clock counts only as
// far as the log backs it: no entry carries it, so nothing needs to be
// ordered after it, and a clock an earlier version took years ahead (its
// counter spent at the end of the fixed width) gives way.
Result<std::optional<Hlc>> past_held_entries(Connection& conn, std::optional<Hlc> stored, std::int64_t now_millis) {
  // Dropped before the log is read, so that from here on the log alone decides how far the clock
  // stands.
  if (stored && hlc_too_far_ahead(*stored, now_millis)) stored.reset();
  // MAX over an empty log still returns one row, holding NULL, hence the nested optional: the
  // outer one for the row, the inner one for its value. The largest text is the latest clock only
  // while entries are stored in the fixed-width form.
  auto newest = conn.query_optional<std::optional<std::string>>("SELECT MAX(hlc) FROM oplog", {});
  if (!newest) return fail(std::move(newest.error()));
  if (*newest && **newest) {
    // A newest text that does not pass as a received clock is passed over, and the stored value
    // stands.
    if (auto held = parse_received_hlc(***newest); held && (!stored || hlc_less(*stored, *held))) stored = *held;
  }
  return stored;
}

}  // namespace

Result<std::int64_t> clock_reference_millis(Connection& conn, std::int64_t now_millis) {
  auto stored = get_sync_meta(conn, "last_hlc");
  if (!stored) return fail(std::move(stored.error()));
  std::optional<Hlc> local;
  if (*stored) {
    auto parsed = parse_hlc(**stored);
    if (!parsed) return fail(std::move(parsed.error()));
    local = *parsed;
  }
  auto past = past_held_entries(conn, local, now_millis);
  if (!past) return fail(std::move(past.error()));
  // The result is never below the wall clock. A stored clock beyond the lead raises it only when
  // an entry in the log lies that far ahead as well.
  return *past ? std::max(now_millis, (*past)->millis) : now_millis;
}

Result<void> observe_remote_hlc(Connection& conn, std::string_view remote_text) {
  auto remote = parse_hlc(remote_text);
  if (!remote) return fail(std::move(remote.error()));
  auto stored = get_sync_meta(conn, "last_hlc");
  if (!stored) return fail(std::move(stored.error()));
  // One reading serves both the lead test and the new value, so the two cannot disagree about the
  // time.
  const std::int64_t now = now_unix_millis();
  std::optional<Hlc> local;
  if (*stored) {
    auto parsed = parse_hlc(**stored);
    if (!parsed) return fail(std::move(parsed.error()));
    local = *parsed;
  }
  auto past = past_held_entries(conn, local, now);
  if (!past) return fail(std::move(past.error()));
  local = *past;
  // If the received entries are already in the log, the local side has caught up with the remote
  // one by now. The result still goes one past them through the equal branch, or to the wall clock
  // when that is ahead.
  auto next = observe_hlc(local, *remote, now);
  if (!next) return fail(std::move(next.error()));
  if (auto r = set_sync_meta(conn, "last_hlc", format_hlc(*next)); !r) return fail(std::move(r.error()));
  return {};
}

Result<std::optional<std::string>> get_sync_meta(Connection& conn, std::string_view key) {
  return conn.query_optional<std::string>("SELECT value FROM sync_meta WHERE key = ?1", {key});
}

Result<void> set_sync_meta(Connection& conn, std::string_view key, std::string_view value) {
  auto r = conn.execute_cached(kUpsertMeta, {key, value});
  if (!r) return fail(std::move(r.error()));
  return {};
}

Result<std::string> load_device_id(Connection& conn) {
  auto stored = get_sync_meta(conn, "device_id");
  if (!stored) return fail(std::move(stored.error()));
  if (*stored) return **stored;
  // The new id is written on the caller's connection, so a rollback there discards it and the next
  // call creates another.
  std::string id = "device-" + uuid_v4();
  if (auto r = set_sync_meta(conn, "device_id", id); !r) return fail(std::move(r.error()));
  return id;
}

std::optional<OplogEntity> oplog_entity_from_table(std::string_view table) {
  // Compares against entity_table, so the names are spelled there only. A new entity must be added
  // to this list as well as to the switches in entity_table and row_statement.
  for (const OplogEntity e :
       {OplogEntity::schlag_jahr, OplogEntity::massnahme, OplogEntity::duengebedarf, OplogEntity::bodenprobe}) {
    if (entity_table(e) == table) return e;
  }
  return std::nullopt;
}

// These names are stored in the log's entity_type column; changing one would leave entries already
// written unrecognised by oplog_entity_from_table.
std::string_view entity_table(OplogEntity entity) {
  switch (entity) {
    case OplogEntity::schlag_jahr: return "schlag_jahr";
    case OplogEntity::massnahme: return "massnahme";
    case OplogEntity::duengebedarf: return "duengebedarf";
    case OplogEntity::bodenprobe: return "bodenprobe";
  }
  return "";
}

Result<OplogRecorder> OplogRecorder::begin(Connection& conn) {
  OplogRecorder recorder(conn);
  auto stored = get_sync_meta(conn, "last_hlc");
  if (!stored) return fail(std::move(stored.error()));
  if (*stored) {
    auto parsed = parse_hlc(**stored);
    if (parsed) {
      recorder.state_.last = *parsed;
    } else {
      // Kept instead of returned, so beginning succeeds and the error appears only when an entry
      // is recorded. A write that records nothing is not stopped by it.
      recorder.clock_error_ = std::move(parsed.error());
    }
  }
  auto past = past_held_entries(conn, recorder.state_.last, now_unix_millis());
  if (!past) return fail(std::move(past.error()));
  recorder.state_.last = *past;
  return recorder;
}

Result<void> OplogRecorder::record(OplogEntity entity, std::string_view entity_id, bool is_delete,
                                   std::optional<std::string_view> payload) {
  // Comes before the clock error is reported, so a missing device id is created even for an entry
  // that then fails.
  if (!state_.device_id) {
    auto device = load_device_id(*conn_);
    if (!device) return fail(std::move(device.error()));
    state_.device_id = std::move(*device);
  }
  if (clock_error_) return fail(*clock_error_);
  auto next = next_hlc(state_.last, now_unix_millis());
  if (!next) return fail(std::move(next.error()));
  const std::string clock = format_hlc(*next);
  const std::string op_id = new_entity_id("op");
  auto r = conn_->execute_cached(
      "INSERT INTO oplog (op_id, entity_type, entity_id, op, payload, device_id, hlc) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
      "?7)",
      {op_id, entity_table(entity), entity_id, is_delete ? "DELETE" : "UPSERT", payload, *state_.device_id, clock});
  if (!r) return fail(std::move(r.error()));
  // The state moves on only after the insert has succeeded. A failed entry uses up no clock value,
  // and the next one starts from the same point.
  state_.last = *next;
  state_.advanced = true;
  return {};
}

Result<void> OplogRecorder::finish() {
  // A clock that begin merely lifted to the log's newest entry is not stored. Once an entry was
  // recorded, the last value is present, so reading it below needs no test of its own.
  if (!state_.advanced) return {};
  if (auto r = set_sync_meta(*conn_, "last_hlc", format_hlc(*state_.last)); !r) return fail(std::move(r.error()));
  return {};
}

Result<void> record_oplog_op(Connection& conn, OplogEntity entity, std::string_view entity_id, bool is_delete,
                             const std::optional<SortedJson>& payload) {
  auto recorder = OplogRecorder::begin(conn);
  if (!recorder) return fail(std::move(recorder.error()));
  // Declared outside the condition because the recorder takes only a view of the text, which must
  // outlive the call.
  std::optional<std::string> text;
  if (payload) text = write_json(*payload);
  if (auto r = recorder->record(entity, entity_id, is_delete, text); !r) return r;
  return recorder->finish();
}

std::vector<std::string> column_names(const Row& row) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(row.column_count()));
  for (int i = 0; i < row.column_count(); ++i) names.push_back(row.column_name(i));
  return names;
}

SortedJson row_to_json(const Row& row, std::span<const std::string> names) {
  SortedJson obj = SortedJson::object();
  for (int i = 0; i < row.column_count(); ++i) {
    // Names are matched to columns by position, so the list must come from the same statement and
    // hold at least as many names as the row has columns.
    SortedJson& slot = obj[names[static_cast<std::size_t>(i)]];
    switch (row.column_type(i)) {
      case SQLITE_INTEGER: slot = *row.get<std::int64_t>(i); break;
      case SQLITE_FLOAT: {
        const double d = *row.get<double>(i);
        // JSON has no form for infinity. SQLite itself turns NaN into NULL on storing, so an
        // infinite value is the case met here.
        slot = std::isfinite(d) ? SortedJson(d) : SortedJson(nullptr);
        break;
      }
      case SQLITE_TEXT: {
        const std::string_view text = row.text_view(i);
        slot = is_valid_utf8(text) ? std::string(text) : utf8_lossy(text);
        break;
      }
      default: slot = nullptr;
    }
  }
  return obj;
}

SortedJson row_to_json(const Row& row) { return row_to_json(row, column_names(row)); }

// Must give the same text as row_to_json, so a change to how a column type is written belongs in
// both.
void append_row_json(std::string& out, const Row& row) {
  const int n = row.column_count();
  // The columns in byte order of their names, as the keys of a sorted
  // object stand; a table's few columns sort in buffers on the stack.
  struct Column {
    std::string_view name;
    int index;
  };
  // Up to 48 columns sort without allocating; a 49th moves the list to the vector.
  constexpr int kOnStack = 48;
  std::array<Column, kOnStack> on_stack{};
  std::vector<Column> on_heap;
  std::span<Column> order;
  if (n <= kOnStack) {
    order = std::span<Column>(on_stack.data(), static_cast<std::size_t>(n));
  } else {
    on_heap.resize(static_cast<std::size_t>(n));
    order = on_heap;
  }
  // The index travels with the name because sorting loses the column's position: for columns id
  // and art the order becomes art with index 1, then id with index 0.
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = Column{row.column_name_view(i), i};
  std::sort(order.begin(), order.end(), [](const Column& a, const Column& b) { return a.name < b.name; });
  JsonStream w(out);
  w.begin_object();
  for (const auto& [name, i] : order) {
    w.key(name);
    switch (row.column_type(i)) {
      case SQLITE_INTEGER: w.value(row.integer_value(i)); break;
      case SQLITE_FLOAT: {
        const double d = row.real_value(i);
        if (std::isfinite(d)) {
          w.value(d);
        } else {
          w.value(nullptr);
        }
        break;
      }
      case SQLITE_TEXT: {
        const std::string_view text = row.text_view(i);
        if (is_valid_utf8(text)) {
          w.value(text);
        } else {
          w.value(utf8_lossy(text));
        }
        break;
      }
      // NULL and BLOB columns end here, so a blob's bytes do not reach the log.
      default: w.value(nullptr);
    }
  }
  w.end_object();
}

namespace {

// Selecting all columns carries a column added by a later migration into the payload without a
// change here.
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

Result<void> record_row_upsert(OplogRecorder& recorder, OplogEntity entity, std::string_view entity_id) {
  std::string payload;
  // Reads the row back from the table, so the payload holds what was really stored, defaults and
  // trigger effects included. It must therefore follow the row's write, and a missing row ends the
  // call before a clock value is taken.
  auto read = recorder.connection().query_row(row_statement(entity), {entity_id}, [&](const Row& row) -> Result<void> {
    payload.reserve(512);
    append_row_json(payload, row);
    return {};
  });
  if (!read) return fail(std::move(read.error()));
  return recorder.record(entity, entity_id, false, payload);
}

// Each call reads and stores the clock for its single entry; a write of many rows shares one
// recorder instead.
Result<void> record_row_upsert(Connection& conn, OplogEntity entity, std::string_view entity_id) {
  auto recorder = OplogRecorder::begin(conn);
  if (!recorder) return fail(std::move(recorder.error()));
  if (auto r = record_row_upsert(*recorder, entity, entity_id); !r) return r;
  return recorder->finish();
}

}  // namespace tessavon::db
