// Commands of the field record book that read across the farm: the crop
// plan with its rotation verdicts.
//
// Each body takes the connection through its wrapper, calls the repository
// and encodes the result record.
#pragma once

#include "commands/dispatcher.h"

namespace tessavon::commands {

void add_schlagkartei_commands(CommandTable& table);

}  // namespace tessavon::commands
