#include "register/flaechen_commands.h"

#include "register/flaechen.h"

namespace tessavon::commands {

namespace {

template <class T>
Result<Json> count_json(Result<T>&& n) {
  if (!n) return fail(std::move(n.error()));
  return Json(static_cast<std::uint64_t>(*n));
}

template <class T>
Result<JsonText> list_json(Result<std::vector<T>>&& list) {
  if (!list) return fail(std::move(list.error()));
  return JsonText{record_array_text(*list)};
}

}  // namespace

void add_flaechen_commands(CommandTable& t) {
  t.add("list_flaechen", Kind::sync, {}, [](Context& ctx) -> Result<JsonText> {
    return list_json(db::with_connection_unlogged(
        ctx.db, [](db::Connection& conn, const std::string& farm) { return db::db_list_flaechen(conn, farm); }));
  });

  t.add("delete_flaeche", Kind::sync, {"flaecheId"}, [](Context& ctx, std::string id) -> Result<Json> {
    auto r = db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db::db_delete_flaeche(conn, farm, id);
    });
    if (!r) return fail(std::move(r.error()));
    return Json(nullptr);
  });

  t.add("delete_flaechen", Kind::sync, {"flaecheIds"}, [](Context& ctx, std::vector<std::string> ids) -> Result<Json> {
    return count_json(db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db::set_flaechen_trashed(conn, farm, ids, true);
    }));
  });

  t.add("restore_flaechen", Kind::sync, {"flaecheIds"},
        [](Context& ctx, std::vector<std::string> ids) -> Result<Json> {
          return count_json(db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
            return db::set_flaechen_trashed(conn, farm, ids, false);
          }));
        });

  t.add("list_deleted_flaechen", Kind::sync, {}, [](Context& ctx) -> Result<JsonText> {
    return list_json(db::with_connection_unlogged(ctx.db, [](db::Connection& conn, const std::string& farm) {
      return db::db_list_deleted_flaechen(conn, farm);
    }));
  });

  t.add("permanently_delete_flaechen", Kind::sync, {"flaecheIds"},
        [](Context& ctx, std::vector<std::string> ids) -> Result<Json> {
          return count_json(db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
            return db::db_permanently_delete_flaechen(conn, farm, ids);
          }));
        });
}

}  // namespace tessavon::commands
