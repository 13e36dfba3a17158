/*
 * Registers the backup commands; each handler only passes the context's app handle and database
 * state to its body.
 */
#include "sync/backup/backup_commands.h"

#include "sync/backup/backup_file.h"

namespace tessavon::sync {

void add_backup_commands(CommandTable& t) {
  t.add("create_backup", Kind::task, {}, [](Context& ctx) { return create_backup_body(ctx.app, ctx.db); });

  t.add("restore_backup", Kind::task, {}, [](Context& ctx) { return restore_backup_body(ctx.app, ctx.db); });
}

}  // namespace tessavon::sync
