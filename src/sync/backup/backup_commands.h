// The backup commands `create_backup` and `restore_backup`: task commands,
// since both wait for a dialog; their bodies and contract are in
// sync/backup/backup_file.h.
#pragma once

#include "core/command_table.h"

namespace tessavon::sync {

void add_backup_commands(CommandTable& table);

}  // namespace tessavon::sync
