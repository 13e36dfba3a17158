/*
 * Registers the export commands in the command table, tying each command name and its argument
 * names to a body that does the work. The lambdas only unpack the context and pass the arguments
 * on, and the body's result goes back unchanged. All are registered as tasks because the bodies
 * wait for a save dialog.
 */
#include "importexport/export_commands.h"

#include "importexport/export.h"

namespace tessavon::importexport {

// The argument names stand in the same order as the lambda parameters after the context; swapping
// one side alone would mix up the values. An optional parameter such as `jahr` leaves the choice
// of year to the body.
void add_export_commands(CommandTable& t) {
  t.add("export_psm_csv", Kind::task, {"jahr"},
        [](Context& ctx, std::optional<int> jahr) { return export_psm_csv_body(ctx.app, ctx.db, jahr); });
  t.add("export_psm_json", Kind::task, {"jahr"},
        [](Context& ctx, std::optional<int> jahr) { return export_psm_json_body(ctx.app, ctx.db, jahr); });
  t.add("export_flaechen_pdf", Kind::task, {"flaecheIds", "columns"},
        [](Context& ctx, std::vector<std::string> ids, std::vector<std::string> columns) {
          return export_flaechen_pdf_body(ctx.app, ctx.db, ids, columns);
        });
  t.add("export_schlag_pdf", Kind::task, {"schlagId", "jahr"},
        [](Context& ctx, std::string schlag_id, std::optional<int> jahr) {
          return export_schlag_pdf_body(ctx.app, ctx.db, schlag_id, jahr);
        });
  t.add("export_all_schlaege_pdf", Kind::task, {"jahr"},
        [](Context& ctx, std::optional<int> jahr) { return export_all_schlaege_pdf_body(ctx.app, ctx.db, jahr); });
  t.add("export_tauschvereinbarung_pdf", Kind::task, {"tauschvereinbarungId"},
        [](Context& ctx, std::string id) { return export_tauschvereinbarung_pdf_body(ctx.app, ctx.db, id); });
}

}  // namespace tessavon::importexport
