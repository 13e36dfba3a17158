#include "sync/sync_commands.h"

#include "sync/sync_devices.h"
#include "sync/sync_file.h"

namespace tessavon::commands {

void add_sync_commands(CommandTable& t) {
  t.add("get_sync_info", Kind::sync, {}, [](Context& ctx) -> Result<Json> {
    auto info = db::with_connection(ctx.db, [](db::Connection& conn) { return db::load_sync_info(conn); });
    if (!info) return fail(std::move(info.error()));
    return db::to_json(*info);
  });

  t.add("list_sync_devices", Kind::sync, {}, [](Context& ctx) -> Result<Json> {
    auto devices = db::with_connection(ctx.db, [](db::Connection& conn) { return db::list_sync_devices(conn); });
    if (!devices) return fail(std::move(devices.error()));
    return json_array(*devices);
  });

  t.add("export_sync_oplog", Kind::task, {}, [](Context& ctx) -> Result<Json> {
    auto done = export_sync_oplog_body(ctx.app, ctx.db);
    if (!done) return fail(std::move(done.error()));
    return Json(*done);
  });

  t.add("import_sync_oplog", Kind::task, {}, [](Context& ctx) -> Result<Json> {
    auto report = import_sync_oplog_body(ctx.app, ctx.db);
    if (!report) return fail(std::move(report.error()));
    return sync::to_json(*report);
  });
}

}  // namespace tessavon::commands
