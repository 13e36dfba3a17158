/*
 * Registers two reading commands: one field's card for a year, and the farm's crop plan. Each body
 * borrows the connection and the active farm's id from a wrapper in `db`, calls the repository and
 * encodes what comes back as JSON.
 */
#include "commands/schlagkartei_commands.h"

#include "db/anbauplanung.h"
#include "db/mod.h"
#include "db/pool.h"
#include "db/schlagkartei_card.h"

namespace tessavon::commands {
namespace {

void add_kartei_commands(CommandTable& t) {
  t.add("get_schlag_kartei", Kind::sync, {"schlagId", "jahr"},
        [](Context& ctx, std::string schlag_id, std::optional<std::int32_t> jahr) -> Result<Json> {
          auto kartei = db::with_connection_year(ctx.db, jahr, [&](db::Connection& conn, const std::string& farm,
                                                                   int year) {
            return db::db_get_schlag_kartei(conn, farm, schlag_id, year);
          });
          if (!kartei) return fail(std::move(kartei.error()));
          // Two layers: the outer result is the failure handled above, the inner optional says
          // whether a card was found. No card is a success answered with JSON null.
          return *kartei ? db::to_json(**kartei) : Json(nullptr);
        });
}

}  // namespace

void add_schlagkartei_commands(CommandTable& t) {
  add_kartei_commands(t);

  // Unlogged: a failure is answered, not written to the error log.
  t.add("get_anbauplan", Kind::sync, {"jahr"}, [](Context& ctx, std::optional<std::int32_t> jahr) -> Result<Json> {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) -> Result<Json> {
      // This wrapper passes no year, unlike the one above, so the optional argument is resolved
      // here.
      auto plan = db::build_anbauplan(conn, farm, db::resolve_jahr(jahr));
      if (!plan) return fail(plan.error().message);
      return db::to_json(*plan);
    });
  });
}

}  // namespace tessavon::commands
