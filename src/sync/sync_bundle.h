// Assembling the sync bundle this installation hands to another one: its
// device id, schema version, whole operation log (own and received entries,
// in clock order) and, when asked for, every row of the seven tables of the
// master-data snapshot.
//
// Contract: runs on a connection the caller holds under the lock, so the
// bundle is a consistent picture of that moment. Nothing is written except
// the device id on its first use. Errors are the database's messages (or
// the table-name text).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "database/sqlite.h"
#include "sync/wire.h"

namespace tessavon::sync {

// The seven lists of the snapshot, every farm's rows, soft-deleted included.
Result<Stammdaten> dump_stammdaten(db::Connection& conn);

// `exported_at` is the instant the bundle is stamped with (the caller's
// "now", so that a file name can carry the same time).
Result<SyncBundle> build_sync_bundle(db::Connection& conn, bool include_stammdaten,
                                     std::chrono::sys_time<std::chrono::nanoseconds> exported_at);
Result<SyncBundle> build_sync_bundle(db::Connection& conn, bool include_stammdaten);

// Which of the log's entries a bundle for a peer carries: what the peer
// lacks, read per device by the log's device-and-clock index rather than
// the whole log filtered.
struct LogSelection {
  // Per device id, the newest clock value the peer holds of it: only that
  // device's entries after it (compared as text, as the log orders them).
  // A device not named: all of its entries.
  std::vector<DeviceClock> holds;
  // Only this device's entries; none: every device's.
  std::optional<std::string> only_device;
  // With `only_device`: its entries from this clock value on travel as
  // well, whatever `holds` says (ones the peer could not take before).
  // Where `holds` names no clock of the device, all of them travel anyway.
  std::optional<std::string> again_from;
};

// The bundle with only the selected entries, in the same order as the
// whole log's (clock order; entries with equal clocks in the order they
// were stored).
Result<SyncBundle> build_sync_bundle(db::Connection& conn, bool include_stammdaten, const LogSelection& selection);

// The bundle written into `out` as it is read: each log entry and each
// snapshot row goes into the text as soon as it is read, and nothing of the
// bundle is held beside it. The same bytes as `write_sync_bundle` of
// `build_sync_bundle` at the same instant, and the same failures. `between`
// runs after every entry and row, where the caller may take out what has
// been written so far (the writer only appends).
Status write_sync_bundle_from_db(db::Connection& conn, JsonWriter& out, bool include_stammdaten,
                                 std::chrono::sys_time<std::chrono::nanoseconds> exported_at,
                                 const std::function<void()>& between);

// The bundle of one device's selected entries (`selection.only_device`
// must name it) and no snapshot, written into `out` as its entries are
// read: the same bytes as `write_sync_bundle` of `build_sync_bundle` with
// that selection at the same instant, and nothing of it held beside them.
// `between` runs after every entry, as above.
Status write_device_bundle_from_db(db::Connection& conn, JsonWriter& out, const LogSelection& selection,
                                   std::chrono::sys_time<std::chrono::nanoseconds> exported_at,
                                   const std::function<void()>& between);

// Per device id, the newest clock value of the entries this installation
// holds of it, in device-id order, found by the log's device-and-clock
// index without reading the log. Error: the database's message.
Result<std::vector<DeviceClock>> load_device_clocks(db::Connection& conn);

}  // namespace tessavon::sync
