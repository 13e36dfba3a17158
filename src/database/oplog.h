// The operation log: every change of the field record book is appended to
// `oplog` so that two installations can exchange and merge their changes.
//
// The writers of the record book call `record_row_upsert` / `record_oplog_op`
// inside their own transaction, after their row write and before their
// commit, so a change and its log entry are stored together or not at all.
// The hybrid logical clock lives only in `sync_meta.last_hlc`; there is no
// in-memory copy and no lock of its own (callers hold the connection lock).
//
// Clock text: milliseconds since the epoch in at least 15 digits, a colon,
// and the counter in 5 digits ("001733011200000:00000"), so that plain text
// order is clock order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "database/sqlite.h"

namespace tessavon::db {

struct Hlc {
  std::int64_t millis = 0;
  std::uint32_t counter = 0;
};

inline constexpr std::uint32_t kHlcCounterLimit = 100000;

// How far ahead of this installation's clock (the later of the wall clock
// and the clock stored here) a received clock value may lie: a week, so
// that installations whose clocks were set wrong by days together (one
// wrong time server on the farm's network) and put right again still merge
// what they recorded meanwhile, while one set years ahead cannot order every
// later change of the others behind its own.
inline constexpr std::int64_t kHlcMaxLeadMillis = 7LL * 24 * 60 * 60 * 1000;

std::string format_hlc(const Hlc& hlc);

// Splits at the first ':'; signed 64-bit millis, unsigned 32-bit counter.
// Any other text: "Ungültiger HLC-Zeitstempel: {text}".
Result<Hlc> parse_hlc(std::string_view text);

// A clock value another installation sent: `parse_hlc`, and no negative
// milliseconds and no counter above 99999, which no clock of this program
// issues and which have no fixed-width text form; those fail with the same
// text. Received values are stored and compared only as `format_hlc` of
// this value, so that a short text such as "9:0" sorts where its value
// belongs.
Result<Hlc> parse_received_hlc(std::string_view text);

// Whether `hlc` lies more than `kHlcMaxLeadMillis` ahead of `now_millis`.
bool hlc_too_far_ahead(const Hlc& hlc, std::int64_t now_millis);

// Clock order: milliseconds, then counter.
bool hlc_less(const Hlc& a, const Hlc& b);

// The next clock value after `last` at wall-clock `now_millis`: the wall
// clock when it is ahead of `last`, else `last` with its counter raised by
// one, and at the counter's end (99999) the next millisecond with counter
// 0, as hybrid logical clocks go on: no change is ever refused for the
// counter.
//
// The clock never goes back, not even when it lies far ahead of the wall
// clock (a clock that was set wrong and put right again): every entry's
// stamp stays what it was recorded with, on every installation that holds
// it, so that two installations that hold the same entries order them the
// same way, and every change made after an entry, here or on a peer that
// held it, is stamped after it and wins over it. How far ahead a received
// entry may lie at all is bounded on receipt (`clock_reference_millis`).
Result<Hlc> next_hlc(const std::optional<Hlc>& last, std::int64_t now_millis);

// The clock after receiving operations whose greatest value is `remote`,
// when `local` was the last value issued or observed here (none: nothing
// yet) and the wall clock shows `now_millis`: the wall clock when it is
// strictly ahead of both, otherwise the greater side with its counter
// raised by one (with equal milliseconds, the greater counter plus one),
// past the counter's end at the next millisecond with counter 0.
Result<Hlc> observe_hlc(const std::optional<Hlc>& local, const Hlc& remote, std::int64_t now_millis);

// The time a received clock value is measured against when the merge asks
// whether it lies too far ahead (`hlc_too_far_ahead`): the later of the wall
// clock and the clock stored here. An installation whose own clock already
// went that far (both clocks were ahead together) takes its peer's entries
// of that time; one whose clock never did refuses them until the wall
// clock catches up. Errors: the stored value's parse text, the database's.
Result<std::int64_t> clock_reference_millis(Connection& conn, std::int64_t now_millis);

// Parses `remote` (the greatest clock text among newly received entries),
// advances the stored clock past it and stores the result. Errors: the parse text of the received or the stored
// value, the database's message; nothing is written then.
Result<void> observe_remote_hlc(Connection& conn, std::string_view remote);

// Written by a restore into the restored database: the newest clock of
// this installation's own entries in the restored log (absent when it holds
// none), and the clock this installation had reached when it restored.
inline constexpr std::string_view kRestoredLogNewestKey = "restored_log_newest";
inline constexpr std::string_view kRestoredAtKey = "restored_at";

Result<std::optional<std::string>> get_sync_meta(Connection& conn, std::string_view key);
Result<void> set_sync_meta(Connection& conn, std::string_view key, std::string_view value);

// This installation's device id ("device-" + UUID v4), created on first need.
Result<std::string> load_device_id(Connection& conn);

// The entity tables whose changes are logged: a closed set. Each has its
// own constant row statement; no statement text is ever built from a name.
enum class OplogEntity { schlag_jahr, massnahme, duengebedarf, bodenprobe };
std::string_view entity_table(OplogEntity entity);

// The entity of a table name as stored in `oplog.entity_type` (exact,
// case-sensitive); none for any other text, which callers must refuse.
std::optional<OplogEntity> oplog_entity_from_table(std::string_view table);

// Advances the clock and appends one operation (UPSERT with the payload as
// compact JSON, or DELETE with NULL payload). Errors are the engine's or the
// clock's messages.
Result<void> record_oplog_op(Connection& conn, OplogEntity entity, std::string_view entity_id, bool is_delete,
                             const std::optional<SortedJson>& payload);

// Appends the operations of one write of many rows, in the transaction the
// caller holds, leaving the entries and the stored clock that one
// `record_oplog_op` per entry would have left: the device id and the clock
// are read once, every entry still takes the next clock value at its own
// wall-clock time, and the clock is stored once, by `finish`, before the
// caller commits. A missing device id is created at the first entry, as
// the single recorder does.
//
// A caller that rolls part of its writes back to a savepoint sets the
// recorder back to the `mark` it took when it set that savepoint: the
// rollback took the entries (and a device id created meanwhile) with it,
// so the clock goes on from where it stood then. A stored clock that does
// not parse fails every entry with the parse text, as it fails every
// single entry.
class OplogRecorder {
 public:
  struct Mark {
    std::optional<std::string> device_id;
    std::optional<Hlc> last;
    bool advanced = false;  // an entry was recorded: `finish` stores `last`
  };

