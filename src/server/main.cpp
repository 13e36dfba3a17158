// tessavon-server: the real back end without a window.
//
// Opens (creating and migrating it as the desktop program does) the database
// in the application data directory and serves every command on loopback:
//   POST /invoke/{command} with the JSON argument object as body
//   -> 200 with the command's JSON result, or 400 with the error text.
// Requests whose Host is not a loopback name are refused. The first line on
// standard output is "LISTENING http://127.0.0.1:PORT/". SIGTERM or SIGINT
// stops it, whenever it arrives: the signals are blocked in every thread
// from the start and taken by one thread of their own, which makes network
// commands give up and stops the listener once it runs. Should a task still
// hold the end up after a few seconds, the process ends without it (what
// each command committed stays).
//
//   tessavon-server [--data-dir DIR] [--port N] [--static-dir DIR]
//                   [--update-endpoint URL] [--update-pubkey KEY] [--update-install-path PATH]
//                   [--lan-loopback] [--news-time-limits CONNECT_MS,TOTAL_MS]
//                   [--lan-client-source ADDRESS] [--database-length-limit BYTES]
// Without --static-dir it serves the front end's files embedded in it. The
// updater services install into --update-install-path (default:
// DATA_DIR/updates/tessavon), never into the server itself. With
// --lan-loopback a LAN pairing listens on 127.0.0.1 instead of this
// computer's LAN address, so tests never open a port on a real network.
// Test settings: --news-time-limits shortens the news fetch's time limits
// (10 s to connect, 30 s in all); --lan-client-source makes the phone's LAN
// requests leave from that loopback address; --database-length-limit lowers
// the engine's limit on the length of one text or blob (about a gigabyte)
// for the connection opened at start, so that a small file reaches the
// refusal of a value too large.
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "app/command_tables.h"
#include "app/setup.h"
#include "core/allocator.h"
#include "core/app_config.h"
#include "database/pool.h"
#include "server/server_platform.h"
#include "shell/dispatcher.h"

