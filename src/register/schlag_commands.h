// Commands of the field register: one field with its parcels, its save,
// outline, delete and parcel assignment, and the map. (The field list, the
// farm balances and the farm cockpit read record-book data and are commands
// of the record book.)
//
// Each body decodes nothing itself (the dispatcher does), takes the
// connection through its wrapper (logged or unlogged as the command table
// fixes it), calls the repository and encodes the result record.
#pragma once

#include "core/command_table.h"

namespace tessavon::registry {

void add_schlag_commands(CommandTable& table);

}  // namespace tessavon::registry
