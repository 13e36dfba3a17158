// Contract documents as files: the import of a file the user picks into the
// document store, the commands that list, re-date, open and remove a
// partner's documents, and the farm's delete, which takes the farm's
// documents with it (the farm register's other commands:
// register/betrieb_commands.h).
//
// Contract:
// - `import_vertragsdokument` is a task command: it opens the platform's
//   file dialog before it takes the connection lock, and then holds the lock
//   over the checks, the copy and the insert. The copy goes to a temporary
//   file in the document's folder and is renamed into place only when
//   complete, so no half-copied document ever stands under its final name.
// - Open and remove act only on stored paths that lie inside the document
//   store; open hands only the accepted file types to the default program
//   and does so after the lock is released.
// - None of these commands writes the error log.
#pragma once

#include <filesystem>
#include <string>

#include "contracts/vertragsdokument.h"
#include "core/command_table.h"

namespace tessavon::contracts {

// The per-user application data directory, which holds the document store.
std::filesystem::path resolve_app_data_dir(const AppHandle& app);

// The body of the import under the connection lock: checks the term, the
// chosen file's name, type and size, copies it into the store and records
// it. A failed insert takes the copied file away again.
Result<Vertragsdokument> store_vertragsdokument(db::Connection& conn, const std::string& betrieb_id,
                                                const std::filesystem::path& data_dir,
                                                const std::string& vertragspartner_id,
                                                const std::filesystem::path& chosen, const std::string& laufzeit_von,
                                                const std::string& laufzeit_bis);

void add_vertragsdokument_commands(CommandTable& table);

}  // namespace tessavon::contracts
