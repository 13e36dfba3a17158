// Commands of the synchronisation engine: this installation's sync identity,
// the devices it synchronised with, and the sync file's export and import.
#pragma once

#include "core/command_table.h"

namespace tessavon::sync {

void add_sync_commands(CommandTable& table);

}  // namespace tessavon::sync
