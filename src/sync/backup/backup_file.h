// The bodies of the backup commands (their rows are in
// sync/backup/backup_commands.h): `create_backup` writes a copy of the live database
// to a file chosen in a save dialog; `restore_backup` checks a file chosen in
// an open dialog and puts it in place of the database.
//
// Contract:
// - Both wait for a dialog, so they run as tasks; no lock is held while a
//   dialog is open.
// - `create_backup_body` copies under the connection lock in the logged
//   wrapper (a failure is written to the error log); a cancelled dialog is
//   not logged.
// - `restore_backup_body` checks the file without any lock and then holds
//   the lock from closing the connection until it is reopened. It writes
//   nothing to the error log.
#pragma once

#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/result.h"
#include "database/pool.h"

namespace tessavon::sync {

inline constexpr std::string_view kBackupGespeichert = "Backup gespeichert.";
inline constexpr std::string_view kBackupWiederhergestellt = "Backup wiederhergestellt.";
inline constexpr std::string_view kSqliteFilterName = "SQLite-Datenbank";

// "velko-backup-{local date}.db".
std::string default_backup_file_name(std::string_view local_date);

Result<std::string> create_backup_body(AppHandle& app, db::DbState& state);
Result<std::string> restore_backup_body(AppHandle& app, db::DbState& state);

}  // namespace tessavon::sync
