// The one connection to the database file and its access wrappers.
//
// `DbState` holds the database path and a slot with the single open
// connection under one mutex; every database access of every thread goes
// through `lock_connection` and so is serialised. A programming fault (an
// exception) that unwinds while the lock is held poisons the slot for the
// rest of the process, as a half-finished write may have left it in an
// unknown state; every later lock then fails with "database lock poisoned".
//
// Repository functions never lock: they receive the `Connection&` from one of
// the wrappers below and must not keep it beyond the call.
//
// Wrappers:
// - `with_connection(state, work)`: the logged form. `work` takes
//   (Connection&), or (Connection&, const std::string& farm_id) when it needs
//   the active farm; `with_connection_year(state, jahr, work)` also passes the
//   year resolved by `resolve_jahr`. A lock failure is logged with kind
//   "database", a failure of the farm lookup or of the work with kind
//   "command", while the lock is still held; then the text is returned.
// - `with_connection_unlogged(state, work)`: work takes (Connection&, farm
//   id); any lock failure becomes "database lock poisoned"; nothing is logged.
//
// - `reopen_around(state, swap)`: the one place that empties the slot. It
//   closes the connection, lets `swap` replace the file and reopens it in
//   one hold of the lock, so every other user waits until the new
//   connection is in place (or the slot is left empty after a failed
//   reopen, to be reopened by the next lock). Nothing is logged. The
//   restore of a backup (sync/backup/backup.h) is its one user.
//
// Lock order: the database lock before the error log's lock.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "core/error_log.h"
#include "core/result.h"
#include "database/open.h"
#include "database/settings.h"
#include "database/sqlite.h"

namespace tessavon::db {

inline constexpr std::string_view kLockPoisoned = "database lock poisoned";

class DbState;
class ConnectionGuard;
Result<ConnectionGuard> lock_connection(DbState& state);
bool has_connection(DbState& state);
using FileSwap = std::function<Status(const std::filesystem::path& database)>;
Status reopen_around(DbState& state, const FileSwap& swap);

class DbState {
 public:
  DbState(std::filesystem::path path, Connection connection) : path_(std::move(path)), slot_(std::move(connection)) {}
  DbState(const DbState&) = delete;
  DbState& operator=(const DbState&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  friend class ConnectionGuard;
  friend Result<ConnectionGuard> lock_connection(DbState& state);
  friend bool has_connection(DbState& state);
  friend Status reopen_around(DbState& state, const FileSwap& swap);

  const std::filesystem::path path_;
  std::mutex mutex_;
  std::optional<Connection> slot_;
  bool poisoned_ = false;  // guarded by mutex_
};

// The held lock. Releases it when destroyed; poisons the state when
// destroyed by an exception unwinding past it.
class ConnectionGuard {
 public:
  ConnectionGuard(ConnectionGuard&& o) noexcept
      : state_(o.state_), lock_(std::move(o.lock_)), exceptions_at_entry_(o.exceptions_at_entry_) {
    o.state_ = nullptr;
  }
  ConnectionGuard& operator=(ConnectionGuard&&) = delete;
  ~ConnectionGuard();

  Connection& connection() { return *state_->slot_; }
  // The slot itself, for the restore, which closes and reopens it.
  std::optional<Connection>& slot() { return state_->slot_; }
  const std::filesystem::path& path() const { return state_->path_; }

 private:
  friend Result<ConnectionGuard> lock_connection(DbState& state);
  friend Status reopen_around(DbState& state, const FileSwap& swap);
  ConnectionGuard(DbState& state, std::unique_lock<std::mutex> lock)
      : state_(&state), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

  DbState* state_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
};

// Takes the lock and makes sure the slot holds an open connection, reopening
// the file when it is empty. Errors: "database lock poisoned", or the open
// error's text (the slot then stays empty).
Result<ConnectionGuard> lock_connection(DbState& state);

// True when the lock is healthy and the slot holds a connection.
bool has_connection(DbState& state);

// Under one hold of the lock: closes the connection (the slot may already
// be empty; it is not opened first), runs `swap` on the database path, then
// opens the file again with `open_database` whatever the swap did and fills
// the slot when that succeeds. Returns "database lock poisoned" (nothing
// else done), else the swap's error, else "Datenbank konnte nicht neu
// geöffnet werden: {}" when the reopen failed (the slot stays empty).
Status reopen_around(DbState& state, const FileSwap& swap);

inline constexpr std::string_view kNichtNeuGeoeffnet = "Datenbank konnte nicht neu geöffnet werden: ";

namespace detail {

inline void log_backend(std::string_view kind, const std::string& message) {
  (void)log_error(kBackendSource, kind, message);
}

}  // namespace detail

template <class F>
requires std::is_invocable_v<F, Connection&>
auto with_connection(DbState& state, F&& work) -> std::invoke_result_t<F, Connection&> {
  auto guard = lock_connection(state);
  if (!guard) {
    db::detail::log_backend("database", guard.error());
    return fail(std::move(guard.error()));
  }
  auto result = work(guard->connection());
  if (!result) db::detail::log_backend("command", result.error());
  return result;
}

template <class F>
requires std::is_invocable_v<F, Connection&, const std::string&>
auto with_connection(DbState& state, F&& work) -> std::invoke_result_t<F, Connection&, const std::string&> {
  auto guard = lock_connection(state);
  if (!guard) {
    db::detail::log_backend("database", guard.error());
    return fail(std::move(guard.error()));
  }
  auto farm = load_active_betrieb_id(guard->connection());
  if (!farm) {
    db::detail::log_backend("command", farm.error());
    return fail(std::move(farm.error()));
  }
  auto result = work(guard->connection(), *farm);
  if (!result) db::detail::log_backend("command", result.error());
  return result;
}

template <class F>
requires std::is_invocable_v<F, Connection&, const std::string&, int>
auto with_connection_year(DbState& state, std::optional<int> jahr, F&& work)
    -> std::invoke_result_t<F, Connection&, const std::string&, int> {
  return with_connection(
      state, [&](Connection& conn, const std::string& farm) { return work(conn, farm, resolve_jahr(jahr)); });
}

template <class F>
requires std::is_invocable_v<F, Connection&, const std::string&>
auto with_connection_unlogged(DbState& state, F&& work) -> std::invoke_result_t<F, Connection&, const std::string&> {
  auto guard = lock_connection(state);
  if (!guard) return fail(std::string(kLockPoisoned));
  auto farm = load_active_betrieb_id(guard->connection());
  if (!farm) return fail(std::move(farm.error()));
  return work(guard->connection(), *farm);
}

}  // namespace tessavon::db
