// The sync file: a bundle written to a file the user places with a save
// dialog, and such a file picked in an open dialog, read and merged.
//
// Contract:
// - Both run as tasks: they wait for their dialog. The database lock is
//   never held while a dialog is open: the export builds its text under the
//   lock and releases it first; the import takes it only after the file has
//   been read and decoded.
// - The file is written beside the chosen path and renamed over it once
//   complete, so the chosen name never holds half a bundle.
// - Failures inside the lock are logged by `with_connection`; a cancelled
//   dialog, a file error and an unreadable file are not.
// - The import decodes the file's snapshot only to check it (the merge of a
//   sync file never applies it), so the decoded bundle holds the entries
//   alone beside the file's bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"
#include "database/pool.h"
#include "sync/wire.h"

namespace tessavon::sync {

inline constexpr std::string_view kSyncDateiGespeichert = "Sync-Datei gespeichert.";
inline constexpr std::string_view kKeineSyncDatei = "Datei ist keine gültige Tessavon-Sync-Datei.";

// The bundle with its master data as the pretty text of a sync file, and
// the UTC time stamp of its default name ("%Y-%m-%d-%H%M%S"), both taken at
// the same instant. The text is written straight from the database, entry
// by entry and row by row, and held in pieces of a few megabytes in their
// order: a file of hundreds of megabytes is never held twice, nor copied
// into a larger buffer as it grows.
struct SyncFileText {
  std::vector<std::string> pieces;
  std::string stamp;

  std::string joined() const;
};
Result<SyncFileText> build_sync_file_text(db::Connection& conn);

Result<std::string> export_sync_oplog_body(AppHandle& app, db::DbState& state);
Result<MergeReport> import_sync_oplog_body(AppHandle& app, db::DbState& state);

// A sync file's bundle merged as the import merges it: with the master
// data's change counting off. A file is the exception beside the daily LAN
// sync and may bring a farm's whole history, where the counting's triggers,
// fired for every entry and every row written for it, would cost more than
// reading the master data once more: the kept digest is dropped instead and
// read from the tables at the next LAN sync.
Result<MergeReport> merge_sync_file_bundle(db::Connection& conn, const SyncBundleView& bundle);

}  // namespace tessavon::sync
