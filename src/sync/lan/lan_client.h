// The phone's side of a LAN sync: asking a paired desktop who it is, and
// sending this installation's bundle and merging the one that comes back,
// with the desktop's master data (a sync asks who the desktop is first, to
// learn the farm it has active).
//
// The address must be an IPv4 address with a port ("192.168.1.20:49152",
// white space around it ignored); anything else is refused before anything
// is sent, and the request goes to the address as parsed, over plain HTTP
// only, without a proxy and without following redirects. The code never
// leaves the phone: requests are signed with a key derived from it and
// every answer must carry the desktop's MAC (sync/lan/lan_auth.h), error
// answers included. An exchange may take as long as it keeps moving; 30 s
// without a byte ends it.
//
// A sync sends only what the desktop lacks: the phone's own entries after
// the newest the desktop holds of it (GET /info says), what the phone holds
// per device (so the desktop answers only with entries beyond that), and
// the digest of the master data last taken over (unchanged ones stay at
// the desktop).
//
// Failures are the texts the phone shows: the address text, "Desktop nicht
// erreichbar — …" (no answer, time-out), "Kopplungs-Code falsch oder
// abgelaufen." (a refused code where the pairing starts), "Antwort stammt
// nicht vom gekoppelten Desktop." (no valid MAC), "Der Desktop hat die
// Synchronisation abgelehnt: …" (the desktop's own error text, cut and
// cleaned), "Sync fehlgeschlagen (HTTP n).", "Ungültige Antwort des
// Desktops.", or the text of the local bundle or merge (logged by
// `with_connection`). The desktop's warnings about the phone's entries are
// added to the report, each after "Desktop: ".
//
// A request leaves from `options.source_address` when one is named (tests),
// and gives up as soon as `options.stop` is requested.
//
// The answer is written into this installation's tables as it is decoded,
// in one transaction held open until the whole answer is in: committed
// only when the answer's MAC holds, rolled back on every failure, so that
// an answer the paired desktop did not send leaves the file as it was.
//
// The request is written from the database as it is sent, once before into
// its MAC (which goes ahead of the body), and never held whole.
//
// Locks: a sync takes the connection lock once, from before the upload
// (whose bytes it reads) until the answer is checked, to write the answer. Nothing is shared between calls; several may
// run at once.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/result.h"
#include "database/pool.h"
#include "sync/lan/lan.h"

namespace tessavon::sync {

struct LanClientOptions {
  std::optional<std::string> source_address;  // a local IPv4 address
  std::stop_token stop;
};

Result<PeerInfo> fetch_peer_info(std::string_view address, std::string_view code, const LanClientOptions& options = {});

Result<MergeReport> sync_with_desktop(db::DbState& db, std::string_view address, std::string_view code,
                                      const LanClientOptions& options = {});

// Merges the bundle the desktop answered with, on a connection the caller
// holds. The desktop is the device whose deletions count here and whose
// measures may change, so its device id goes to the merge as the desktop's.
// This is the one merge that takes the desktop's master data over (farms,
// fields, parcels, and its record-book rows the phone lacks, see
// sync/sync_stammdaten.h); `desktop_farm_name`, the farm the desktop has
// active as its peer information names it, becomes the phone's, with the
// harvest years the desktop closed for it.
// The body of the phone's POST /sync (a `SyncRequest`), on a connection the
// caller holds: what it holds per device, the digest of the desktop's master
// data it last took over, and its own entries after the newest `desktop`
// holds of it.
Result<std::string> build_sync_request(db::Connection& conn, const PeerInfo& desktop);
// The same body written into `emit` piece by piece as it is read from the
// database, never held whole, stamped `exported_at`: the bytes of
// `build_sync_request` at that instant.
Status write_sync_request_from_db(db::Connection& conn, const PeerInfo& desktop,
                                  std::chrono::sys_time<std::chrono::nanoseconds> exported_at,
                                  const std::function<void(std::string_view)>& emit);

Result<MergeReport> merge_desktop_answer(db::Connection& conn, const SyncResponse& answer,
                                         const std::optional<std::string>& desktop_farm_name);

}  // namespace tessavon::sync
