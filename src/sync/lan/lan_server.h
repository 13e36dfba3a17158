// The desktop's LAN sync server: while a pairing runs, it answers the phone
// on the LAN address with plain HTTP. These are its routes and its thread;
// the connections, their budgets and their threads are the transport's
// (sync/lan/lan_transport.h).
//
//   GET  /info   200 PeerInfo (device id, active farm's name, its field count)
//   POST /sync   200 {"report": …, "bundle": …}: the phone's bundle merged,
//                then this installation's bundle with its master data
//   anything else (method and whole target compared exactly): 404
//
// The pairing code never crosses the network: requests and answers carry
// MACs keyed by it (sync/lan/lan_auth.h). GET /info must carry the phone's
// valid MAC over a nonce not seen before; its answer names a new exchange
// nonce, and that address then holds the room for the one body the desktop
// reads: POST /sync is read only from it, in that exchange, one body at a
// time; any other is answered 503 "Desktop ausgelastet — bitte erneut
// versuchen." unread. The body's MAC is checked once it is read. A wrong
// MAC (or a request sent again) counts as a wrong code, answered 403 after
// a 300 ms pause; the fifth ends the pairing. Every answer carries the
// desktop's MAC over the request's nonce.
// A body is read as long as it keeps coming; 30 s without a byte drops it,
// and the answer likewise.
// Every answer other than 200 is an error record {"error": "<German text>"},
// also for a request the HTTP layer refuses (a head too large, a broken
// request line): 404 when its request line asks for no route, else 400.
//
// Threads: `start_lan_sync_server` starts one detached thread,
// "lan-sync-server", which checks every 500 ms at most whether the pairing
// is over (stop flag, deadline, first successful sync, fifth wrong code) and
// then closes the listener and waits for its connections. Connections are
// read on threads of their own (up to 256 at once), each within 5 s for its
// request line and headers, its body and its answer as long as they keep
// moving (30 s without a byte ends them), and abandoned at once when the
// pairing ends. One peer address has
// at most 4 connections open at a time, in every phase; more from it are
// closed unanswered. So peers that connect and send nothing, trickle their
// bytes, or send a head with the code and never its body, hold up neither a
// real sync from another address nor the end of the pairing, and count as
// no wrong code. What a request does (the code check, the database work)
// runs one request at a time; the database work holds the connection lock,
// never the pairing state's lock, and never together with the outcome lock.
// The sync's outcome is recorded only after its answer has been handed to
// the socket. Once the pairing is over, requests still arriving, or still
// coming in, are dropped without an answer.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/result.h"
#include "database/pool.h"
#include "sync/lan/lan.h"

namespace tessavon::sync {

struct LanServerStart {
  std::shared_ptr<LanServerControl> control;
  int port = 0;
};

// Binds `address` (an IPv4 or IPv6 text) on a port the system picks and
// starts the server thread. The thread uses `db` until it has set the
// control's finished flag, so `db` must outlive that moment (the pairing
// state's destructor waits for it). Errors: "Sync-Server konnte nicht
// starten: …", "Sync-Server-Thread konnte nicht starten: …".
Result<LanServerStart> start_lan_sync_server(const std::string& address, db::DbState& db, std::string expected_code,
                                             std::chrono::steady_clock::time_point deadline);

// This installation's identity for GET /info, read on a connection the
// caller holds: device id, the active farm's name (none when its row is
// gone) and the number of its fields. Error: the database's message (with
// no farm at all, the no-rows text).
Result<PeerInfo> load_peer_info(db::Connection& conn);

// The digest of the master data a phone takes over: the snapshot's rows (of
// the record-book tables only those no entry speaks of), the active farm's
// name and its closed harvest years. The one kept in the file is given
// while the master data's change counter stands where it stood when it was
// kept (database/master_changes.h); otherwise it is read from the tables
// and kept. Error: the database's message.
Result<std::string> stammdaten_digest(db::Connection& conn, const std::optional<std::string>& farm_name,
                                      const std::vector<std::int32_t>& closed_years);

// The same digest, always read straight from the tables.
Result<std::string> stammdaten_digest_from_tables(db::Connection& conn, const std::optional<std::string>& farm_name,
                                                  const std::vector<std::int32_t>& closed_years);

// The answer to a phone's sync once its bundle is merged: the report, this
// installation's entries the phone lacks (beyond `phone_holds` per device),
// its master data unless they match `phone_digest`, their digest, and the
// harvest years closed for the active farm. Error: the database's message.
// `request` is what the phone sent: its entries the merge did not store
// give the answer's `waitingFrom`.
Result<SyncResponse> build_sync_response(db::Connection& conn, MergeReport report, const SyncRequest& request);
Result<SyncResponse> build_sync_response(db::Connection& conn, MergeReport report, const PackedSyncRequest& request);

}  // namespace tessavon::sync
