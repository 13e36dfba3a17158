/*
 * Fills the command table with the record-book commands. Each entry pairs a command name and its
 * argument keys with a body that receives the decoded arguments, borrows the connection together
 * with the active farm from a wrapper, and hands both to one repository function whose result goes
 * straight back. Commands whose year may be left out use the wrapper that supplies a definite
 * year; the others carry the year in their arguments or need none. The bodies keep no state
 * between calls, so everything shared comes through the context.
 */
#include "recordbook/schlagkartei_commands.h"

#include "database/open.h"
#include "database/pool.h"
#include "recordbook/anbauplanung.h"
#include "recordbook/duengung_preview.h"
#include "recordbook/farm_operations.h"
#include "recordbook/plausibilitaet.h"
#include "recordbook/schlag_liste.h"
#include "recordbook/schlagkartei_bulk.h"
#include "recordbook/schlagkartei_write.h"

namespace tessavon::recordbook {
namespace {

// The commands for a single field. The keys in braces stand in the same order as the body's
// parameters after the context, so a new argument has to be added at the same position in both
// places.
void add_kartei_commands(CommandTable& t) {
  t.add("get_schlag_kartei", Kind::sync, {"schlagId", "jahr"},
        [](Context& ctx, std::string schlag_id, std::optional<std::int32_t> jahr) {
          // The wrapper turns the optional year into a plain one before the inner body runs. A
          // field that is not the farm's comes back as an empty card, which is a successful answer
          // and not an error.
          return db::with_connection_year(ctx.db, jahr, [&](db::Connection& conn, const std::string& farm, int year) {
            return db_get_schlag_kartei(conn, farm, schlag_id, year);
          });
        });

  t.add("upsert_schlag_jahr", Kind::sync, {"input"}, [](Context& ctx, UpsertSchlagJahrInput input) {
    // The inner body captures the input by reference, so it has to run before this function
    // returns. The year is a required key of the input, hence the wrapper without a year.
    return db::with_connection(
        ctx.db, [&](db::Connection& c, const std::string& farm) { return db_upsert_schlag_jahr(c, farm, input); });
  });

  t.add("save_massnahme", Kind::sync, {"input"}, [](Context& ctx, MassnahmeInput input) {
    return db::with_connection(
        ctx.db, [&](db::Connection& c, const std::string& farm) { return db_save_massnahme(c, farm, input); });
  });

  // The first two keys are both texts: if they were swapped here, the code would still compile and
  // the measure id would arrive as the field id.
  t.add("delete_massnahme", Kind::sync, {"massnahmeId", "schlagId", "jahr"},
        [](Context& ctx, std::string massnahme_id, std::string schlag_id, std::int32_t jahr) {
          return db::with_connection(ctx.db, [&](db::Connection& c, const std::string& farm) {
            // Farm, measure and field are three strings in a row, so the compiler cannot catch a
            // wrong order. The farm comes from the wrapper, not from the caller's arguments.
            return db_delete_massnahme(c, farm, massnahme_id, schlag_id, jahr);
          });
        });

  t.add("upsert_duengebedarf", Kind::sync, {"input"}, [](Context& ctx, UpsertDuengebedarfInput input) {
    return db::with_connection(
        ctx.db, [&](db::Connection& c, const std::string& farm) { return db_upsert_duengebedarf(c, farm, input); });
  });

  // No row id is asked for: field and year together address the need assessment, whereas measures
  // and soil samples are deleted by their own id.
  t.add("delete_duengebedarf", Kind::sync, {"schlagId", "jahr"},
        [](Context& ctx, std::string schlag_id, std::int32_t jahr) {
          return db::with_connection(ctx.db, [&](db::Connection& c, const std::string& farm) {
            return db_delete_duengebedarf(c, farm, schlag_id, jahr);
          });
        });

  t.add("save_bodenprobe", Kind::sync, {"input"}, [](Context& ctx, BodenprobeInput input) {
    return db::with_connection(
        ctx.db, [&](db::Connection& c, const std::string& farm) { return db_save_bodenprobe(c, farm, input); });
  });

  t.add("delete_bodenprobe", Kind::sync, {"bodenprobeId", "schlagId", "jahr"},
        [](Context& ctx, std::string bodenprobe_id, std::string schlag_id, std::int32_t jahr) {
          return db::with_connection(ctx.db, [&](db::Connection& c, const std::string& farm) {
            return db_delete_bodenprobe(c, farm, bodenprobe_id, schlag_id, jahr);
          });
        });
}

// The writes over several fields. Each makes one repository call for the whole input under one
// borrowed connection: the measures input holds one measure and a list of field ids, the need
// input one row of figures per field.
void add_bulk_commands(CommandTable& t) {
  t.add("save_bulk_massnahmen", Kind::sync, {"input"}, [](Context& ctx, BulkMassnahmeInput input) {
    return db::with_connection(
        ctx.db, [&](db::Connection& c, const std::string& farm) { return db_save_bulk_massnahmen(c, farm, input); });
  });

  t.add("save_bulk_duengebedarf", Kind::sync, {"input"}, [](Context& ctx, BulkDuengebedarfInput input) {
    return db::with_connection(
        ctx.db, [&](db::Connection& c, const std::string& farm) { return db_save_bulk_duengebedarf(c, farm, input); });
  });

  // No database, no lock, no active farm: a pure computation that cannot
  // fail once its input is decoded.
  t.add("preview_duengung_booking_cmd", Kind::sync, {"input"},
        [](Context&, PreviewDuengungBookingInput in) -> Result<DuengungBookingPreview> {
          // Only the list of existing measures is moved out of the input, which is not used again
          // afterwards. The other arguments read different members, so the order in which the
          // arguments are evaluated does not matter.
          return preview_duengung_booking(in.stickstoff_bedarf_kg_ha, in.phosphor_bedarf_kg_ha,
                                          std::move(in.bestehende_massnahmen), in.entwurf, in.nmin_fehlt_warnung,
                                          in.dbe_vorhanden, in.nitrat_belastet, in.groesse_ha);
        });
}

void add_plausibilitaet_commands(CommandTable& t) {
  t.add("list_plausibilitaets_probleme", Kind::sync, {}, [](Context& ctx) {
    return db::with_connection(
        ctx.db, [](db::Connection& c, const std::string& farm) { return db_list_plausibilitaets_probleme(c, farm); });
  });

  t.add("ignore_plausibilitaets_problem", Kind::sync, {"massnahmeId"}, [](Context& ctx, std::string massnahme_id) {
    return db::with_connection(ctx.db, [&](db::Connection& c, const std::string& farm) {
      // Here the measure id comes before the farm, the reverse of the record-card functions. Both
      // are strings, so a call copied from there would compile with the two mixed up.
      return db_ignore_plausibilitaets_problem(c, massnahme_id, farm);
    });
  });

  t.add("recalculate_massnahme_menge_pro_ha", Kind::sync, {"massnahmeId", "confirm"},
        [](Context& ctx, std::string massnahme_id, bool confirm) {
          return db::with_connection(ctx.db, [&](db::Connection& c, const std::string& farm) {
            // The confirmation flag is passed on as received; what a missing confirmation leads to
            // is decided in the repository function, not here.
            return db_recalculate_massnahme_menge_pro_ha(c, massnahme_id, farm, confirm);
          });
        });
}

// The field list and the farm's balances of a year: the register's fields
// with their record-book figures.
void add_schlag_liste_commands(CommandTable& t) {
  t.add("list_schlaege", Kind::sync, {"jahr"}, [](Context& ctx, std::optional<std::int32_t> jahr) {
    return db::with_connection_year(ctx.db, jahr, [](db::Connection& conn, const std::string& farm, int year) {
      return db_list_schlaege(conn, farm, year);
    });
  });

  t.add("get_naehrstoffbilanz", Kind::sync, {"jahr"},
        [](Context& ctx, std::optional<std::int32_t> jahr) -> Result<Naehrstoffbilanz> {
          return db::with_connection_year(
              ctx.db, jahr, [](db::Connection& conn, const std::string& farm, int year) -> Result<Naehrstoffbilanz> {
                return db_get_naehrstoffbilanz(conn, farm, year);
              });
        });

  t.add("get_duenge_saldo_betrieb", Kind::sync, {"jahr"},
        [](Context& ctx, std::optional<std::int32_t> jahr) -> Result<DuengeSaldoBetrieb> {
          return db::with_connection_year(
              ctx.db, jahr, [](db::Connection& conn, const std::string& farm, int year) -> Result<DuengeSaldoBetrieb> {
                return db_get_duenge_saldo_betrieb(conn, farm, year);
              });
        });

  t.add("get_farm_operations_cockpit", Kind::sync, {"jahr"},
        [](Context& ctx, std::optional<std::int32_t> jahr) -> Result<FarmOperationsCockpit> {
          return db::with_connection_year(
              ctx.db, jahr,
              [](db::Connection& conn, const std::string& farm, int year) -> Result<FarmOperationsCockpit> {
                return db_get_farm_operations_cockpit(conn, farm, year);
              });
        });
}

}  // namespace

// The one entry point for registration. The groups do not depend on each other, and their command
// names are all different, which a new command has to keep.
void add_schlagkartei_commands(CommandTable& t) {
  add_kartei_commands(t);
  add_bulk_commands(t);
  add_plausibilitaet_commands(t);
  add_schlag_liste_commands(t);

  // Unlogged: a failure is answered, not written to the error log.
  t.add("get_anbauplan", Kind::sync, {"jahr"}, [](Context& ctx, std::optional<std::int32_t> jahr) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      // The unlogged wrapper hands over only the connection and the farm, so the optional year is
      // resolved here by hand.
      return build_anbauplan(conn, farm, db::resolve_jahr(jahr));
    });
  });
}

}  // namespace tessavon::recordbook