namespace {

using namespace std::chrono_literals;

// How long the end may wait for tasks once a stop signal came.
constexpr auto kStopGrace = 5s;

int usage() {
  std::cerr << "usage: tessavon-server [--data-dir DIR] [--port N] [--static-dir DIR]\n"
               "                       [--update-endpoint URL] [--update-pubkey KEY] [--update-install-path PATH]\n"
               "                       [--lan-loopback] [--news-time-limits CONNECT_MS,TOTAL_MS]\n"
               "                       [--lan-client-source ADDRESS] [--database-length-limit BYTES]\n";
  return 2;
}

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// "CONNECT_MS,TOTAL_MS", both above 0.
std::optional<tessavon::NetworkTimeLimits> parse_time_limits(const std::string& text) {
  long connect = 0;
  long total = 0;
  char rest = 0;
  if (std::sscanf(text.c_str(), "%ld,%ld%c", &connect, &total, &rest) != 2 || connect <= 0 || total <= 0) {
    return std::nullopt;
  }
  return tessavon::NetworkTimeLimits{std::chrono::milliseconds(connect), std::chrono::milliseconds(total)};
}

// A byte count above 0 (the engine takes no more than its own maximum).
std::optional<int> parse_length_limit(const std::string& text) {
  int bytes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  if (error != std::errc() || end != text.data() + text.size() || bytes <= 0) return std::nullopt;
  return bytes;
}

// The command line's settings; what is not given keeps its default here.
struct ServerOptions {
  std::optional<std::filesystem::path> data_dir;
  std::optional<tessavon::NetworkTimeLimits> news_time_limits;
  std::optional<std::string> lan_client_source;
  std::optional<int> length_limit;
  std::optional<std::filesystem::path> static_dir;
  std::optional<std::filesystem::path> update_install_path;
  std::string update_endpoint{tessavon::kDefaultUpdateEndpoint};
  std::string update_pubkey{tessavon::kDefaultUpdatePublicKey};
  int port = 0;
  bool lan_loopback = false;
};

// None for an unknown option, a missing value or a value out of its range.
std::optional<ServerOptions> parse_options(int argc, char** argv) {
  ServerOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--data-dir" && i + 1 < argc) {
      o.data_dir = argv[++i];
    } else if (arg == "--static-dir" && i + 1 < argc) {
      o.static_dir = argv[++i];
    } else if (arg == "--update-endpoint" && i + 1 < argc) {
      o.update_endpoint = argv[++i];
    } else if (arg == "--update-pubkey" && i + 1 < argc) {
      o.update_pubkey = argv[++i];
    } else if (arg == "--update-install-path" && i + 1 < argc) {
      o.update_install_path = argv[++i];
    } else if (arg == "--lan-loopback") {
      o.lan_loopback = true;
    } else if (arg == "--news-time-limits" && i + 1 < argc) {
      o.news_time_limits = parse_time_limits(argv[++i]);
      if (!o.news_time_limits) return std::nullopt;
    } else if (arg == "--lan-client-source" && i + 1 < argc) {
      o.lan_client_source = argv[++i];
    } else if (arg == "--database-length-limit" && i + 1 < argc) {
      o.length_limit = parse_length_limit(argv[++i]);
      if (!o.length_limit) return std::nullopt;
    } else if (arg == "--port" && i + 1 < argc) {
      o.port = std::atoi(argv[++i]);
      if (o.port < 0 || o.port > 65535) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

// Lowers the engine's limit on one value's length for the connection that
// the commands share.
tessavon::Status limit_value_length(tessavon::db::DbState& db, int bytes) {
  auto guard = tessavon::db::lock_connection(db);
  if (!guard) return tessavon::fail(std::move(guard.error()));
  sqlite3_limit(guard->connection().handle(), SQLITE_LIMIT_LENGTH, bytes);
  return {};
}

// The platform with the test settings the command line asked for and the
// updater's services.
void configure_platform(tessavon::server::ServerPlatform& platform, const ServerOptions& o,
                        const std::filesystem::path& data_dir) {
  if (o.lan_loopback) platform.listen_lan_on_loopback();
  if (o.news_time_limits) platform.set_news_time_limits(*o.news_time_limits);
  if (o.lan_client_source) platform.set_lan_client_source_address(*o.lan_client_source);
  platform.configure_updater({o.update_endpoint, o.update_pubkey,
                              std::string(tessavon::kUpdatePlatformKeyPrefix) + std::string(tessavon::kBuildArch),
                              std::string(tessavon::kAppVersion),
                              o.update_install_path.value_or(data_dir / "updates" / "tessavon")});
}

// Waits for a stop signal until `served` is set; on one, makes network
// commands give up and stops the listener, repeating until it has ended,
// since a stop before the listener runs would otherwise be lost.
void handle_stop_signals(const sigset_t& signals, const std::atomic<bool>& served, httplib::Server& server,
                         tessavon::shell::Dispatcher& dispatcher) {
  const timespec turn{0, 100'000'000};
  while (!served.load()) {
    if (::sigtimedwait(&signals, nullptr, &turn) <= 0) continue;
    dispatcher.cancel_network_tasks();
    // The end must not wait for ever on a task that does not finish.
    std::thread([] {
      std::this_thread::sleep_for(kStopGrace);
      std::fflush(nullptr);
      ::_exit(0);
    }).detach();
    while (!served.load()) {
      if (server.is_running()) server.stop();
      std::this_thread::sleep_for(10ms);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  tessavon::keep_freed_memory();
  // Before any thread starts, so that every thread inherits the mask and a
  // stop signal waits for its own thread, whenever it comes.
  const sigset_t signals = stop_signals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const std::optional<ServerOptions> options = parse_options(argc, argv);
  if (!options) return usage();
  const auto data_dir = options->data_dir ? options->data_dir : tessavon::app::default_app_data_dir();
  if (!data_dir) {
    std::cerr << "failed to resolve app data directory\n";
    return 101;
  }
  auto backend = tessavon::app::setup_backend(*data_dir);
  if (!backend) {
    std::cerr << backend.error() << "\n";
    return 101;
  }
  if (options->length_limit) {
    if (auto limited = limit_value_length(*backend->db, *options->length_limit); !limited) {
      std::cerr << limited.error() << "\n";
      return 101;
    }
  }

  tessavon::server::ServerPlatform platform(*data_dir);
  configure_platform(platform, *options, *data_dir);
  tessavon::shell::TaskPool pool(4);
  tessavon::shell::Dispatcher dispatcher({platform, *backend->db, *backend->lan}, pool, tessavon::app::command_table());

  httplib::Server server;
  // Every call waits on its connection for its answer; calls that wait on
  // the network must leave connections for the others.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_read_timeout(30, 0);
  server.set_write_timeout(30, 0);
  tessavon::server::install_routes(server, dispatcher, platform, options->static_dir);

  const int port = options->port;
  const int bound =
      port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::cerr << "cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::atomic<bool> served{false};
  std::thread stopper([&] { handle_stop_signals(signals, served, server, dispatcher); });
  std::printf("LISTENING http://127.0.0.1:%d/\n", bound);
  std::fflush(stdout);
  server.listen_after_bind();
  served = true;
  stopper.join();
  // Network commands still running give up now rather than at their time
  // limit, so the dispatcher's end does not wait for them.
  dispatcher.cancel_network_tasks();
  return 0;
}
