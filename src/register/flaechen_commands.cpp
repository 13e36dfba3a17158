#include "register/flaechen_commands.h"

#include "register/flaechen.h"
#include "register/flaechen_csv_import.h"

namespace tessavon::commands {

void add_flaechen_commands(CommandTable& t) {
  t.add("list_flaechen", Kind::sync, {}, [](Context& ctx) {
    return db::with_connection_unlogged(
        ctx.db, [](db::Connection& conn, const std::string& farm) { return db::db_list_flaechen(conn, farm); });
  });

  t.add("get_flaeche", Kind::sync, {"flaecheId"}, [](Context& ctx, std::string id) -> Result<db::Flaeche> {
    auto f = db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db::db_get_flaeche(conn, farm, id);
    });
    if (!f) return fail(std::move(f.error()));
    if (!*f) return fail(std::string(db::kFlaecheNichtGefunden));
    return std::move(**f);
  });

  t.add("save_flaeche", Kind::sync, {"input"}, [](Context& ctx, db::SaveFlaecheInput input) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db::db_save_flaeche(conn, farm, input);
    });
  });

  t.add("delete_flaeche", Kind::sync, {"flaecheId"}, [](Context& ctx, std::string id) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db::db_delete_flaeche(conn, farm, id);
    });
  });

  t.add("delete_flaechen", Kind::sync, {"flaecheIds"}, [](Context& ctx, std::vector<std::string> ids) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db::set_flaechen_trashed(conn, farm, ids, true);
    });
  });

  t.add("restore_flaechen", Kind::sync, {"flaecheIds"}, [](Context& ctx, std::vector<std::string> ids) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db::set_flaechen_trashed(conn, farm, ids, false);
    });
  });

  t.add("list_deleted_flaechen", Kind::sync, {}, [](Context& ctx) {
    return db::with_connection_unlogged(ctx.db, [](db::Connection& conn, const std::string& farm) {
      return db::db_list_deleted_flaechen(conn, farm);
    });
  });

  t.add("permanently_delete_flaechen", Kind::sync, {"flaecheIds"}, [](Context& ctx, std::vector<std::string> ids) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db::db_permanently_delete_flaechen(conn, farm, ids);
    });
  });

  t.add("import_flaechen_csv", Kind::sync, {"path"},
        [](Context& ctx, std::string path) { return import_flaechen_csv_body(ctx.db, path); });

  // Written into room reserved for the long preview, so it is never copied
  // while it grows.
  t.add("preview_flaechen_csv", Kind::task, {}, [](Context& ctx) -> Result<JsonText> {
    auto r = preview_flaechen_csv_body(ctx.app);
    if (!r) return fail(std::move(r.error()));
    return JsonText{preview_text(*r)};
  });
}

}  // namespace tessavon::commands
