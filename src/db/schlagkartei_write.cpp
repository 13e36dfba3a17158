/*
 * Saves the crop data of one field and year and hands back the freshly loaded card. Both public
 * functions first run the checks, which turn the raw input into trimmed and parsed values, then
 * ensure the year row, update it and record the change in the operation log. They differ in who
 * owns the transaction: one opens and commits its own through the shared frame, the other works
 * inside the caller's. The update addresses the row by id, so the year row has to be ensured
 * before the write.
 */
#include "db/schlagkartei_write.h"

#include "core/ids.h"
#include "core/text.h"
#include "db/oplog.h"

namespace tessavon::db {
namespace {

// The numbers tie each column to a position in the value list of `write_schlag_jahr`: ?1 is the
// row id although it stands last in the text, ?2 is `kultur`, ?13 is `eutrophiert`. A new column
// needs its number here and its value at the same position there.
constexpr std::string_view kSchlagJahrUpdateSql =
    "UPDATE schlag_jahr SET kultur = ?2, eppo_code = ?3, sorte = ?4, vorfrucht = ?5, aussaat_datum = ?6, "
    "ernte_datum = ?7, ertrag_dt_ha = ?8, notizen = ?9, zwischenfrucht = ?10, zwischenfrucht_bis = ?11, "
    "nitratbelastet = ?12, eutrophiert = ?13, updated_at = datetime('now') WHERE id = ?1";

std::unexpected<std::string> db_fail(const DbError& e) { return fail(db_error_to_string(e)); }

// The write frame from the transaction on: the year row, the write, the
// commit, the fresh card. `write` gets the year row's id.
template <class Write>
Result<SchlagKartei> in_transaction(Connection& conn, const std::string& schlag_id, std::int32_t jahr,
                                    Write&& write) {
  auto tx = Transaction::begin(conn);
  if (!tx) return db_fail(tx.error());
  // Runs after the begin, so that a year row created here goes away again when the write below
  // fails.
  auto schlag_jahr_id = ensure_schlag_jahr(conn, schlag_id, jahr);
  if (!schlag_jahr_id) return fail(std::move(schlag_jahr_id.error()));
  if (Status w = write(*schlag_jahr_id); !w) return fail(std::move(w.error()));
  if (auto c = tx->commit(); !c) return db_fail(c.error());
  auto kartei = load_schlag_kartei(conn, schlag_id, jahr, *schlag_jahr_id);
  if (!kartei) return db_fail(kartei.error());
  return std::move(*kartei);
}

// The crop data as stored, after the checks.
struct SchlagJahrWerte {
  // An empty optional is a value too: it is bound like the others and clears the column.
  std::optional<std::string> kultur, eppo_code, sorte, vorfrucht, aussaat_datum, ernte_datum;
  std::optional<std::string> zwischenfrucht, zwischenfrucht_bis, notizen;
};

Result<SchlagJahrWerte> check_schlag_jahr(Connection& conn, const std::string& betrieb_id,
                                          const UpsertSchlagJahrInput& in) {
  // The guard comes first, so a closed year or a foreign field is reported before a faulty code or
  // date.
  if (Status s = ensure_schreibbar(conn, betrieb_id, in.schlag_id, in.jahr); !s) return fail(std::move(s.error()));
  SchlagJahrWerte w;
  auto eppo = parse_eppo_code(in.eppo_code);
  if (!eppo) return fail(std::move(eppo.error()));
  w.eppo_code = std::move(*eppo);
  auto aussaat = parse_optional_date(in.aussaat_datum);
  if (!aussaat) return fail(std::move(aussaat.error()));
  auto ernte = parse_optional_date(in.ernte_datum);
  if (!ernte) return fail(std::move(ernte.error()));
  w.aussaat_datum = std::move(*aussaat);
  w.ernte_datum = std::move(*ernte);
  w.zwischenfrucht = trim_to_option(in.zwischenfrucht);
  auto bis = parse_optional_date(in.zwischenfrucht_bis);
  if (!bis) return fail(std::move(bis.error()));
  w.zwischenfrucht_bis = std::move(*bis);
  // Tests the converted values, not the raw input, so it has to follow both conversions above. A
  // catch crop without an end date passes; the reverse is refused.
  if (w.zwischenfrucht_bis && !w.zwischenfrucht) return fail("Zwischenfrucht-Datum ohne Zwischenfrucht angegeben.");
  w.kultur = trim_to_option(in.kultur);
  w.sorte = trim_to_option(in.sorte);
  w.vorfrucht = trim_to_option(in.vorfrucht);
  w.notizen = trim_to_option(in.notizen);
  return w;
}

Status write_schlag_jahr(Connection& conn, const std::string& schlag_jahr_id, const UpsertSchlagJahrInput& in,
                         const SchlagJahrWerte& w) {
  // Yield and the two flags come straight from the input because `check_schlag_jahr` doesn't
  // convert them; everything else comes from the checked values.
  if (auto r = conn.execute_cached(kSchlagJahrUpdateSql,
                                   {schlag_jahr_id, w.kultur, w.eppo_code, w.sorte, w.vorfrucht, w.aussaat_datum,
                                    w.ernte_datum, in.ertrag_dt_ha, w.notizen, w.zwischenfrucht,
                                    w.zwischenfrucht_bis, in.nitratbelastet, in.eutrophiert});
      !r) {
    return db_fail(r.error());
  }
  // Belongs to the same transaction as the update, so that row and log entry are kept or dropped
  // together.
  return record_row_upsert(conn, OplogEntity::schlag_jahr, schlag_jahr_id);
}

}  // namespace

Result<SchlagKartei> db_upsert_schlag_jahr(Connection& conn, const std::string& betrieb_id,
                                           const UpsertSchlagJahrInput& input) {
  // Checked before the transaction opens, so refused input never starts one.
  auto werte = check_schlag_jahr(conn, betrieb_id, input);
  if (!werte) return fail(std::move(werte.error()));
  return in_transaction(conn, input.schlag_id, input.jahr, [&](const std::string& schlag_jahr_id) {
    return write_schlag_jahr(conn, schlag_jahr_id, input, *werte);
  });
}

Result<SchlagKartei> db_upsert_schlag_jahr_in_transaction(Connection& conn, const std::string& betrieb_id,
                                                          const UpsertSchlagJahrInput& input) {
  auto werte = check_schlag_jahr(conn, betrieb_id, input);
  if (!werte) return fail(std::move(werte.error()));
  // From here on a failure can leave a new year row or an update in the caller's transaction.
  // Nothing is undone here; the caller has to roll back.
  auto schlag_jahr_id = ensure_schlag_jahr(conn, input.schlag_id, input.jahr);
  if (!schlag_jahr_id) return fail(std::move(schlag_jahr_id.error()));
  if (Status w = write_schlag_jahr(conn, *schlag_jahr_id, input, *werte); !w) return fail(std::move(w.error()));
  auto kartei = load_schlag_kartei(conn, input.schlag_id, input.jahr, *schlag_jahr_id);
  if (!kartei) return db_fail(kartei.error());
  return std::move(*kartei);
}

}  // namespace tessavon::db
