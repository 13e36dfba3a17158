// Contract documents: the rows of `vertragsdokument` (a partner's signed
// contract as a stored file, with the contract's term), the stored paths of
// a farm's documents for the farm delete, the one check that a stored path
// lies inside the document store, and the removal of one stored file with
// its emptied folders.
//
// Stored paths are relative to the application data directory and lie in
// the document store "dokumente/pachtvertraege/{partner}/{document}/{file}".
// They are read from the database, which a restored backup may have brought
// from elsewhere, so nothing here touches a file outside the store.
//
// Contract: the row functions run on a connection the caller holds under the
// connection lock and take the farm's id, which every statement filters on;
// each is one statement (the delete reads the row first). Errors are German
// sentences or the engine's message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/vertragsdokument_namen.h"
#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"
#include "database/sqlite.h"

namespace tessavon::contracts {

inline constexpr std::string_view kVertragsdokumentNichtGefunden = "Vertragsdokument nicht gefunden.";

struct Vertragsdokument {
  std::string id;
  std::string vertragspartner_id;
  std::string dokument_pfad;  // relative to the application data directory, '/' separators
  // Rows carried over from older versions may lack these.
  std::optional<std::string> dokument_name;
  std::optional<std::string> importiert_am;
  std::optional<std::string> laufzeit_von;
  std::optional<std::string> laufzeit_bis;
};

void write_record(JsonStream& w, const Vertragsdokument& d);

// The row as written by the import; the term texts are stored unchanged.
struct NewVertragsdokument {
  std::string id;
  std::string vertragspartner_id;
  std::string dokument_pfad;
  std::string dokument_name;
  std::string importiert_am;
  std::string laufzeit_von;
  std::string laufzeit_bis;
};

// Inserts the row and reads it back. The partner is checked only by the
// foreign key, so an id without partner row fails with the engine's text.
Result<Vertragsdokument> db_insert_vertragsdokument(db::Connection& conn, const std::string& betrieb_id,
                                                    const NewVertragsdokument& row);

// Replaces the term and reads the document back.
Result<Vertragsdokument> db_set_vertragsdokument_laufzeit(db::Connection& conn, const std::string& betrieb_id,
                                                          const std::string& id, const std::string& laufzeit_von,
                                                          const std::string& laufzeit_bis);

// The document, none when the farm has no document with this id.
Result<std::optional<Vertragsdokument>> db_get_vertragsdokument(db::Connection& conn, const std::string& betrieb_id,
                                                                const std::string& id);

// A partner's documents, latest term start first (without start: by import
// date, then by creation).
Result<std::vector<Vertragsdokument>> db_list_vertragsdokumente(db::Connection& conn, const std::string& betrieb_id,
                                                                const std::string& vertragspartner_id);

// Deletes the row; returns its stored path.
Result<std::string> db_delete_vertragsdokument(db::Connection& conn, const std::string& betrieb_id,
                                               const std::string& id);

// The stored path as a relative path below the store, or none when it could
// reach anything else: empty, absolute, with a root or drive, with empty,
// "." or ".." components, or not naming something inside the store's
// folder. Every use of a stored path goes through this check.
std::optional<std::filesystem::path> dokument_path_inside_store(std::string_view dokument_pfad);

// The `dokument_pfad` of every document of the farm, in the database's order.
Result<std::vector<std::string>> list_vertragsdokument_paths(db::Connection& conn, const std::string& betrieb_id);

// Deletes the file at `data_dir` joined with `dokument_pfad`, then its folder
// and the folder above when they are empty, never the store itself. A path
// that `dokument_path_inside_store` refuses is skipped. Never fails: every
// failure is ignored.
void remove_dokument_file(const std::filesystem::path& data_dir, std::string_view dokument_pfad);

// The connection side of `delete_betrieb`: takes the farm's document paths,
// deletes the farm, then removes the document files below `data_dir`
// (failures of the removals are ignored).
Result<void> delete_betrieb_with_documents(db::Connection& conn, const std::filesystem::path& data_dir,
                                           const std::string& id);

}  // namespace tessavon::contracts
