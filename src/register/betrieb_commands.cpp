/*
 * Fills the command table with the farm commands, each a thin handler that hands its decoded
 * arguments to the register's functions on a connection lent by `db::with_connection`. A handler
 * whose inner function takes a second `farm` parameter also receives a farm id there; the others
 * work from the connection and their own arguments. Results and errors pass back through that
 * wrapper unchanged by the handlers, apart from a lookup that finds no farm.
 */
#include "register/betrieb_commands.h"

#include "database/open.h"
#include "database/pool.h"
#include "register/betriebe.h"

namespace tessavon::registry {

void add_betrieb_commands(CommandTable& t) {
  t.add("list_betriebe", Kind::sync, {}, [](Context& ctx) {
    return db::with_connection(ctx.db, [](db::Connection& conn) { return db_list_betriebe(conn); });
  });

  t.add("get_betrieb", Kind::sync, {}, [](Context& ctx) {
    return db::with_connection(ctx.db,
                               [](db::Connection& conn, const std::string& farm) { return load_betrieb(conn, farm); });
  });

  t.add("get_betrieb_by_id", Kind::sync, {"betriebId"}, [](Context& ctx, std::string id) {
    // Uses `find_betrieb` so that an unknown id answers the German text, where `get_betrieb`
    // answers the engine's no-rows text.
    return db::with_connection(ctx.db, [&](db::Connection& conn) -> Result<Betrieb> {
      auto b = find_betrieb(conn, id);
      if (!b) return fail(std::move(b.error()));
      if (!*b) return fail(std::string(kBetriebNichtGefunden));
      return std::move(**b);
    });
  });

  t.add("set_active_betrieb", Kind::sync, {"betriebId"}, [](Context& ctx, std::string id) {
    return db::with_connection(ctx.db, [&](db::Connection& conn) -> Result<Betrieb> {
      // Set before the read: `find_betrieb` compares against the stored active id, so the returned
      // record already shows the farm as active.
      if (auto set = db::set_active_betrieb_id(conn, id); !set) return fail(std::move(set.error()));
      auto b = find_betrieb(conn, id);
      if (!b) return fail(std::move(b.error()));
      if (!*b) return fail(std::string(kBetriebNichtGefunden));
      return std::move(**b);
    });
  });

  t.add("create_betrieb", Kind::sync, {"input"}, [](Context& ctx, CreateBetriebInput input) {
    return db::with_connection(ctx.db, [&](db::Connection& conn) { return db_create_betrieb(conn, input); });
  });

  t.add("save_betrieb", Kind::sync, {"input"}, [](Context& ctx, SaveBetriebInput input) {
    return db::with_connection(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      // The id as sent, not trimmed: an empty id names no farm.
      const std::string target = input.id.value_or(farm);
      return db_save_betrieb(conn, target, input);
    });
  });
}

}  // namespace tessavon::registry
