/*
 * Registers the command that resolves the year, waits for the database and loads the mobile home
 * data.
 */
#include "sync/mobile_commands.h"

namespace tessavon::sync {

Result<MobileHome> get_mobile_home_body(db::DbState& state, std::optional<std::int32_t> jahr) {
  const int year = db::resolve_jahr(jahr);
  // The result is left unused: after a timeout `with_connection` still runs and supplies any
  // error.
  wait_for_connection(state);
  return db::with_connection(
      state, [&](db::Connection& conn, const std::string& farm) { return load_mobile_home(conn, farm, year); });
}

void add_mobile_commands(CommandTable& t) {
  t.add("get_mobile_home", Kind::task, {"jahr"},
        [](Context& ctx, std::optional<std::int32_t> jahr) { return get_mobile_home_body(ctx.db, jahr); });
}

}  // namespace tessavon::sync
