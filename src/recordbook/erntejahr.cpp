/*
 * Keeps one row per farm and harvest year and reads a missing row as an open year. Writing is an
 * upsert, so callers need not know whether the year was stored before. The guard at the end builds
 * on the single-year read and turns a closed year into an error, which a writer can pass on before
 * it changes anything.
 */
#include "recordbook/erntejahr.h"

namespace tessavon::recordbook {

void write_record(JsonStream& w, const ErntejahrStatus& status) {
  w.begin_object().field("jahr", status.jahr).field("geschlossen", status.geschlossen).end_object();
}

// The outer result carries a database failure, the inner optional a missing row. The has_value
// test must come first, since the second dereference needs a value; no row gives false.
Result<bool> is_erntejahr_geschlossen(db::Connection& conn, const std::string& betrieb_id, std::int32_t jahr) {
  auto v = conn.query_optional<std::int32_t>(
      "SELECT geschlossen FROM erntejahr_status WHERE betrieb_id = ?1 AND jahr = ?2", {betrieb_id, jahr});
  if (!v) return fail(std::move(v.error()));
  return v->has_value() && **v != 0;
}

Result<void> db_set_erntejahr_geschlossen(db::Connection& conn, const std::string& betrieb_id, std::int32_t jahr,
                                          bool geschlossen) {
  // Both statements rely on a unique key over betrieb_id and jahr for ON CONFLICT to match. The
  // flag and the time change together: closing sets 1 and the current UTC time, reopening sets 0
  // and NULL.
  auto r = geschlossen
               ? conn.execute_cached(
                     "INSERT INTO erntejahr_status (betrieb_id, jahr, geschlossen, geschlossen_am) "
                     "VALUES (?1, ?2, 1, datetime('now')) "
                     "ON CONFLICT(betrieb_id, jahr) DO UPDATE SET geschlossen = 1, geschlossen_am = datetime('now')",
                     {betrieb_id, jahr})
               : conn.execute_cached(
                     "INSERT INTO erntejahr_status (betrieb_id, jahr, geschlossen, geschlossen_am) "
                     "VALUES (?1, ?2, 0, NULL) "
                     "ON CONFLICT(betrieb_id, jahr) DO UPDATE SET geschlossen = 0, geschlossen_am = NULL",
                     {betrieb_id, jahr});
  if (!r) return fail(std::move(r.error()));
  return {};
}

Result<std::vector<std::int32_t>> db_list_geschlossene_erntejahre(db::Connection& conn, const std::string& betrieb_id) {
  std::vector<std::int32_t> years;
  auto r =
      conn.query_each("SELECT jahr FROM erntejahr_status WHERE betrieb_id = ?1 AND geschlossen = 1 ORDER BY jahr DESC",
                      {betrieb_id}, [&](const db::Row& row) -> Result<void> {
                        auto y = row.get<std::int32_t>(0);
                        // A column that cannot be read fails the whole call, so no partial list of
                        // years is returned.
                        if (!y) return fail(std::move(y.error()));
                        years.push_back(*y);
                        return {};
                      });
  if (!r) return fail(std::move(r.error()));
  return years;
}

Result<void> ensure_erntejahr_offen(db::Connection& conn, const std::string& betrieb_id, std::int32_t jahr) {
  auto closed = is_erntejahr_geschlossen(conn, betrieb_id, jahr);
  // A failed read is an error too, so the guard reports success solely for a year that was read as
  // open.
  if (!closed) return fail(std::move(closed.error()));
  if (*closed) {
    return fail("Erntejahr " + std::to_string(jahr) + " ist abgeschlossen \xE2\x80\x94 Änderungen sind nicht möglich.");
  }
  return {};
}

}  // namespace tessavon::recordbook
