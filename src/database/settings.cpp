/*
 * Reads and writes one text value per key through the connection's cached statements, so repeated
 * calls reuse the prepared SQL; a missing key reads as an empty optional.
 */
#include "database/settings.h"

namespace tessavon::db {

Result<std::optional<std::string>> get_app_setting(Connection& conn, std::string_view key) {
  return conn.query_optional<std::string>("SELECT value FROM app_settings WHERE key = ?1", {key});
}

Result<void> set_app_setting(Connection& conn, std::string_view key, std::string_view value) {
  auto r = conn.execute_cached(
      "INSERT INTO app_settings (key, value) VALUES (?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {key, value});
  if (!r) return fail(std::move(r.error()));
  return {};
}

}  // namespace tessavon::db
