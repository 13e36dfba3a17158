/*
 * Gathers a farm, its fields and the closed flag of one year into a `MobileHome`, writes that as
 * JSON, and polls for a database connection.
 */
#include "sync/mobile_home.h"

#include <thread>

#include "recordbook/erntejahr.h"

namespace tessavon::sync {

void write_record(JsonStream& w, const MobileHome& home) {
  w.begin_object().key("betrieb");
  write_record(w, home.betrieb);
  w.key("schlaege");
  write_record_array(w, home.schlaege);
  w.field("erntejahrGeschlossen", home.erntejahr_geschlossen);
  w.end_object();
}

// The test comes before the limit check, so there is one more test than sleeps: with `max_sleeps`
// 2 it tests, sleeps, tests, sleeps and tests a last time. With 0 it tests once.
bool wait_for_connection(db::DbState& state, const std::function<void()>& sleep_once, int max_sleeps) {
  for (int slept = 0;; ++slept) {
    if (db::has_connection(state)) return true;
    if (slept >= max_sleeps) return false;
    sleep_once();
  }
}

bool wait_for_connection(db::DbState& state) {
  return wait_for_connection(
      state, [] { std::this_thread::sleep_for(kConnectionWaitStep); }, kConnectionWaitSteps);
}

// The first read that fails ends the load, so no partly filled result is returned.
Result<MobileHome> load_mobile_home(db::Connection& conn, const std::string& betrieb_id, int jahr) {
  auto betrieb = registry::load_betrieb(conn, betrieb_id);
  if (!betrieb) return fail(std::move(betrieb.error()));
  auto schlaege = recordbook::db_list_schlaege(conn, betrieb_id, jahr);
  if (!schlaege) return fail(std::move(schlaege.error()));
  auto closed = recordbook::is_erntejahr_geschlossen(conn, betrieb_id, jahr);
  if (!closed) return fail(std::move(closed.error()));
  return MobileHome{std::move(*betrieb), std::move(*schlaege), *closed};
}

}  // namespace tessavon::sync
