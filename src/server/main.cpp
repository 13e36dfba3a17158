// tessavon-server: the real back end without a window.
//
// Opens (creating and migrating it as the desktop program does) the database
// in the application data directory and serves every command on loopback:
//   POST /invoke/{command} with the JSON argument object as body
//   -> 200 with the command's JSON result, or 400 with the error text.
// Requests whose Host is not a loopback name are refused. The first line on
// standard output is "LISTENING http://127.0.0.1:PORT/". SIGTERM stops it.
//
//   tessavon-server [--data-dir DIR] [--port N] [--static-dir DIR]
//                   [--update-endpoint URL] [--update-pubkey KEY] [--update-install-path PATH]
//                   [--lan-loopback]
// Without --static-dir it serves the front end's files embedded in it. The
// updater services install into --update-install-path (default:
// DATA_DIR/updates/tessavon), never into the server itself. With
// --lan-loopback a LAN pairing listens on 127.0.0.1 instead of this
// computer's LAN address, so tests never open a port on a real network.
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>

#include "commands/dispatcher.h"
#include "lib/app_config.h"
#include "lib/setup.h"
#include "server/server_platform.h"

namespace {

httplib::Server* g_server = nullptr;

void on_signal(int) {
  if (g_server) g_server->stop();
}

int usage() {
  std::cerr << "usage: tessavon-server [--data-dir DIR] [--port N] [--static-dir DIR]\n"
               "                       [--update-endpoint URL] [--update-pubkey KEY] [--update-install-path PATH]\n"
               "                       [--lan-loopback]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> static_dir;
  std::optional<std::filesystem::path> update_install_path;
  std::string update_endpoint(tessavon::kDefaultUpdateEndpoint);
  std::string update_pubkey(tessavon::kDefaultUpdatePublicKey);
  int port = 0;
  bool lan_loopback = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (arg == "--static-dir" && i + 1 < argc) {
      static_dir = argv[++i];
    } else if (arg == "--update-endpoint" && i + 1 < argc) {
      update_endpoint = argv[++i];
    } else if (arg == "--update-pubkey" && i + 1 < argc) {
      update_pubkey = argv[++i];
    } else if (arg == "--update-install-path" && i + 1 < argc) {
      update_install_path = argv[++i];
    } else if (arg == "--lan-loopback") {
      lan_loopback = true;
    } else if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
      if (port < 0 || port > 65535) return usage();
    } else {
      return usage();
    }
  }
  if (!data_dir) data_dir = tessavon::default_app_data_dir();
  if (!data_dir) {
    std::cerr << "failed to resolve app data directory\n";
    return 101;
  }
  auto backend = tessavon::setup_backend(*data_dir);
  if (!backend) {
    std::cerr << backend.error() << "\n";
    return 101;
  }

  tessavon::server::ServerPlatform platform(*data_dir);
  if (lan_loopback) platform.listen_lan_on_loopback();
  platform.configure_updater({update_endpoint, update_pubkey,
                              std::string(tessavon::kUpdatePlatformKeyPrefix) + std::string(tessavon::kBuildArch),
                              std::string(tessavon::kAppVersion),
                              update_install_path.value_or(*data_dir / "updates" / "tessavon")});
  tessavon::TaskPool pool(4);
  tessavon::commands::Dispatcher dispatcher({platform, *backend->db, *backend->lan}, pool);

  httplib::Server server;
  server.set_read_timeout(30, 0);
  server.set_write_timeout(30, 0);
  tessavon::server::install_routes(server, dispatcher, platform, static_dir);

  const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::cerr << "cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  g_server = &server;
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  std::printf("LISTENING http://127.0.0.1:%d/\n", bound);
  std::fflush(stdout);
  server.listen_after_bind();
  g_server = nullptr;
  return 0;
}
