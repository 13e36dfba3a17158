// Commands of the farm register: list, read, activate, create and save
// farms. (The farm's delete removes its contract documents with it and is a
// command of the contracts, beside the documents' own commands in
// contracts/vertragsdokument_commands.h.) All run under the logged wrapper:
// every failure of their database work is written to the error log once.
#pragma once

#include "core/command_table.h"

namespace tessavon::registry {

void add_betrieb_commands(CommandTable& table);

}  // namespace tessavon::registry
