// Setting up the back end: everything commands rely on, in this order: the
// error log in the application data directory, the panic hook, the removal
// of what a killed run left behind (its temporary folders, a restore's
// staged files), the database file `velko.db` opened and migrated, and the
// two shared state objects.
//
// Used by the desktop program and the headless command server alike.
#pragma once

#include <filesystem>
#include <memory>

#include "core/app_config.h"
#include "core/result.h"
#include "database/pool.h"
#include "sync/lan/lan_state.h"

namespace tessavon::app {

// The user's application data directory as the desktop program resolves it
// ($XDG_DATA_HOME, else ~/.local/share, joined with the identifier); none
// when neither is known.
std::optional<std::filesystem::path> default_app_data_dir();

struct Backend {
  std::filesystem::path data_dir;
  std::unique_ptr<db::DbState> db;
  std::unique_ptr<sync::LanPairingState> lan;
};

// Runs the setup steps on `data_dir`. Failures are the fatal start-up texts
// ("failed to initialise error log: …", "failed to open local database: …");
// a failed database open is also written to the error log as a panic.
Result<Backend> setup_backend(const std::filesystem::path& data_dir);

}  // namespace tessavon::app
