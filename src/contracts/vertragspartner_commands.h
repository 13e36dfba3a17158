// Commands of the contract partners: list, save and (softly) delete. None
// writes the error log.
#pragma once

#include "core/command_table.h"

namespace tessavon::contracts {

void add_vertragspartner_commands(CommandTable& table);

}  // namespace tessavon::contracts
