/*
 * Shares one database connection under a mutex, opening it on first use and refusing it once
 * poisoned.
 */
#include "db/pool.h"

namespace tessavon::db {

ConnectionGuard::~ConnectionGuard() {
  // More exceptions in flight than at entry means this scope is being unwound. A moved-from guard
  // owns no lock and poisons nothing.
  if (state_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
    state_->poisoned_ = true;
  }
}

Result<ConnectionGuard> lock_connection(DbState& state) {
  std::unique_lock lock(state.mutex_);
  if (state.poisoned_) return fail(std::string(kLockPoisoned));
  // A failed open leaves the slot empty, so the next call tries again.
  if (!state.slot_) {
    auto opened = open_database(state.path_);
    if (!opened) return fail(opened.error().message);
    state.slot_ = std::move(*opened);
  }
  return ConnectionGuard(state, std::move(lock));
}

bool has_connection(DbState& state) {
  std::lock_guard lock(state.mutex_);
  return !state.poisoned_ && state.slot_.has_value();
}

}  // namespace tessavon::db
