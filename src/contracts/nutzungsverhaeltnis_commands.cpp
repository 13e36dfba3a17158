#include "contracts/nutzungsverhaeltnis_commands.h"

#include "contracts/flaeche_nutzung.h"
#include "contracts/nutzungsverhaeltnis.h"

namespace tessavon::commands {

void add_nutzungsverhaeltnis_commands(CommandTable& t) {
  // The parcel detail and save carry the parcel's tenure relation.
  t.add("get_flaeche", Kind::sync, {"flaecheId"}, [](Context& ctx, std::string id) -> Result<Json> {
    auto f = db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db::db_get_flaeche(conn, farm, id);
    });
    if (!f) return fail(std::move(f.error()));
    if (!*f) return fail(std::string(db::kFlaecheNichtGefunden));
    return db::to_json(**f);
  });

  t.add("save_flaeche", Kind::sync, {"input"}, [](Context& ctx, db::SaveFlaecheInput input) -> Result<Json> {
    auto f = db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db::db_save_flaeche(conn, farm, input);
    });
    if (!f) return fail(std::move(f.error()));
    return db::to_json(*f);
  });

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
