/*
 * Registers three commands that find the active farm through the connection helper and hand the
 * work to the harvest-year functions. Callers pass no farm id; it arrives with the connection.
 */
#include "recordbook/erntejahr_commands.h"

#include "database/pool.h"
#include "recordbook/erntejahr.h"

namespace tessavon::recordbook {

void add_erntejahr_commands(CommandTable& t) {
  // The parameter names stand in the order of the lambda's arguments after the context, so both
  // must change together.
  t.add("set_erntejahr_geschlossen", Kind::sync, {"jahr", "geschlossen"},
        [](Context& ctx, std::int32_t jahr, bool geschlossen) {
          return db::with_connection(ctx.db,
                                     [&](db::Connection& conn, const std::string& farm) -> Result<ErntejahrStatus> {
                                       if (auto w = db_set_erntejahr_geschlossen(conn, farm, jahr, geschlossen); !w)
                                         return fail(std::move(w.error()));
                                       // Reads the state back on the same connection, so the reply
                                       // shows what is stored, not what was asked for.
                                       auto closed = is_erntejahr_geschlossen(conn, farm, jahr);
                                       if (!closed) return fail(std::move(closed.error()));
                                       return ErntejahrStatus{jahr, *closed};
                                     });
        });

  // A year without a row is answered with geschlossen false, not with an error.
  t.add("get_erntejahr_status", Kind::sync, {"jahr"}, [](Context& ctx, std::int32_t jahr) -> Result<ErntejahrStatus> {
    auto closed = db::with_connection(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return is_erntejahr_geschlossen(conn, farm, jahr);
    });
    if (!closed) return fail(std::move(closed.error()));
    return ErntejahrStatus{jahr, *closed};
  });

  t.add("list_geschlossene_erntejahre", Kind::sync, {}, [](Context& ctx) {
    return db::with_connection(ctx.db, [](db::Connection& conn, const std::string& farm) {
      return db_list_geschlossene_erntejahre(conn, farm);
    });
  });
}

}  // namespace tessavon::recordbook
