/*
 * Registers the parcel commands by name, each with a synchronous handler that gets a connection
 * and the farm's id and calls one function of the parcel register. The farm comes from
 * `with_connection_unlogged` and not from the arguments, so a request names parcels only. Lists
 * and figures are passed on as JSON text that is already written.
 */
#include "register/flaechen_commands.h"

#include "database/pool.h"
#include "register/flaechen.h"

namespace tessavon::registry {

void add_flaechen_commands(CommandTable& t) {
  t.add("list_flaechen", Kind::sync, {}, [](Context& ctx) {
    return db::with_connection_unlogged(ctx.db, [](db::Connection& conn, const std::string& farm) {
      return as_json_text(db_list_flaechen_json(conn, farm));
    });
  });

  t.add("get_flaechen_kennzahlen", Kind::sync, {}, [](Context& ctx) {
    return db::with_connection_unlogged(ctx.db, [](db::Connection& conn, const std::string& farm) {
      return as_json_text(db_flaechen_kennzahlen_json(conn, farm));
    });
  });

  t.add("delete_flaeche", Kind::sync, {"flaecheId"}, [](Context& ctx, std::string id) {
    // The inner lambda refers to `id`, so it has to run before this handler returns.
    return db::with_connection_unlogged(
        ctx.db, [&](db::Connection& conn, const std::string& farm) { return db_delete_flaeche(conn, farm, id); });
  });

  // Unlike `delete_flaeche`, an id without a live parcel is no error here; it is only missing from
  // the returned count.
  t.add("delete_flaechen", Kind::sync, {"flaecheIds"}, [](Context& ctx, std::vector<std::string> ids) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return set_flaechen_trashed(conn, farm, ids, true);
    });
  });

  t.add("restore_flaechen", Kind::sync, {"flaecheIds"}, [](Context& ctx, std::vector<std::string> ids) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return set_flaechen_trashed(conn, farm, ids, false);
    });
  });

  t.add("list_deleted_flaechen", Kind::sync, {}, [](Context& ctx) {
    return db::with_connection_unlogged(ctx.db, [](db::Connection& conn, const std::string& farm) {
      return as_json_text(db_list_deleted_flaechen_json(conn, farm));
    });
  });

  t.add("permanently_delete_flaechen", Kind::sync, {"flaecheIds"}, [](Context& ctx, std::vector<std::string> ids) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db_permanently_delete_flaechen(conn, farm, ids);
    });
  });
}

}  // namespace tessavon::registry
