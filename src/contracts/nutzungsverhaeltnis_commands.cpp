#include "contracts/nutzungsverhaeltnis_commands.h"

#include "contracts/nutzungsverhaeltnis.h"
#include "database/pool.h"

namespace tessavon::commands {

void add_nutzungsverhaeltnis_commands(CommandTable& t) {
  t.add("list_nutzungsverhaeltnisse", Kind::sync, {"flaecheId"}, [](Context& ctx, std::string id) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db::db_list_nutzungsverhaeltnisse(conn, farm, id);
    });
  });

  t.add("get_active_nutzungsverhaeltnis", Kind::sync, {"flaecheId"},
        [](Context& ctx, std::string id) {
          return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
            return db::load_active_nutzungsverhaeltnis(conn, farm, id);
          });
        });

  t.add("save_nutzungsverhaeltnis", Kind::sync, {"input"},
        [](Context& ctx, db::SaveNutzungsverhaeltnisInput input) {
          return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
            return db::db_save_nutzungsverhaeltnis(conn, farm, input);
          });
        });

  t.add("delete_nutzungsverhaeltnis", Kind::sync, {"nutzungsverhaeltnisId"},
        [](Context& ctx, std::string id) {
          return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
            return db::db_delete_nutzungsverhaeltnis(conn, farm, id);
          });
        });
}

}  // namespace tessavon::commands
