/*
 * Finds the data directory and turns it into a running back end. The steps depend on their order:
 * the log comes first so that later failures have somewhere to go, and leftovers are cleared
 * before the database file is opened.
 */
#include "app/setup.h"

#include <cstdlib>

#include "core/error_log.h"
#include "core/fault.h"
#include "core/files.h"
#include "sync/backup/backup.h"

namespace tessavon::app {

std::optional<std::filesystem::path> default_app_data_dir() {
  std::filesystem::path base;
  // A variable set to an empty text counts as unset. With `XDG_DATA_HOME` empty and
  // `HOME=/home/a`, the base becomes `/home/a/.local/share`.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / std::string(kAppIdentifier);
}

Result<Backend> setup_backend(const std::filesystem::path& data_dir) {
  if (auto r = init_error_log(data_dir); !r) return fail("failed to initialise error log: " + r.error());
  install_panic_hook();
  // What a killed run of the program left behind.
  remove_abandoned_temp_dirs(data_dir);
  sync::remove_restore_leftovers(data_dir / std::string(kDatabaseFileName));
  auto conn = db::open_database(data_dir / std::string(kDatabaseFileName));
  if (!conn) {
    const std::string text = "failed to open local database: " + conn.error();
    log_panic(panic_description(text));
    return fail(text);
  }
  Backend backend;
  backend.data_dir = data_dir;
  // Held by pointer, so the state objects keep their address when the `Backend` is moved out to
  // the caller.
  backend.db = std::make_unique<db::DbState>(data_dir / std::string(kDatabaseFileName), std::move(*conn));
  backend.lan = std::make_unique<sync::LanPairingState>();
  return backend;
}

}  // namespace tessavon::app
