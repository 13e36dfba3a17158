// Commands of the parcel register: list, trash, restore and delete parcels
// for good. (The parcel read and save carry its tenure and are commands of the
// contracts; the CSV preview and import are the import subsystem's.) None
// writes the error log: parcel errors reach the page only.
#pragma once

#include "core/command_table.h"

namespace tessavon::registry {

void add_flaechen_commands(CommandTable& table);

}  // namespace tessavon::registry
