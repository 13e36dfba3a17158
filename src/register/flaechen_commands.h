// Commands of the parcel register: read, save, list, trash, restore and
// delete parcels for good, and the CSV preview and import. None writes the
// error log: parcel errors reach the page only.
#pragma once

#include "core/command_table.h"

namespace tessavon::commands {

void add_flaechen_commands(CommandTable& table);

}  // namespace tessavon::commands
