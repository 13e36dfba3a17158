// The migration ladder: the 29 numbered steps that bring a database file
// from any earlier schema version to the current one.
//
// Each step runs on the open connection and returns the first engine error.
// Steps do not run in a transaction of their own unless they say so: what a
// failed step completed stays in the file, and the step runs again from its
// first statement at the next open. Steps that move contract-document files
// receive the documents base directory (the database file's directory).
#pragma once

#include <filesystem>

#include "db/sqlite.h"

namespace tessavon::db {

DbResult<void> run_migration_step(Connection& conn, int step, const std::filesystem::path& documents_base);

}  // namespace tessavon::db
