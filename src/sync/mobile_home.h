// The mobile start screen's data in one read: the active farm and its fields
// with their summaries for one harvest year, and the bounded wait that lets
// a phone whose database is still being set up answer once it is ready.
//
// Contract:
// - `wait_for_connection` holds no lock while it sleeps; it takes the lock
//   only for a moment per test (`has_connection`) and never opens the file.
//   It never fails: after the last sleep the caller simply goes on, and the
//   next lock reopens the file if it can.
// - `load_mobile_home` runs on a connection the caller holds under the lock,
//   with the active farm already resolved; errors are the engine's message
//   ("Query returned no rows" when the farm row is missing).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"
#include "database/pool.h"
#include "recordbook/schlag_liste.h"
#include "register/betriebe.h"
#include "register/schlaege.h"

namespace tessavon::sync {

struct MobileHome {
  registry::Betrieb betrieb;
  std::vector<recordbook::SchlagListItem> schlaege;  // by name, case ignored
  // The year is closed for the farm (here as on the desktop, whose closed
  // years a phone takes over when it syncs): nothing of it can change.
  bool erntejahr_geschlossen = false;
};

void write_record(JsonStream& w, const MobileHome& home);

inline constexpr std::chrono::milliseconds kConnectionWaitStep{50};
inline constexpr int kConnectionWaitSteps = 2400;  // two minutes of sleeping

// Tests `has_connection`; while it answers false, calls `sleep_once` and
// tests again, at most `max_sleeps` times. Returns whether the last test
// found a connection.
bool wait_for_connection(db::DbState& state, const std::function<void()>& sleep_once, int max_sleeps);
// The same with 50 ms sleeps for at most two minutes.
bool wait_for_connection(db::DbState& state);

Result<MobileHome> load_mobile_home(db::Connection& conn, const std::string& betrieb_id, int jahr);

}  // namespace tessavon::sync
