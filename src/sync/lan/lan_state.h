// The LAN pairing state shared by the pairing commands and the sync server:
// the current pairing (code, expiry, running server) under its own lock.
// Empty until a pairing starts. A fault while the lock is held marks it
// poisoned ("pairing state poisoned"); take it with `lock_pairing_state`
// (sync/lan/lan.h).
//
// The state also remembers the servers it started that may still be
// running (a replaced pairing's server finishes its last turn on its own).
// Its destructor stops them and waits until each has let go of the database,
// so the state must be destroyed before the `DbState` they use.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace tessavon::sync {

struct LanPairingSession;  // the running pairing; defined with the LAN server
class LanServerControl;

struct LanPairingState {
  LanPairingState() = default;
  LanPairingState(const LanPairingState&) = delete;
  LanPairingState& operator=(const LanPairingState&) = delete;
  ~LanPairingState();

  std::mutex mutex;
  std::shared_ptr<LanPairingSession> session;              // guarded by mutex
  std::vector<std::shared_ptr<LanServerControl>> servers;  // guarded by mutex
  bool poisoned = false;                                   // guarded by mutex
};

}  // namespace tessavon::sync
