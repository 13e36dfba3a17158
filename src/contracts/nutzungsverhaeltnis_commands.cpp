#include "contracts/nutzungsverhaeltnis_commands.h"

#include "contracts/nutzungsverhaeltnis.h"
#include "database/pool.h"

namespace tessavon::commands {

void add_nutzungsverhaeltnis_commands(CommandTable& t) {
  t.add("list_nutzungsverhaeltnisse", Kind::sync, {"flaecheId"}, [](Context& ctx, std::string id) -> Result<Json> {
    auto list = db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db::db_list_nutzungsverhaeltnisse(conn, farm, id);
    });
    if (!list) return fail(std::move(list.error()));
    return json_array(*list);
  });

  t.add("get_active_nutzungsverhaeltnis", Kind::sync, {"flaecheId"},
        [](Context& ctx, std::string id) -> Result<Json> {
          auto nv = db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
            return db::load_active_nutzungsverhaeltnis(conn, farm, id);
          });
          if (!nv) return fail(std::move(nv.error()));
          return *nv ? db::to_json(**nv) : Json(nullptr);
        });

  t.add("save_nutzungsverhaeltnis", Kind::sync, {"input"},
        [](Context& ctx, db::SaveNutzungsverhaeltnisInput input) -> Result<Json> {
          auto nv = db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
            return db::db_save_nutzungsverhaeltnis(conn, farm, input);
          });
          if (!nv) return fail(std::move(nv.error()));
          return db::to_json(*nv);
        });

  t.add("delete_nutzungsverhaeltnis", Kind::sync, {"nutzungsverhaeltnisId"},
        [](Context& ctx, std::string id) -> Result<Json> {
          auto r = db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
            return db::db_delete_nutzungsverhaeltnis(conn, farm, id);
          });
          if (!r) return fail(std::move(r.error()));
          return Json(nullptr);
        });
}

}  // namespace tessavon::commands
