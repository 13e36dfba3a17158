#include "contracts/vertragspartner_commands.h"

#include "contracts/vertragspartner.h"
#include "database/pool.h"

namespace tessavon::commands {

void add_vertragspartner_commands(CommandTable& t) {
  t.add("list_vertragspartner", Kind::sync, {}, [](Context& ctx) -> Result<Json> {
    auto list = db::with_connection_unlogged(ctx.db, [](db::Connection& conn, const std::string& farm) {
      return db::db_list_vertragspartner(conn, farm);
    });
    if (!list) return fail(std::move(list.error()));
    return json_array(*list);
  });

  t.add("save_vertragspartner", Kind::sync, {"input"},
        [](Context& ctx, db::SaveVertragspartnerInput input) -> Result<Json> {
          auto p = db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
            return db::db_save_vertragspartner(conn, farm, input);
          });
          if (!p) return fail(std::move(p.error()));
          return db::to_json(*p);
        });

  t.add("delete_vertragspartner", Kind::sync, {"vertragspartnerId"},
        [](Context& ctx, std::string id) -> Result<Json> {
          auto r = db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
            return db::db_delete_vertragspartner(conn, farm, id);
          });
          if (!r) return fail(std::move(r.error()));
          return Json(nullptr);
        });
}

}  // namespace tessavon::commands
