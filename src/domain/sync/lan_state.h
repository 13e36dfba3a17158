// The LAN pairing state shared by the pairing commands and the sync server:
// the current pairing (code, expiry, running server) under its own lock.
// Empty until a pairing starts. A fault while the lock is held marks it
// poisoned ("pairing state poisoned").
#pragma once

#include <memory>
#include <mutex>

namespace tessavon::sync {

struct LanPairingSession;  // the running pairing; defined with the LAN server

struct LanPairingState {
  std::mutex mutex;
  std::shared_ptr<LanPairingSession> session;  // guarded by mutex
  bool poisoned = false;                       // guarded by mutex
};

}  // namespace tessavon::sync
