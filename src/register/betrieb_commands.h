// Commands of the farm register: list, read, activate, create and save
// farms (`delete_betrieb` removes contract documents too and is a command of
// the contracts). All run under the logged wrapper: every failure of their
// database work is written to the error log once.
#pragma once

#include "core/command_table.h"

namespace tessavon::registry {

void add_betrieb_commands(CommandTable& table);

}  // namespace tessavon::registry
