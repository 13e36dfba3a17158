// The parcel CSV import as two commands: the preview asks for a file, reads
// and parses it and returns its rows without touching the database; the
// import reads the same path again, parses it the same way and creates one
// parcel per usable row.
//
// Contract:
// - `preview_flaechen_csv_body` waits for the open dialog, so it runs as a
//   task; it takes no lock.
// - `import_flaechen_csv_body` reads the file before it takes the connection
//   lock, then writes all rows in one transaction with one savepoint per
//   row: a row that cannot be saved is skipped with its reason and leaves the
//   others imported; a failure of the transaction itself imports nothing.
// - Neither writes the error log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"
#include "database/pool.h"
#include "register/flaechen_csv.h"

namespace tessavon::importexport {

inline constexpr std::string_view kCsvNichtLesbar = "CSV-Datei konnte nicht gelesen werden (wird als UTF-8 erwartet).";
inline constexpr std::string_view kCsvZuGross = "Die CSV-Datei ist zu groß (höchstens 10 MB).";
// A parcel list of a few thousand rows takes a few hundred kilobytes; a
// larger file is refused before it is read, since its preview and import
// would hold memory and the database lock out of all proportion.
inline constexpr std::uintmax_t kCsvMaxBytes = 10 * 1024 * 1024;

struct FlaechenCsvPreview {
  std::string pfad;
  std::vector<registry::FlaechenCsvRow> rows;
};

// The preview's record; a file of many rows is written as text at once
// (`preview_text`, into room reserved for it, so it is never copied while it
// grows).
void write_record(JsonStream& w, const FlaechenCsvPreview& preview);
std::string preview_text(const FlaechenCsvPreview& preview);

struct FlaechenImportSkip {
  std::uint64_t zeile = 0;
  std::optional<std::string> nr;
  std::string grund;
};

void write_record(JsonStream& w, const FlaechenImportSkip& skip);

struct FlaechenImportResult {
  std::uint64_t created = 0;
  std::vector<FlaechenImportSkip> errors;  // `skipped` is their number
};

void write_record(JsonStream& w, const FlaechenImportResult& result);

// The whole file as UTF-8 text: a file over `kCsvMaxBytes` is refused with
// `kCsvZuGross` before it is read, a folder, FIFO or device with
// `kKeineRegulaereDatei` as the other file dialogs say it; any other failure
// is the one read message.
Result<std::string> read_csv_file(const std::filesystem::path& path);

Result<FlaechenCsvPreview> preview_flaechen_csv_body(AppHandle& app);

Result<FlaechenImportResult> import_flaechen_csv_body(db::DbState& state, const std::string& path);

// The import's write step on a held connection (what the body runs under the
// lock): one transaction, one savepoint per importable row.
Result<FlaechenImportResult> import_flaechen_rows(db::Connection& conn, const std::string& betrieb_id,
                                                  const std::vector<registry::FlaechenCsvRow>& rows);

}  // namespace tessavon::importexport
