/*
 * Hands out the one connection as a guard that carries the mutex with it, so access lasts as long
 * as the guard lives. The functions here take the mutex themselves and must not be called by a
 * thread that already holds a guard, as the mutex is not recursive.
 */
#include "database/pool.h"

namespace tessavon::db {

ConnectionGuard::~ConnectionGuard() {
  // Comparing with the count at construction keeps a guard made during an unwinding already under
  // way from poisoning on normal exit. A moved-from guard has a null state_ and does nothing.
  if (state_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
    state_->poisoned_ = true;
  }
}

Result<ConnectionGuard> lock_connection(DbState& state) {
  std::unique_lock lock(state.mutex_);
  if (state.poisoned_) return fail(std::string(kLockPoisoned));
  if (!state.slot_) {
    auto opened = open_database(state.path_);
    if (!opened) return fail(std::move(opened.error()));
    state.slot_ = std::move(*opened);
  }
  return ConnectionGuard(state, std::move(lock));
}

bool has_connection(DbState& state) {
  std::lock_guard lock(state.mutex_);
  return !state.poisoned_ && state.slot_.has_value();
}

Status reopen_around(DbState& state, const FileSwap& swap) {
  std::unique_lock lock(state.mutex_);
  if (state.poisoned_) return fail(std::string(kLockPoisoned));
  // A fault inside the swap poisons the slot like any other.
  ConnectionGuard guard(state, std::move(lock));
  guard.slot().reset();
  auto swapped = swap(state.path_);
  auto reopened = open_database(state.path_);
  if (reopened) guard.slot() = std::move(*reopened);
  if (!swapped) return swapped;
  if (!reopened) return fail(std::string(kNichtNeuGeoeffnet) + reopened.error());
  return {};
}

}  // namespace tessavon::db
