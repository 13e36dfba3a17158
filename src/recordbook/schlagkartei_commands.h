// Commands of the field record book: the record card of a field and year
// with every write of it (crop data, measures, fertiliser need, soil
// samples, one at a time or for several fields), the fertilising preview,
// the crop plan, the plausibility findings with their corrections, and the
// field list with the farm's balances and cockpit of a year.
//
// Each body decodes through the dispatcher, takes the connection through its
// wrapper (the logged `with_connection` with the active farm, except the
// crop plan, which answers unlogged, and the preview, which needs no
// database), calls the repository and encodes the result record.
#pragma once

#include "core/command_table.h"

namespace tessavon::recordbook {

void add_schlagkartei_commands(CommandTable& table);

}  // namespace tessavon::recordbook
