// The bodies of the LAN sync commands (their rows are in sync/lan/lan_commands.h).
//
// Desktop side, run on the calling thread without waiting for anything:
// - `start_lan_pairing`: ends any pairing before it, finds this computer's
//   LAN address, draws a new code, starts the sync server for ten minutes
//   and keeps the pairing (code, address, QR code, expiry, server control);
//   answers the pairing status. The pairing state's lock is held throughout,
//   so a status request meanwhile waits for the new pairing.
// - `stop_lan_pairing`: forgets the pairing and tells its server to end; it
//   does not wait for it.
// - `get_lan_pairing_status`: the stored pairing's status, or the empty one.
// Failures: "pairing state poisoned", "Keine Netzwerkverbindung gefunden —
// WLAN prüfen.", the server's start texts; none is written to the error log.
//
// Phone side, run as tasks (they wait for the network):
// - `get_lan_peer_info` (address, token): the desktop's PeerInfo.
// - `connect_lan_sync` (address, token): the sync; answers the report of
//   this installation's merge of the desktop's bundle.
#pragma once

#include "core/app_handle.h"
#include "core/json.h"
#include "core/result.h"
#include "database/pool.h"
#include "sync/lan/lan.h"

namespace tessavon::sync {

Result<PairingStatus> start_lan_pairing(AppHandle& app, db::DbState& db, LanPairingState& lan);
Status stop_lan_pairing(LanPairingState& lan);
Result<PairingStatus> get_lan_pairing_status(LanPairingState& lan);

}  // namespace tessavon::sync
