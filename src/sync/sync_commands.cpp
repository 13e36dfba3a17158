/*
 * Registers four commands: the two queries run wholly inside `with_connection`, whereas the export
 * and import get the `DbState` itself, because they hold the connection only for the part of their
 * run without a dialog.
 */
#include "sync/sync_commands.h"

#include "sync/sync_devices.h"
#include "sync/sync_file.h"

namespace tessavon::sync {

void add_sync_commands(CommandTable& t) {
  t.add("get_sync_info", Kind::sync, {}, [](Context& ctx) {
    return db::with_connection(ctx.db, [](db::Connection& conn) { return load_sync_info(conn); });
  });

  t.add("list_sync_devices", Kind::sync, {}, [](Context& ctx) {
    return db::with_connection(ctx.db, [](db::Connection& conn) { return list_sync_devices(conn); });
  });

  t.add("export_sync_oplog", Kind::task, {}, [](Context& ctx) { return export_sync_oplog_body(ctx.app, ctx.db); });

  t.add("import_sync_oplog", Kind::task, {}, [](Context& ctx) { return import_sync_oplog_body(ctx.app, ctx.db); });
}

}  // namespace tessavon::sync
