/*
 * Binds six command names to repository functions, each through a handler added to the command
 * table. A handler receives the arguments named in its key list as typed parameters, in the same
 * order, and runs its database work in a callback. The connection and the farm come from the
 * wrapper, so a caller cannot choose the farm through the arguments.
 */
#include "register/schlag_commands.h"

#include "database/open.h"
#include "database/pool.h"
#include "register/schlaege.h"

namespace tessavon::registry {

using db::Connection;

void add_schlag_commands(CommandTable& t) {
  t.add("get_schlag", Kind::sync, {"schlagId"}, [](Context& ctx, std::string schlag_id) {
    // The return type is spelled out because the failure and success branches return different
    // types, which a lambda cannot deduce.
    return db::with_connection(ctx.db, [&](Connection& conn, const std::string& farm) -> Result<Schlag> {
      auto schlag = db_get_schlag(conn, farm, schlag_id);
      if (!schlag) return fail(std::move(schlag.error()));
      // A lookup that succeeds but finds nothing becomes an error text here, separate from the
      // database error above.
      if (!*schlag) return fail(std::string(kSchlagNichtGefunden));
      return std::move(**schlag);
    });
  });

  t.add("save_schlag", Kind::sync, {"input"}, [](Context& ctx, SaveSchlagInput input) {
    // The callback holds `input` by reference, so it must finish before this handler returns.
    return db::with_connection(
        ctx.db, [&](Connection& conn, const std::string& farm) { return db_save_schlag(conn, farm, input); });
  });

  t.add("delete_schlag", Kind::sync, {"schlagId"}, [](Context& ctx, std::string schlag_id) {
    return db::with_connection(
        ctx.db, [&](Connection& conn, const std::string& farm) { return db_delete_schlag(conn, farm, schlag_id); });
  });

  t.add("assign_flaeche_to_schlag", Kind::sync, {"flaecheId", "schlagId"},
        [](Context& ctx, std::string flaeche_id, std::optional<std::string> schlag_id) {
          return db::with_connection(ctx.db, [&](Connection& conn, const std::string& farm) {
            return db_assign_flaeche_to_schlag(conn, farm, flaeche_id, schlag_id);
          });
        });

  t.add("set_schlag_geometrie", Kind::sync, {"schlagId", "geojson"},
        [](Context& ctx, std::string schlag_id, std::optional<std::string> geojson) {
          return db::with_connection_unlogged(ctx.db, [&](Connection& conn, const std::string& farm) {
            return db_set_schlag_geometrie(conn, farm, schlag_id, geojson);
          });
        });

  t.add("get_karte", Kind::sync, {"jahr"}, [](Context& ctx, std::optional<std::int32_t> jahr) {
    return db::with_connection_unlogged(ctx.db, [&](Connection& conn, const std::string& farm) -> Result<Karte> {
      Karte karte;
      // Resolved once and stored, so the year reported is the one queried, even when the caller
      // gave none.
      karte.jahr = db::resolve_jahr(jahr);
      auto schlaege = db_get_karte(conn, farm, karte.jahr);
      if (!schlaege) return fail(std::move(schlaege.error()));
      karte.schlaege = std::move(*schlaege);
      return karte;
    });
  });
}

}  // namespace tessavon::registry
