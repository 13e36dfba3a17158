// The export commands: the plant-protection record of a year as CSV and
// JSON, the parcel overview, the field record of one field or of all fields
// of a year, and a land-swap agreement as PDF.
//
// Every export takes the same road: it reads its records and builds the
// whole file in memory under the connection lock, forms the proposed file
// name, releases the lock, and only then opens the save dialog
// (`save_export_file`), so that no dialog ever waits while holding the
// database. Checks that need no database run before the lock.
//
// The file is written through `write_export_file`: missing folders are
// created, the bytes land in a temporary file beside the target and replace
// it only when complete, so a failure never leaves half an export under the
// chosen name and an existing file there stays intact.
//
// None of these write the error log; every failure is the text the page
// shows. The bodies wait for a dialog, so they run as task commands.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"
#include "database/pool.h"

namespace tessavon::importexport {

inline constexpr std::string_view kExportGespeichert = "Export gespeichert.";
inline constexpr std::string_view kKeineDerAusgewaehltenFlaechen = "Keine der ausgewählten Flächen wurde gefunden.";

// What an export hands to the save step: the whole file, the proposed name
// and the one file-type filter ("CSV", "JSON", "PDF"; its extension is the
// name in lower case).
struct SaveRequest {
  std::string bytes;
  std::string default_file_name;
  std::string filter_name;
};

// Creates the missing folders of `path`, then writes the bytes atomically.
// "Export gespeichert." or the file system's error text.
Result<std::string> write_export_file(const std::filesystem::path& path, std::string_view bytes);

// The save dialog with the proposed name and the one filter, then
// `write_export_file`. "Export abgebrochen." when the user cancels. Must not
// be called while the database lock is held.
Result<std::string> save_export_file(AppHandle& app, const SaveRequest& request);

// The command bodies. Each returns "Export gespeichert." or the failure text.
Result<std::string> export_psm_csv_body(AppHandle& app, db::DbState& db, std::optional<int> jahr);
Result<std::string> export_psm_json_body(AppHandle& app, db::DbState& db, std::optional<int> jahr);
Result<std::string> export_flaechen_pdf_body(AppHandle& app, db::DbState& db, const std::vector<std::string>& ids,
                                             const std::vector<std::string>& columns);
Result<std::string> export_schlag_pdf_body(AppHandle& app, db::DbState& db, const std::string& schlag_id,
                                           std::optional<int> jahr);
Result<std::string> export_all_schlaege_pdf_body(AppHandle& app, db::DbState& db, std::optional<int> jahr);
Result<std::string> export_tauschvereinbarung_pdf_body(AppHandle& app, db::DbState& db, const std::string& id);

}  // namespace tessavon::importexport
