/*
 * Carries a bundle from the database to a JSON file and back. The export collects the text as
 * pieces, then asks for a path and hands the pieces to the atomic write. The import streams the
 * picked file through a `JsonReader` into entries and merges a view of them, so `entries` has to
 * live until the merge returns.
 */
#include "sync/sync_file.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "core/clock.h"
#include "core/files.h"
#include "database/master_changes.h"
#include "sync/sync_bundle.h"
#include "sync/sync_merge.h"

namespace tessavon::sync {

namespace {

FileDialogOptions sync_file_dialog() {
  FileDialogOptions options;
  options.filters.push_back(FileFilter{"JSON", {"json"}});
  return options;
}

// Pieces of about this size: large enough that writing them costs nothing
// extra, small enough that the slack of the last one does not matter.
constexpr std::size_t kPieceBytes = 8 << 20;

}  // namespace

std::string SyncFileText::joined() const {
  std::string out;
  for (const auto& piece : pieces) out += piece;
  return out;
}

Result<SyncFileText> build_sync_file_text(db::Connection& conn) {
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  SyncFileText file;
  std::string piece;
  // A piece is cut only once it has passed 8 MiB, so the reserve is 9 MiB: an overshoot of up to 1
  // MiB fits without the buffer growing.
  piece.reserve(kPieceBytes + kPieceBytes / 8);
  JsonWriter out(piece, 2);
  const auto take_full_piece = [&] {
    if (piece.size() < kPieceBytes) return;
    file.pieces.push_back(std::move(piece));
    // `out` keeps writing into this same string, and a moved-from string has no specified content,
    // so it is made empty explicitly.
    piece = std::string();
    piece.reserve(kPieceBytes + kPieceBytes / 8);
  };
  if (auto s = write_sync_bundle_from_db(conn, out, true, now, take_full_piece); !s) return fail(std::move(s.error()));
  piece.shrink_to_fit();
  file.pieces.push_back(std::move(piece));
  file.stamp = format_utc(now, "%Y-%m-%d-%H%M%S");
  return file;
}

Result<std::string> export_sync_oplog_body(AppHandle& app, db::DbState& state) {
  auto file = db::with_connection(state, [](db::Connection& conn) { return build_sync_file_text(conn); });
  if (!file) return fail(std::move(file.error()));
  FileDialogOptions options = sync_file_dialog();
  options.default_file_name = "velko-sync-" + file->stamp + ".json";
  // Asked only now because the suggested name needs the stamp of the finished text; cancelling
  // discards that text.
  const auto path = app.pick_save_file(options);
  if (!path) return fail(std::string(kExportAbgebrochen));
  if (auto written = write_file_atomically(*path, file->pieces); !written) return fail(std::move(written.error()));
  return std::string(kSyncDateiGespeichert);
}

Result<MergeReport> import_sync_oplog_body(AppHandle& app, db::DbState& state) {
  const auto path = app.pick_open_file(sync_file_dialog());
  if (!path) return fail(std::string(kImportAbgebrochen));
  auto file = RegularFile::open(*path);
  if (!file) return fail(std::move(file.error().detail));
  // Read as a stream: only the entries are held, never the file's text.
  std::uintmax_t at = 0;
  const JsonSource source = [&](char* into, std::size_t room) -> Result<std::size_t> {
    // Never more than what is left, so the subtraction cannot wrap: 10,000 bytes with room for
    // 4,096 give 4,096, 4,096, 1,808 and then 0.
    const auto n = static_cast<std::size_t>(std::min<std::uintmax_t>(room, file->size() - at));
    if (auto s = file->read_at(at, std::span<char>(into, n)); !s) return fail(std::move(s.error()));
    at += n;
    return n;
  };
  bool has_stammdaten = false;
  JsonReader in(source, JsonReadOptions{.stream_step_limit = kWirePartLimit});
  auto entries = read_sync_bundle_entries(in, has_stammdaten);
  if (!entries || !in.finish()) return fail(std::string(kKeineSyncDatei));
  SyncBundleView view = view_of(*entries);
  // `view_of` gets the entries alone, so the reader's flag is carried over by hand.
  view.has_stammdaten = has_stammdaten;
  return db::with_connection(state, [&](db::Connection& conn) { return merge_sync_file_bundle(conn, view); });
}

Result<MergeReport> merge_sync_file_bundle(db::Connection& conn, const SyncBundleView& bundle) {
  return db::without_change_counting(conn, [&] { return merge_sync_bundle(conn, bundle); });
}

}  // namespace tessavon::sync
