// Commands of the import and export subsystem: the field-shape preview and
// import. Neither writes the error log: their errors reach the page only.
#pragma once

#include "core/command_table.h"

namespace tessavon::commands {

void add_importexport_commands(CommandTable& table);

}  // namespace tessavon::commands
