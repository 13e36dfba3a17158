/*
 * Runs backup and restore from a file dialog to the final message. Each body asks for a path
 * first, and a cancelled dialog returns an error before the database is touched. A restore swaps
 * the chosen file in only after it has passed validation.
 */
#include "sync/backup/backup_file.h"

#include "core/clock.h"
#include "sync/backup/backup.h"

namespace tessavon::sync {

namespace {

FileDialogOptions database_dialog(std::string default_file_name) {
  FileDialogOptions options;
  options.filters.push_back(FileFilter{std::string(kSqliteFilterName), {"db"}});
  options.default_file_name = std::move(default_file_name);
  return options;
}

}  // namespace

std::string default_backup_file_name(std::string_view local_date) {
  return "velko-backup-" + std::string(local_date) + ".db";
}

Result<std::string> create_backup_body(AppHandle& app, db::DbState& state) {
  const auto target = app.pick_save_file(database_dialog(default_backup_file_name(local_date_today())));
  if (!target) return fail(std::string(kBackupAbgebrochen));
  // The connection is taken only after the dialog has closed, so its lock is not held while the
  // user chooses.
  auto written = db::with_connection(state, [&](db::Connection& conn) { return write_backup_file(conn, *target); });
  if (!written) return fail(std::move(written.error()));
  return std::string(kBackupGespeichert);
}

Result<std::string> restore_backup_body(AppHandle& app, db::DbState& state) {
  const auto backup = app.pick_open_file(database_dialog({}));
  if (!backup) return fail(std::string(kWiederherstellungAbgebrochen));
  // Checked before the live connection is closed, so a rejected file leaves it open.
  if (auto valid = validate_backup_file(*backup); !valid) return fail(std::move(valid.error()));
  if (auto swapped = reopen_after_restore(state, *backup); !swapped) return fail(std::move(swapped.error()));
  return std::string(kBackupWiederhergestellt);
}

}  // namespace tessavon::sync
