// Commands of the tenure relations: list, read the current one, save and
// delete; and the parcel read and save, which carry the parcel's current
// relation. None writes the error log.
#pragma once

#include "core/command_table.h"

namespace tessavon::contracts {

void add_nutzungsverhaeltnis_commands(CommandTable& table);

}  // namespace tessavon::contracts
