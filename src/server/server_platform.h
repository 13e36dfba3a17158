// The headless server's stand-in for the desktop platform: file dialogs
// answer from a queue that tests fill over HTTP, the opener records what it
// was asked to open, and events are kept for the page to fetch.
//
// Thread-safety: the settings (`listen_lan_on_loopback`, the test settings,
// `configure_updater`) are made before serving; everything else may be
// called from any thread, the routes' and the commands', with what it
// records under one mutex. A fault that escapes a route is logged and
// answered with a text.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "platform/core/shell_services.h"
#include "shell/dispatcher.h"

namespace tessavon::server {

class ServerPlatform : public AppHandle {
 public:
  explicit ServerPlatform(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

  std::filesystem::path app_data_dir() const override { return data_dir_; }
  std::string version() const override;
  std::optional<std::filesystem::path> pick_open_file(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> pick_save_file(const FileDialogOptions& options) override;
  Status open_url(std::string_view url) override;
  Status open_path(const std::filesystem::path& path) override;
  void emit_event(std::string_view name, const Json& payload) override;
  // The LAN address a pairing listens on: 127.0.0.1 after
  // `listen_lan_on_loopback` (for tests), else this computer's LAN address.
  Result<std::string> lan_ipv4_address() override;
  void listen_lan_on_loopback() { lan_on_loopback_ = true; }
  // Test settings, made before serving: shorter time limits for the news
  // fetch, and the loopback address the phone's LAN requests leave from.
  NetworkTimeLimits news_time_limits() const override { return news_time_limits_; }
  void set_news_time_limits(NetworkTimeLimits limits) { news_time_limits_ = limits; }
  std::optional<std::string> lan_client_source_address() const override { return lan_client_source_; }
  void set_lan_client_source_address(std::string address) { lan_client_source_ = std::move(address); }

  // Test hooks: the answer of the next file dialog (none = cancel), and what
  // the opener and the event channel have seen.
  void queue_dialog_answer(std::optional<std::filesystem::path> answer);
  Json snapshot() const;

  // Events after the first `from` ones, waiting up to `wait` for one to
  // arrive; used by the page's event stream.
  std::vector<Json> events_since(std::size_t from, std::chrono::milliseconds wait);

  // The shell's own services (version, updater, restart) as the page calls
  // them; answers like a command: JSON text or an error text. The updater
  // installs into `updater.install_path`; a restart is only recorded.
  void configure_updater(platform::UpdaterConfig updater);
  Result<std::string> shell_service(std::string_view service, const SortedJson& args);

 private:
  std::optional<std::filesystem::path> next_dialog_answer(const char* kind, const FileDialogOptions& options);

  const std::filesystem::path data_dir_;
  mutable std::mutex mutex_;
  std::deque<std::optional<std::filesystem::path>> dialog_answers_;  // guarded by mutex_
  Json dialogs_ = Json::array();                                     // guarded by mutex_
  Json opened_ = Json::array();                                      // guarded by mutex_
  Json events_ = Json::array();                                      // guarded by mutex_
  int relaunches_ = 0;                                               // guarded by mutex_
  bool lan_on_loopback_ = false;                                     // set before serving
  NetworkTimeLimits news_time_limits_;                               // set before serving
  std::optional<std::string> lan_client_source_;                     // set before serving
  std::unique_ptr<platform::ShellServices> services_;                // set before serving
  std::condition_variable event_arrived_;
};

// Adds the routes: POST /invoke/{command}, POST /shell/{service}, the event
// stream GET /events, the test routes under /test/, and the front end's
// files: the embedded ones, or those in `static_dir` when given.
void install_routes(httplib::Server& server, shell::Dispatcher& dispatcher, ServerPlatform& platform,
                    const std::optional<std::filesystem::path>& static_dir);

// True for Host header values that name the loopback interface.
bool is_loopback_host(std::string_view host);

}  // namespace tessavon::server
