// The field-shape import as two commands: the preview asks for the archive,
// reads it and returns its rows without touching the database; the import
// reads the same path again and creates a field for every usable row whose
// name is new to the farm, with the crop year of the chosen harvest year
// when the row names a crop.
//
// Contract:
// - `preview_schlag_shape_import_body` waits for the open dialog, so it runs
//   as a task; it takes no lock.
// - `import_schlag_shapes` unpacks the archive and reads its workbook before
//   it takes the connection lock, then stores the rows as the shape reader
//   builds them (a reading failure anywhere imports nothing and is the
//   answer), in one transaction with one savepoint per run of rows, a run
//   in which a row fails stored again with one savepoint per shape: a
//   field and its crop year stay or go together; a row that cannot be
//   stored is listed with its reason and leaves the others imported; a
//   failure of the transaction itself imports nothing.
// - Neither writes the error log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"
#include "database/pool.h"
#include "importexport/shape_rows.h"

namespace tessavon::importexport {

struct ShapeImportPreview {
  std::string pfad;
  std::vector<importexport::ShapeImportRow> rows;
};

void write_record(JsonStream& w, const ShapeImportPreview& preview);

// The preview's answer, written straight into one buffer sized for it: the
// outlines make it megabytes long, and a document tree would copy each of
// them once more.
std::string preview_text(const ShapeImportPreview& preview);

// A row without `fehler` that was not stored.
struct ShapeImportSkip {
  std::uint64_t zeile = 0;
  std::string name;
  std::string grund;
};

void write_record(JsonStream& w, const ShapeImportSkip& skip);

struct ShapeImportResult {
  std::uint64_t created = 0;
  std::uint64_t skipped = 0;  // rows with a `fehler`
  std::vector<ShapeImportSkip> errors;
};

void write_record(JsonStream& w, const ShapeImportResult& result);

Result<ShapeImportPreview> preview_schlag_shape_import_body(AppHandle& app);

Result<ShapeImportResult> import_schlag_shapes(db::DbState& state, const std::filesystem::path& data_dir,
                                               const std::string& path, int jahr);

// The import's write step on a held connection: one transaction, rows
// stored as `import_schlag_shapes` stores them.
Result<ShapeImportResult> import_shape_rows(db::Connection& conn, const std::string& betrieb_id,
                                            const std::vector<importexport::ShapeImportRow>& rows, int jahr);

}  // namespace tessavon::importexport
