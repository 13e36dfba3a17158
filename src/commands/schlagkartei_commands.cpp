#include "commands/schlagkartei_commands.h"

#include "db/anbauplanung.h"
#include "db/mod.h"
#include "db/pool.h"

namespace tessavon::commands {

void add_schlagkartei_commands(CommandTable& t) {
  // Unlogged: a failure is answered, not written to the error log.
  t.add("get_anbauplan", Kind::sync, {"jahr"}, [](Context& ctx, std::optional<std::int32_t> jahr) -> Result<Json> {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) -> Result<Json> {
      auto plan = db::build_anbauplan(conn, farm, db::resolve_jahr(jahr));
      if (!plan) return fail(plan.error().message);
      return db::to_json(*plan);
    });
  });
}

}  // namespace tessavon::commands
