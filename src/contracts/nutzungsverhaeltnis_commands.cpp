/*
 * Binds the command names to the tenure and parcel functions. Each handler borrows the connection
 * through `with_connection_unlogged`, which supplies it together with the farm's id, and passes
 * both on with the decoded argument. Checks, transactions and most error texts come from the
 * called functions; the handlers keep no state between calls.
 */
#include "contracts/nutzungsverhaeltnis_commands.h"

#include "contracts/flaeche_nutzung.h"
#include "contracts/nutzungsverhaeltnis.h"
#include "database/pool.h"

namespace tessavon::contracts {

void add_nutzungsverhaeltnis_commands(CommandTable& t) {
  // The parcel detail and save carry the parcel's tenure relation.
  t.add("get_flaeche", Kind::sync, {"flaecheId"}, [](Context& ctx, std::string id) -> Result<registry::Flaeche> {
    auto f = db::with_connection_unlogged(
        ctx.db, [&](db::Connection& conn, const std::string& farm) { return db_get_flaeche(conn, farm, id); });
    // Two layers to unwrap: a failed read is handled first, because only a successful result holds
    // the optional tested next.
    if (!f) return fail(std::move(f.error()));
    // A missing parcel becomes an error here, so the command answers with a parcel or a text, not
    // with null.
    if (!*f) return fail(std::string(registry::kFlaecheNichtGefunden));
    return std::move(**f);
  });

  t.add("save_flaeche", Kind::sync, {"input"}, [](Context& ctx, registry::SaveFlaecheInput input) {
    return db::with_connection_unlogged(
        ctx.db, [&](db::Connection& conn, const std::string& farm) { return db_save_flaeche(conn, farm, input); });
  });

  t.add("list_nutzungsverhaeltnisse", Kind::sync, {"flaecheId"}, [](Context& ctx, std::string id) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db_list_nutzungsverhaeltnisse(conn, farm, id);
    });
  });

  // Unlike `get_flaeche`, absence is a normal answer: a parcel without a relation yields the empty
  // optional.
  t.add("get_active_nutzungsverhaeltnis", Kind::sync, {"flaecheId"}, [](Context& ctx, std::string id) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return load_active_nutzungsverhaeltnis(conn, farm, id);
    });
  });

  t.add("save_nutzungsverhaeltnis", Kind::sync, {"input"}, [](Context& ctx, SaveNutzungsverhaeltnisInput input) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      // `strict` stays at its default of true, so a kind other than EIGEN needs a partner and a
      // start date.
      return db_save_nutzungsverhaeltnis(conn, farm, input);
    });
  });

  // Addressed by the relation's own id, where the other tenure commands go by the parcel.
  t.add("delete_nutzungsverhaeltnis", Kind::sync, {"nutzungsverhaeltnisId"}, [](Context& ctx, std::string id) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db_delete_nutzungsverhaeltnis(conn, farm, id);
    });
  });
}

}  // namespace tessavon::contracts
