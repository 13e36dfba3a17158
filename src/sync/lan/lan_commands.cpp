/*
 * Binds each LAN sync command name to a lambda that takes what it needs from the call's context
 * and returns the pairing or client function's result unchanged.
 */
#include "sync/lan/lan_commands.h"

#include "sync/lan/lan_client.h"
#include "sync/lan/lan_sync.h"

namespace tessavon::sync {

void add_lan_sync_commands(CommandTable& t) {
  t.add("start_lan_pairing", Kind::sync, {}, [](Context& ctx) { return start_lan_pairing(ctx.app, ctx.db, ctx.lan); });

  t.add("stop_lan_pairing", Kind::sync, {}, [](Context& ctx) { return stop_lan_pairing(ctx.lan); });

  t.add("get_lan_pairing_status", Kind::sync, {}, [](Context& ctx) { return get_lan_pairing_status(ctx.lan); });

  t.add("get_lan_peer_info", Kind::network, {"address", "token"},
        [](Context& ctx, std::string address, std::string token) {
          // `token` is the pairing code: it goes in as `code`, from which the request's signing
          // key is derived.
          return fetch_peer_info(address, token, {ctx.app.lan_client_source_address(), ctx.stop});
        });

  t.add("connect_lan_sync", Kind::network, {"address", "token"},
        [](Context& ctx, std::string address, std::string token) {
          // Takes the `DbState`, not an open connection, because the sync takes the connection
          // lock itself.
          return sync_with_desktop(ctx.db, address, token, {ctx.app.lan_client_source_address(), ctx.stop});
        });
}

}  // namespace tessavon::sync
