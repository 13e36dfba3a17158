/*
 * Provides the shared groundwork for writing to the record book: may this field be written in this
 * year, and which year row do the data hang on. A writer first passes the guard for closed year
 * and ownership, then asks for the year row, which is looked up and, if missing, inserted and
 * logged. Errors are handed up unchanged and nothing is rolled back here; that is left to whoever
 * holds the transaction.
 */
#include "recordbook/schlagkartei_frame.h"

#include "core/fault.h"
#include "core/ids.h"
#include "database/oplog.h"
#include "recordbook/erntejahr.h"

namespace tessavon::recordbook {

Result<bool> schlag_belongs_to_betrieb(db::Connection& conn, const std::string& betrieb_id,
                                       const std::string& schlag_id) {
  // A count yields a row even when nothing matches, so an unknown field gives 0 and not a no-rows
  // error.
  auto n = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM schlag WHERE id = ?1 AND betrieb_id = ?2",
                                          {schlag_id, betrieb_id});
  if (!n) return fail(std::move(n.error()));
  return *n > 0;
}

std::string schlag_jahr_id_for(std::string_view schlag_id, std::int32_t jahr) {
  std::string name(schlag_id);
  // The hashed text for field "s1" in 2025 is "s1|2025". Changing its form would give new rows ids
  // that no longer agree with those derived elsewhere.
  name += '|';
  name += std::to_string(jahr);
  return "schlag-jahr-" + uuid_v5(kSchlagJahrNamespace, name);
}

Result<std::string> create_schlag_jahr(db::OplogRecorder& oplog, const std::string& schlag_id, std::int32_t jahr) {
  db::Connection& conn = oplog.connection();
  // A caller's mistake, so a fault and not an error value: without a transaction the insert would
  // commit on its own, even if logging then failed.
  if (!conn.in_transaction()) raise_fault("create_schlag_jahr outside a transaction");
  std::string id = schlag_jahr_id_for(schlag_id, jahr);
  if (auto r = conn.execute_cached("INSERT INTO schlag_jahr (id, schlag_id, jahr) VALUES (?1, ?2, ?3)",
                                   {id, schlag_id, jahr});
      !r) {
    return fail(std::move(r.error()));
  }
  // If logging fails, the inserted row is still there; the caller has to roll back on the error.
  if (auto r = db::record_row_upsert(oplog, db::OplogEntity::schlag_jahr, id); !r) return fail(std::move(r.error()));
  return id;
}

Result<std::string> create_schlag_jahr(db::Connection& conn, const std::string& schlag_id, std::int32_t jahr) {
  auto oplog = db::OplogRecorder::begin(conn);
  if (!oplog) return fail(std::move(oplog.error()));
  auto id = create_schlag_jahr(*oplog, schlag_id, jahr);
  if (!id) return id;
  if (auto f = oplog->finish(); !f) return fail(std::move(f.error()));
  return id;
}

Result<std::string> ensure_schlag_jahr(db::Connection& conn, const std::string& schlag_id, std::int32_t jahr) {
  // Whatever keeps the lookup from giving an id, the row is created; a real
  // fault of the connection then shows in the insert.
  auto found =
      conn.query_value<std::string>("SELECT id FROM schlag_jahr WHERE schlag_id = ?1 AND jahr = ?2", {schlag_id, jahr});
  if (found) return std::move(*found);
  return create_schlag_jahr(conn, schlag_id, jahr);
}

Result<double> sum_schlag_flaeche_ha(db::Connection& conn, const std::string& schlag_id) {
  return conn.query_value<double>(
      "SELECT COALESCE(SUM(groesse_ha), 0) FROM flaeche WHERE schlag_id = ?1 AND deleted_at IS NULL", {schlag_id});
}

Status ensure_schreibbar(db::Connection& conn, const std::string& betrieb_id, const std::string& schlag_id,
                         std::int32_t jahr) {
  // The year is checked first, so a closed year is reported even when the field is unknown.
  if (Status open = ensure_erntejahr_offen(conn, betrieb_id, jahr); !open) return open;
  auto belongs = schlag_belongs_to_betrieb(conn, betrieb_id, schlag_id);
  if (!belongs) return fail(std::move(belongs.error()));
  if (!*belongs) return fail(std::string(registry::kSchlagNichtGefunden));
  return {};
}

}  // namespace tessavon::recordbook
