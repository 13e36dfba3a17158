/*
 * Runs this device's side of a LAN pairing and offers it, along with the client calls to another
 * device, as commands. Starting, stopping and asking for the status all go through the guard from
 * `lock_pairing_state`, and a failed lock is returned as the error. The guard gives access to the
 * one stored session and to a list of server controls. A session and the list share a server's
 * control, whose `stop` flag asks it to end and whose `finished` flag lets a later start drop it.
 */
#include "sync/lan_sync.h"

#include <algorithm>
#include <chrono>

#include "sync/lan_client.h"
#include "sync/lan_server.h"

namespace tessavon::sync {

namespace {

// Tells the stored pairing's server to end and forgets the pairing.
void end_stored_pairing(PairingGuard& guard) {
  // `stop` is reached through the session, so it is set before the reset. Nothing waits for the
  // server here; its control stays in the server list until it reports `finished`.
  if (auto& session = guard.session()) {
    session->control->stop = true;
    session.reset();
  }
}

}  // namespace

// The old pairing ends before the first step that can fail, so a start that fails leaves no
// pairing stored rather than the previous one.
Result<PairingStatus> start_lan_pairing(AppHandle& app, db::DbState& db, LanPairingState& lan) {
  auto guard = lock_pairing_state(lan);
  if (!guard) return fail(std::move(guard.error()));
  end_stored_pairing(*guard);
  auto& servers = guard->servers();
  std::erase_if(servers, [](const auto& control) { return control->finished.load(); });

  auto ip = app.lan_ipv4_address();
  if (!ip) return fail(std::move(ip.error()));
  std::string code = generate_pairing_code();
  const auto deadline = std::chrono::steady_clock::now() + kPairingLifetime;
  auto started = start_lan_sync_server(*ip, db, code, deadline);
  if (!started) return fail(std::move(started.error()));
  // Listed before the QR code is drawn, so that a server stopped by a drawing error is still
  // tracked until it has finished.
  servers.push_back(started->control);

  const std::string address = *ip + ":" + std::to_string(started->port);
  auto svg = render_qr_svg(lan_qr_payload(address, code));
  if (!svg) {
    started->control->stop = true;  // no pairing is kept, so its server must not run on
    return fail(std::move(svg.error()));
  }
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  // `code` and the drawing are moved from here, so the server start and the QR payload, which need
  // the code, have to come first.
  auto session = std::make_shared<LanPairingSession>(
      LanPairingSession{std::move(code), address, std::move(*svg), now + kPairingLifetime, started->control});
  guard->session() = session;
  return build_pairing_status(*session);
}

// Without a stored pairing this changes nothing and still succeeds.
Status stop_lan_pairing(LanPairingState& lan) {
  auto guard = lock_pairing_state(lan);
  if (!guard) return fail(std::move(guard.error()));
  end_stored_pairing(*guard);
  return {};
}

Result<PairingStatus> get_lan_pairing_status(LanPairingState& lan) {
  auto guard = lock_pairing_state(lan);
  if (!guard) return fail(std::move(guard.error()));
  if (!guard->session()) return pairing_status_without_session();
  return build_pairing_status(*guard->session());
}

void add_lan_sync_commands(CommandTable& t) {
  t.add("start_lan_pairing", Kind::sync, {}, [](Context& ctx) { return start_lan_pairing(ctx.app, ctx.db, ctx.lan); });

  t.add("stop_lan_pairing", Kind::sync, {}, [](Context& ctx) { return stop_lan_pairing(ctx.lan); });

  t.add("get_lan_pairing_status", Kind::sync, {}, [](Context& ctx) { return get_lan_pairing_status(ctx.lan); });

  // This command and the next act as the client of another device: they are not given `ctx.lan`,
  // and so run without the pairing lock.
  t.add("get_lan_peer_info", Kind::network, {"address", "token"},
        [](Context& ctx, std::string address, std::string token) {
          return fetch_peer_info(address, token, {ctx.app.lan_client_source_address(), ctx.stop});
        });

  t.add("connect_lan_sync", Kind::network, {"address", "token"},
        [](Context& ctx, std::string address, std::string token) {
          return sync_with_desktop(ctx.db, address, token, {ctx.app.lan_client_source_address(), ctx.stop});
        });
}

}  // namespace tessavon::sync