  // Reads the stored clock. Errors: the database's message.
  static Result<OplogRecorder> begin(Connection& conn);

  Connection& connection() const { return *conn_; }

  // One operation with its payload as compact JSON text (none: NULL). On
  // failure nothing of this entry is recorded or counted.
  Result<void> record(OplogEntity entity, std::string_view entity_id, bool is_delete,
                      std::optional<std::string_view> payload);

  Mark mark() const { return state_; }
  void restore(Mark mark) { state_ = std::move(mark); }

  // Stores the clock of the last entry that stayed; nothing when none did.
  Result<void> finish();

 private:
  explicit OplogRecorder(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
  Mark state_;
  std::optional<std::string> clock_error_;
};

// Reads the row of `entity` with `entity_id` as the payload (one member per
// column, keys in byte order) and records it as an UPSERT. No row: the
// no-rows error, nothing recorded.
Result<void> record_row_upsert(Connection& conn, OplogEntity entity, std::string_view entity_id);
// The same as one entry of a write of many rows (`OplogRecorder`).
Result<void> record_row_upsert(OplogRecorder& recorder, OplogEntity entity, std::string_view entity_id);

// The row as one compact JSON object, keys in byte order of the column
// names: the same text as `write_json(row_to_json(row))`, written straight
// from the columns onto the end of `out`.
void append_row_json(std::string& out, const Row& row);

// The row of a table as a JSON object: INTEGER as integer, REAL as number
// (non-finite as null), TEXT as string (invalid UTF-8 replaced), NULL and
// BLOB as null. Shared with the sync bundle, which writes rows the same way.
SortedJson row_to_json(const Row& row);
// The same with the statement's column names read once by the caller, for
// readers of many rows.
SortedJson row_to_json(const Row& row, std::span<const std::string> column_names);
std::vector<std::string> column_names(const Row& row);

}  // namespace tessavon::db
