// Commands of the farm register: list, read, activate, create, save and
// delete farms. All run under the logged wrapper: every failure of their
// database work is written to the error log once.
#pragma once

#include "core/command_table.h"

namespace tessavon::commands {

void add_betrieb_commands(CommandTable& table);

}  // namespace tessavon::commands
