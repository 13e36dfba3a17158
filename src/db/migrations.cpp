#include "db/migrations.h"

namespace tessavon::db {

// Placeholder ladder: only the tables the core needs. Replaced by the full
// ladder.
DbResult<void> run_migration_step(Connection& conn, int step, const std::filesystem::path&) {
  switch (step) {
    case 1:
      return conn.execute_batch(
          "CREATE TABLE IF NOT EXISTS betrieb (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, "
          "created_at TEXT NOT NULL DEFAULT (datetime('now')), updated_at TEXT NOT NULL DEFAULT (datetime('now')));");
    case 17:
      return conn.execute_batch(
          "CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);");
    default:
      return {};
  }
}

}  // namespace tessavon::db
