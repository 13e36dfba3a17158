/*
 * Keeps at most one pairing in the shared state: starting one replaces what is stored, stopping
 * clears it, and a status is built from whatever is stored at that moment. Each entry point takes
 * the pairing lock first and holds it until it returns, so they never interleave. Servers are
 * ended only by a flag, so a replaced one can still be running beside its successor.
 */
#include "sync/lan/lan_sync.h"

#include <algorithm>
#include <chrono>

#include "sync/lan/lan_server.h"

namespace tessavon::sync {

namespace {

// Tells the stored pairing's server to end and forgets the pairing.
void end_stored_pairing(PairingGuard& guard) {
  // Bound by reference so that the reset empties the state's own pointer; the control stays in the
  // server list.
  if (auto& session = guard.session()) {
    session->control->stop = true;
    session.reset();
  }
}

}  // namespace

Result<PairingStatus> start_lan_pairing(AppHandle& app, db::DbState& db, LanPairingState& lan) {
  auto guard = lock_pairing_state(lan);
  if (!guard) return fail(std::move(guard.error()));
  end_stored_pairing(*guard);
  auto& servers = guard->servers();
  // Controls not yet finished must stay listed, as the state's destructor waits for them.
  std::erase_if(servers, [](const auto& control) { return control->finished.load(); });

  // The old pairing is already gone, so a failure from here on leaves none stored.
  auto ip = app.lan_ipv4_address();
  if (!ip) return fail(std::move(ip.error()));
  std::string code = generate_pairing_code();
  const auto deadline = std::chrono::steady_clock::now() + kPairingLifetime;
  auto started = start_lan_sync_server(*ip, db, code, deadline);
  if (!started) return fail(std::move(started.error()));
  // Listed before the QR code is drawn, so that a server stopped by a drawing failure is still
  // waited for.
  servers.push_back(started->control);

  const std::string address = *ip + ":" + std::to_string(started->port);
  auto svg = render_qr_svg(lan_qr_payload(address, code));
  if (!svg) {
    started->control->stop = true;  // no pairing is kept, so its server must not run on
    return fail(std::move(svg.error()));
  }
  // The server's deadline uses the steady clock, which changes to the system time don't move; this
  // wall-clock expiry is taken separately, slightly later.
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  auto session = std::make_shared<LanPairingSession>(
      LanPairingSession{std::move(code), address, std::move(*svg), now + kPairingLifetime, started->control});
  guard->session() = session;
  return build_pairing_status(*session);
}

Status stop_lan_pairing(LanPairingState& lan) {
  auto guard = lock_pairing_state(lan);
  if (!guard) return fail(std::move(guard.error()));
  end_stored_pairing(*guard);
  return {};
}

Result<PairingStatus> get_lan_pairing_status(LanPairingState& lan) {
  auto guard = lock_pairing_state(lan);
  if (!guard) return fail(std::move(guard.error()));
  // Having no pairing is a normal answer, not an error.
  if (!guard->session()) return pairing_status_without_session();
  return build_pairing_status(*guard->session());
}

}  // namespace tessavon::sync
