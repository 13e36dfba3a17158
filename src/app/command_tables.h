// The list of every subsystem's command rows: the one table the desktop
// program and the command server dispatch into.
#pragma once

#include "core/command_table.h"

namespace tessavon::app {

// Every command whose body exists.
const CommandTable& command_table();

}  // namespace tessavon::app
