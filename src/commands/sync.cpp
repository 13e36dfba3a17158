/*
 * Moves the sync data through JSON files the user picks. Export builds the whole text from the
 * database, then asks for a target and writes it; import asks for a file, reads and parses it, and
 * only then takes the connection to merge. A cancelled dialog ends either way as an error text.
 */
#include "commands/sync.h"

#include <chrono>

#include "core/clock.h"
#include "core/files.h"
#include "db/sync_bundle.h"
#include "db/sync_merge.h"

namespace tessavon::commands {

namespace {

FileDialogOptions sync_file_dialog() {
  FileDialogOptions options;
  options.filters.push_back(FileFilter{"JSON", {"json"}});
  return options;
}

}  // namespace

Result<SyncFileText> build_sync_file_text(db::Connection& conn) {
  // Read once, so the bundle and the stamp in the file name carry the same moment.
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  auto bundle = db::build_sync_bundle(conn, true, now);
  if (!bundle) return fail(std::move(bundle.error()));
  return SyncFileText{sync::write_sync_bundle(*bundle, sync::JsonLayout::pretty), format_utc(now, "%Y-%m-%d-%H%M%S")};
}

Result<std::string> export_sync_oplog_body(AppHandle& app, db::DbState& state) {
  // The connection is used only inside the lambda, so the dialog below does not wait for the user
  // while working on it.
  auto file = db::with_connection(state, [](db::Connection& conn) { return build_sync_file_text(conn); });
  if (!file) return fail(std::move(file.error()));
  FileDialogOptions options = sync_file_dialog();
  options.default_file_name = "velko-sync-" + file->stamp + ".json";
  const auto path = app.pick_save_file(options);
  if (!path) return fail(std::string(kExportAbgebrochen));
  if (auto written = write_file_atomically(*path, file->text); !written) return fail(std::move(written.error()));
  return std::string(kSyncDateiGespeichert);
}

Result<sync::MergeReport> import_sync_oplog_body(AppHandle& app, db::DbState& state) {
  const auto path = app.pick_open_file(sync_file_dialog());
  if (!path) return fail(std::string(kImportAbgebrochen));
  auto bytes = read_regular_file(*path);
  if (!bytes) return fail(std::move(bytes.error().detail));
  auto bundle = sync::read_sync_bundle(*bytes);
  // Whatever the parser objected to, the user reads one fixed text, and the database has not been
  // touched.
  if (!bundle) return fail(std::string(kKeineSyncDatei));
  return db::with_connection(state, [&](db::Connection& conn) { return db::merge_sync_bundle(conn, *bundle); });
}

}  // namespace tessavon::commands
