// Commands of the land-swap agreements: list, get, save, delete, and the
// assignment of a parcel to an agreement. All run on the calling thread
// under the connection lock; none writes the error log.
#pragma once

#include "core/command_table.h"

namespace tessavon::contracts {

void add_tauschvereinbarung_commands(CommandTable& table);

}  // namespace tessavon::contracts
