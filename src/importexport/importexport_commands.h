// Commands of the import and export subsystem: the field-shape preview and
// import, and the parcel CSV preview and import (which write each parcel with
// its tenure). None writes the error log: their errors reach the page only.
#pragma once

#include "core/command_table.h"

namespace tessavon::importexport {

void add_importexport_commands(CommandTable& table);

}  // namespace tessavon::importexport
