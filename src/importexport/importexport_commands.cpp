/*
 * Fills the command table with the previews and imports of field shapes and parcel CSV, each a
 * lambda that hands its work to an import function. Previews run as tasks without arguments and
 * turn their result into JSON text; imports run as sync commands.
 */
#include "importexport/importexport_commands.h"

#include "importexport/flaechen_csv_import.h"
#include "importexport/shape_import.h"

namespace tessavon::importexport {

void add_importexport_commands(CommandTable& t) {
  t.add("preview_schlag_shape_import", Kind::task, {}, [](Context& ctx) -> Result<JsonText> {
    auto r = preview_schlag_shape_import_body(ctx.app);
    if (!r) return fail(std::move(r.error()));
    return JsonText{preview_text(*r)};
  });

  // The argument names stand in the same order as the lambda's parameters after the context.
  t.add("import_schlag_shape", Kind::sync, {"path", "jahr"}, [](Context& ctx, std::string path, int jahr) {
    return import_schlag_shapes(ctx.db, ctx.app.app_data_dir(), path, jahr);
  });

  t.add("import_flaechen_csv", Kind::sync, {"path"},
        [](Context& ctx, std::string path) { return import_flaechen_csv_body(ctx.db, path); });

  t.add("preview_flaechen_csv", Kind::task, {}, [](Context& ctx) -> Result<JsonText> {
    auto r = preview_flaechen_csv_body(ctx.app);
    if (!r) return fail(std::move(r.error()));
    return JsonText{preview_text(*r)};
  });
}

}  // namespace tessavon::importexport
