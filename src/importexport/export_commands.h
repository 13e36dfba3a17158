// The six export commands in the command table; all are tasks, as each
// waits for a save dialog.
#pragma once

#include "core/command_table.h"

namespace tessavon::importexport {

void add_export_commands(CommandTable& table);

}  // namespace tessavon::importexport
