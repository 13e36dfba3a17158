// The mobile view's own command: `get_mobile_home`, the start screen's farm
// and field list for a harvest year.
//
// It is a task command: on a phone the database may still be in its first
// set-up when the page starts, so the body first waits (up to two minutes,
// holding no lock) for the connection and then reads in the logged
// `with_connection` with the active farm. The year follows `resolve_jahr`.
#pragma once

#include <optional>

#include "core/command_table.h"
#include "sync/mobile_home.h"

namespace tessavon::sync {

Result<MobileHome> get_mobile_home_body(db::DbState& state, std::optional<std::int32_t> jahr);

void add_mobile_commands(CommandTable& table);

}  // namespace tessavon::sync
