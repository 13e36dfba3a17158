/*
 * Binds the land-swap commands to the database functions that do the work. Each handler borrows
 * the connection through `with_connection_unlogged`, which also supplies the farm id, so no
 * command takes a farm from its caller. List, get, save and delete pass the function's result
 * straight on. Only the assignment chains two calls, first the write and then a read of the
 * agreement.
 */
#include "contracts/tauschvereinbarung_commands.h"

#include "contracts/tauschvereinbarung.h"
#include "database/pool.h"

namespace tessavon::contracts {

void add_tauschvereinbarung_commands(CommandTable& t) {
  t.add("list_tauschvereinbarungen", Kind::sync, {}, [](Context& ctx) {
    return db::with_connection_unlogged(
        ctx.db, [](db::Connection& conn, const std::string& farm) { return db_list_tauschvereinbarungen(conn, farm); });
  });

  t.add("get_tauschvereinbarung", Kind::sync, {"tauschvereinbarungId"}, [](Context& ctx, std::string id) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return load_tauschvereinbarung_detail(conn, farm, id);
    });
  });

  t.add("save_tauschvereinbarung", Kind::sync, {"input"}, [](Context& ctx, SaveTauschvereinbarungInput input) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db_save_tauschvereinbarung(conn, farm, input);
    });
  });

  t.add("delete_tauschvereinbarung", Kind::sync, {"tauschvereinbarungId"}, [](Context& ctx, std::string id) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db_delete_tauschvereinbarung(conn, farm, id);
    });
  });

  // The argument names stand in the order of the handler's parameters after `ctx`; keep both in
  // step.
  t.add("assign_flaeche_to_tauschvereinbarung", Kind::sync, {"flaecheId", "tauschvereinbarungId"},
        [](Context& ctx, std::string flaeche_id, std::optional<std::string> agreement_id) {
          // The return type is spelled out because the branches return a failure, an empty
          // optional and a loaded detail.
          return db::with_connection_unlogged(
              ctx.db,
              [&](db::Connection& conn, const std::string& farm) -> Result<std::optional<TauschvereinbarungDetail>> {
                if (auto r = db_assign_flaeche_to_tauschvereinbarung(conn, farm, flaeche_id, agreement_id); !r) {
                  return fail(std::move(r.error()));
                }
                // No agreement: the parcel was taken out of its agreement.
                if (!agreement_id) return std::optional<TauschvereinbarungDetail>{};
                // Read on the same borrowed connection, so the answer already shows the parcel on
                // its side.
                return load_tauschvereinbarung_detail(conn, farm, *agreement_id);
              });
        });
}

}  // namespace tessavon::contracts
