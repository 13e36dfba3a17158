// The LAN sync commands: the desktop's pairing commands `start_lan_pairing`,
// `stop_lan_pairing` and `get_lan_pairing_status` (sync commands; their
// bodies and contract are in sync/lan/lan_sync.h), and the phone's network
// commands `get_lan_peer_info` and `connect_lan_sync` (address, token).
#pragma once

#include "core/command_table.h"

namespace tessavon::sync {

void add_lan_sync_commands(CommandTable& table);

}  // namespace tessavon::sync
