/*
 * Registers the partner commands and passes each on to its database function. The farm id comes
 * from `with_connection_unlogged` and not from the command's arguments, so a call can't choose
 * another farm. Checks and messages stay in the database functions, whose results are returned
 * unchanged.
 */
#include "contracts/vertragspartner_commands.h"

#include "contracts/vertragspartner.h"
#include "database/pool.h"

namespace tessavon::contracts {

void add_vertragspartner_commands(CommandTable& t) {
  t.add("list_vertragspartner", Kind::sync, {}, [](Context& ctx) {
    return db::with_connection_unlogged(
        ctx.db, [](db::Connection& conn, const std::string& farm) { return db_list_vertragspartner(conn, farm); });
  });

  t.add("save_vertragspartner", Kind::sync, {"input"}, [](Context& ctx, SaveVertragspartnerInput input) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db_save_vertragspartner(conn, farm, input);
    });
  });

  t.add("delete_vertragspartner", Kind::sync, {"vertragspartnerId"}, [](Context& ctx, std::string id) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db_delete_vertragspartner(conn, farm, id);
    });
  });
}

}  // namespace tessavon::contracts
