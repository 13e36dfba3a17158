// Commands of the harvest-year state: close or reopen a year, list the
// closed years, read one year's state.
#pragma once

#include "core/command_table.h"

namespace tessavon::recordbook {

void add_erntejahr_commands(CommandTable& table);

}  // namespace tessavon::recordbook
