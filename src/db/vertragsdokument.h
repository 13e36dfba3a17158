// Contract documents as the farm delete needs them: the stored paths of a
// farm's documents, and the removal of one stored file with its emptied
// folders.
//
// Stored paths are relative to the application data directory and lie in
// the document store "dokumente/pachtvertraege/{partner}/{document}/{file}".
// They are read from the database, which a restored backup may have brought
// from elsewhere, so `remove_dokument_file` touches nothing outside the store.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"

namespace tessavon::db {

// The store below the application data directory.
inline constexpr std::string_view kDokumentStoreDir = "dokumente/pachtvertraege";

// The `dokument_pfad` of every document of the farm, in the database's order.
DbResult<std::vector<std::string>> list_vertragsdokument_paths(Connection& conn, const std::string& betrieb_id);

// Deletes the file at `data_dir` joined with `dokument_pfad`, then its folder
// and the folder above when they are empty, never the store itself. A path
// that is absolute, holds a ".." component or does not lie inside the store
// is skipped. Never fails: every failure is ignored.
void remove_dokument_file(const std::filesystem::path& data_dir, std::string_view dokument_pfad);

}  // namespace tessavon::db
