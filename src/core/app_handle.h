// What command bodies may ask of the platform they run on.
//
// The desktop window (GTK/WebKit) and the headless command server each
// implement this interface; commands never see which one they talk to.
// Every method may be called from any thread. The dialog methods block the
// calling thread until the user answers, so they are only called from task
// commands, and never while the database lock is held.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace tessavon {

struct FileFilter {
  std::string name;                     // "CSV-Datei"
  std::vector<std::string> extensions;  // {"csv"}, without dots
};

struct FileDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_file_name;  // save dialogs only
};

// How long an outgoing request may wait: for its connection, and in all.
struct NetworkTimeLimits {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{30'000};
};

// What a command answers when the user closes a file dialog without choosing:
// a file to read, the export's file, the sync file to write or read, the
// backup's target and the backup to restore.
inline constexpr std::string_view kAuswahlAbgebrochen = "Auswahl abgebrochen.";
inline constexpr std::string_view kExportAbgebrochen = "Export abgebrochen.";
inline constexpr std::string_view kImportAbgebrochen = "Import abgebrochen.";
inline constexpr std::string_view kBackupAbgebrochen = "Backup abgebrochen.";
inline constexpr std::string_view kWiederherstellungAbgebrochen = "Wiederherstellung abgebrochen.";

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The per-user application data directory (holds velko.db, logs/, dokumente/).
  virtual std::filesystem::path app_data_dir() const = 0;
  // The program's version text ("0.15.1").
  virtual std::string version() const = 0;

  // None when the user cancelled.
  virtual std::optional<std::filesystem::path> pick_open_file(const FileDialogOptions& options) = 0;
  virtual std::optional<std::filesystem::path> pick_save_file(const FileDialogOptions& options) = 0;

  // Hands an http, https, mailto or tel address to the system's default
  // program. The error is the platform's text.
  virtual Status open_url(std::string_view url) = 0;
  // Opens a file with the system's default program.
  virtual Status open_path(const std::filesystem::path& path) = 0;

  // Sends an event with a JSON payload to the page.
  virtual void emit_event(std::string_view name, const Json& payload) = 0;

  // This computer's IPv4 address on the local network, on which a LAN
  // pairing listens (`find_lan_ipv4_address`, sync/lan/lan_address.h). A test
  // platform answers loopback.
  virtual Result<std::string> lan_ipv4_address() = 0;

  // Time limits of the news fetch; a test platform shortens them.
  virtual NetworkTimeLimits news_time_limits() const { return {}; }

  // The local address the phone's LAN requests leave from; none lets the
  // system choose. A test platform names another loopback address, so the
  // desktop sees the phone as a peer of its own.
  virtual std::optional<std::string> lan_client_source_address() const { return std::nullopt; }
};

}  // namespace tessavon
