// The change counter of the master data a LAN sync compares by digest (the
// farms, fields, parcels and the record-book rows no log entry covers), and
// the digest kept beside the counter it was computed at.
//
// Triggers on each of those tables and on the log move the counter in the
// same statement as the write, whichever code writes (commands, imports,
// the sync's own rows, a restore's migration, the trash); the digest is read
// from the tables again only when the counter moved since it was kept.
//
// All functions run on a connection the caller holds under the connection
// lock and take no lock themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/sqlite.h"

namespace tessavon::db {

// The table with the counter's one row, the row itself and its triggers;
// each only when missing (a trigger of that name whose text differs is
// written anew), so that it runs at every open and mends a file that lacks
// any of them. Then the kept digest is dropped.
Result<void> install_master_change_tracking(Connection& conn);

// Each trigger's name and the text the engine keeps of it.
struct MasterChangeTrigger {
  std::string name;
  std::string sql;
};
const std::vector<MasterChangeTrigger>& master_change_triggers();

// The counter; it only grows.
Result<std::int64_t> master_change_count(Connection& conn);

// The digest kept for `key` (the counter and whatever else the digest
// covers, as the caller builds it), if the kept one is for that key.
Result<std::optional<std::string>> kept_master_digest(Connection& conn, std::string_view key);
Result<void> keep_master_digest(Connection& conn, std::string_view key, std::string_view digest);

// Drops the kept digest: for a file whose rows may have been written
// without the triggers (a restored backup), or whose tables changed shape.
Result<void> forget_master_digest(Connection& conn);

// Runs `write` with the triggers off, for one bulk write whose digest
// nobody asks for now: a phone taking a whole farm over, where they would
// cost a sixth of the write. The kept digest is dropped and the triggers
// are removed in one savepoint before (inside the caller's transaction, if
// one is open, so that its rollback brings them back too), and put back
// after, whether `write` succeeded or not; a run killed in between
// leaves a file without them, which the next open mends (and the digest is
// never kept while any is missing, see `install_master_change_tracking`).
template <class F>
auto without_change_counting(Connection& conn, F&& write) -> decltype(write());

Result<void> remove_master_change_triggers(Connection& conn);

// For one write that knows exactly which rows it changes and moves the
// counter itself where one of them is covered (`move_master_change_count`),
// instead of a trigger program per row: the triggers are removed and the
// kept digest stays. Runs inside a transaction the caller holds, which
// either puts them back (`resume_master_change_counting`) before it
// commits, or rolls back, which brings them back too. True when paused;
// false when a trigger was missing or differed already (nothing changed:
// no digest is kept then, see `install_master_change_tracking`).
Result<bool> pause_master_change_counting(Connection& conn);
Result<void> resume_master_change_counting(Connection& conn);
Result<void> move_master_change_count(Connection& conn);

// Runs `write` inside the caller's open transaction with the counting
// paused, and moves the counter once after it: for a bulk write that
// changes counted rows by the thousand (an import of fields or parcels),
// where a trigger program a row costs as much as the write itself. When
// `write` fails the triggers stay off until the caller rolls its
// transaction back, which brings them back. Where one was missing already,
// `write` runs as the file stands (no digest is kept then).
template <class F>
auto counting_once(Connection& conn, F&& write) -> decltype(write());

template <class F>
auto without_change_counting(Connection& conn, F&& write) -> decltype(write()) {
  if (auto r = remove_master_change_triggers(conn); !r) return fail(std::move(r.error()));
  auto result = write();
  if (auto r = install_master_change_tracking(conn); !r) return fail(std::move(r.error()));
  return result;
}

template <class F>
auto counting_once(Connection& conn, F&& write) -> decltype(write()) {
  auto paused = pause_master_change_counting(conn);
  if (!paused) return fail(std::move(paused.error()));
  auto result = write();
  if (!result || !*paused) return result;
  if (auto r = move_master_change_count(conn); !r) return fail(std::move(r.error()));
  if (auto r = resume_master_change_counting(conn); !r) return fail(std::move(r.error()));
  return result;
}

}  // namespace tessavon::db
