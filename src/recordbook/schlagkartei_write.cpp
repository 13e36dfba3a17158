/*
 * Writes year rows, and saves or soft-deletes measures, soil samples and need assessments, with a
 * log entry for each change. A save first checks its input and asks `ensure_schreibbar` about the
 * field and year. `in_transaction` then secures the year row, runs the write, commits and loads
 * the card that is returned. The log entry follows the row's statement inside the same
 * transaction, so both are kept or dropped together. The functions named `_in_transaction` begin
 * and commit nothing themselves. A new year can also be prepared without a connection and inserted
 * later with its finished log payloads.
 */
#include "recordbook/schlagkartei_write.h"

#include "core/clock.h"
#include "core/fault.h"
#include "core/ids.h"
#include "core/json_stream.h"
#include "core/text.h"
#include "database/oplog.h"

namespace tessavon::recordbook {
namespace {

// Every crop column is set, so an absent value in the input clears what the row held. `notizen` is
// ?9, ahead of the two catch-crop columns, while `SchlagJahrFelder` declares it after them: bind
// by this text, not by the order of the struct.
constexpr std::string_view kSchlagJahrUpdateSql =
    "UPDATE schlag_jahr SET kultur = ?2, eppo_code = ?3, sorte = ?4, vorfrucht = ?5, aussaat_datum = ?6, "
    "ernte_datum = ?7, ertrag_dt_ha = ?8, notizen = ?9, zwischenfrucht = ?10, zwischenfrucht_bis = ?11, "
    "nitratbelastet = ?12, eutrophiert = ?13, updated_at = datetime('now') WHERE id = ?1";

// Every column, so that the row holds exactly the values its log entries
// are written from.
constexpr std::string_view kSchlagJahrInsertSql =
    "INSERT INTO schlag_jahr (id, schlag_id, jahr, kultur, eppo_code, sorte, vorfrucht, aussaat_datum, ernte_datum, "
    "ertrag_dt_ha, notizen, zwischenfrucht, zwischenfrucht_bis, nitratbelastet, eutrophiert, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?16)";

// ?1 to ?19 stand for the same columns as in `kMassnahmeUpdateSql`, so a new column has to be
// placed in both statements and both bind lists. ?20 and ?21, the creating device and the recorded
// area, are written here alone.
constexpr std::string_view kMassnahmeInsertSql =
    "INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung, duenger_art, menge_pro_ha, menge_einheit, "
    "stickstoff_gesamt_kg_ha, phosphor_kg_ha, verfuegbarer_stickstoff_kg_ha, zulassungsnummer, bbch_stadium, "
    "wirkstoff, indikation, wartezeit_tage, anwender, ertrag_dt_ha, notizen, created_device_id, "
    "flaeche_ha_bei_erfassung) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
    "?18, ?19, ?20, ?21)";

// The creating device, the recorded area and the plausibility mark stay.
constexpr std::string_view kMassnahmeUpdateSql =
    "UPDATE massnahme SET art = ?3, datum = ?4, bezeichnung = ?5, duenger_art = ?6, menge_pro_ha = ?7, "
    "menge_einheit = ?8, stickstoff_gesamt_kg_ha = ?9, phosphor_kg_ha = ?10, verfuegbarer_stickstoff_kg_ha = ?11, "
    "zulassungsnummer = ?12, bbch_stadium = ?13, wirkstoff = ?14, indikation = ?15, wartezeit_tage = ?16, "
    "anwender = ?17, ertrag_dt_ha = ?18, notizen = ?19, updated_at = datetime('now') "
    "WHERE id = ?1 AND schlag_jahr_id = ?2 AND deleted_at IS NULL";

// The year row is part of the condition, so the id of a measure booked on another field or year
// matches nothing. A measure already deleted does not match either and keeps its first deletion
// time.
constexpr std::string_view kMassnahmeDeleteSql =
    "UPDATE massnahme SET deleted_at = datetime('now'), updated_at = datetime('now') "
    "WHERE id = ?1 AND schlag_jahr_id = ?2 AND deleted_at IS NULL";

// On a conflict neither `schlag_id` nor `deleted_at` is touched: the statement would neither move
// a sample to another field nor bring a deleted one back. `db_save_bodenprobe` therefore makes
// sure beforehand that a given id is a live sample of the field.
constexpr std::string_view kBodenprobeUpsertSql =
    "INSERT INTO bodenprobe (id, schlag_id, probe_datum, art, methode, wert, wert_einheit, p_methode, p_klasse, "
    "tiefe_beschreibung, labor, berichtsnummer, notizen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
    "?13) ON CONFLICT(id) DO UPDATE SET probe_datum = excluded.probe_datum, art = excluded.art, "
    "methode = excluded.methode, wert = excluded.wert, wert_einheit = excluded.wert_einheit, "
    "p_methode = excluded.p_methode, p_klasse = excluded.p_klasse, tiefe_beschreibung = excluded.tiefe_beschreibung, "
    "labor = excluded.labor, berichtsnummer = excluded.berichtsnummer, notizen = excluded.notizen, "
    "updated_at = datetime('now')";

// Bound to the field rather than to a year row, because a sample belongs to the field alone.
constexpr std::string_view kBodenprobeDeleteSql =
    "UPDATE bodenprobe SET deleted_at = datetime('now'), updated_at = datetime('now') "
    "WHERE id = ?1 AND schlag_id = ?2 AND deleted_at IS NULL";

// The conflict is on the year row, so a year has at most one assessment, deleted ones included.
// Saving again after a delete fills the old row and sets `deleted_at` back to NULL. The `id` is
// not among the updated columns: the row keeps its own, whatever ?1 holds.
constexpr std::string_view kDuengebedarfUpsertSql =
    "INSERT INTO duengebedarf (id, schlag_jahr_id, kultur, zielertrag_dt_ha, stickstoff_bedarf_kg_ha, "
    "phosphor_bedarf_kg_ha, ermittelt_am, methode_quelle, nmin_kg_ha) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
    "ON CONFLICT(schlag_jahr_id) DO UPDATE SET kultur = excluded.kultur, zielertrag_dt_ha = excluded.zielertrag_dt_ha, "
    "stickstoff_bedarf_kg_ha = excluded.stickstoff_bedarf_kg_ha, "
    "phosphor_bedarf_kg_ha = excluded.phosphor_bedarf_kg_ha, ermittelt_am = excluded.ermittelt_am, "
    "methode_quelle = excluded.methode_quelle, nmin_kg_ha = excluded.nmin_kg_ha, deleted_at = NULL, "
    "updated_at = datetime('now')";

// Takes the assessment's id alone; `db_delete_duengebedarf` has already looked that id up through
// the field and year.
constexpr std::string_view kDuengebedarfDeleteSql =
    "UPDATE duengebedarf SET deleted_at = datetime('now'), updated_at = datetime('now') "
    "WHERE id = ?1 AND deleted_at IS NULL";

// The write frame from the transaction on: the year row, the write, the
// commit, the fresh card. `write` gets the year row's id.
template <class Write>
Result<SchlagKartei> in_transaction(db::Connection& conn, const std::string& schlag_id, std::int32_t jahr,
                                    Write&& write) {
  // Each failing return below leaves before `commit()`.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  // Runs inside the transaction, so that a year row created for this write does not outlast a
  // write that fails, for example when the measure to delete is not found.
  auto schlag_jahr_id = ensure_schlag_jahr(conn, schlag_id, jahr);
  if (!schlag_jahr_id) return fail(std::move(schlag_jahr_id.error()));
  if (Status w = write(*schlag_jahr_id); !w) return fail(std::move(w.error()));
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  // Read after the commit, so the card shows the stored state, including the times the database
  // set. An error from here on concerns the reading only; the write is already kept.
  auto kartei = load_schlag_kartei(conn, schlag_id, jahr, *schlag_jahr_id);
  if (!kartei) return fail(std::move(kartei.error()));
  return std::move(*kartei);
}

// One write with its log entries, the clock stored after it.
template <class Write>
Status logged_once(db::Connection& conn, Write&& write) {
  // The recorder is begun, used and finished within the caller's transaction. A failed write
  // returns before `finish()`, so no clock is stored for it.
  auto oplog = db::OplogRecorder::begin(conn);
  if (!oplog) return fail(std::move(oplog.error()));
  if (Status s = write(*oplog); !s) return s;
  return oplog->finish();
}

// The guard comes before the content check: for a year that may not be written the caller gets the
// guard's error, even if the crop data is invalid too. `in` is passed on as its base
// `SchlagJahrFelder`; the field and year play no part in the content check.
Result<SchlagJahrFelder> check_schlag_jahr_schreibbar(db::Connection& conn, const std::string& betrieb_id,
                                                      const UpsertSchlagJahrInput& in) {
  if (Status s = ensure_schreibbar(conn, betrieb_id, in.schlag_id, in.jahr); !s) return fail(std::move(s.error()));
  return check_schlag_jahr(in);
}

// Expects `w` as `check_schlag_jahr` gives it, since the values are bound as they are, and the id
// of an existing year row.
Status write_schlag_jahr(db::Connection& conn, const std::string& schlag_jahr_id, const SchlagJahrFelder& w) {
  if (auto r = conn.execute_cached(
          kSchlagJahrUpdateSql,
          {schlag_jahr_id, w.kultur, w.eppo_code, w.sorte, w.vorfrucht, w.aussaat_datum, w.ernte_datum, w.ertrag_dt_ha,
           w.notizen, w.zwischenfrucht, w.zwischenfrucht_bis, w.nitratbelastet, w.eutrophiert});
      !r) {
    return fail(std::move(r.error()));
  }
  // Has to follow the UPDATE: the payload is read back from the table, so it carries the new
  // values and the `updated_at` just set by the statement.
  return db::record_row_upsert(conn, db::OplogEntity::schlag_jahr, schlag_jahr_id);
}

// A year row's log payload as `record_row_upsert` reads it from the table:
// every column, keys in byte order, integers for the flags. Without `werte`
// the bare row that `create_schlag_jahr` inserts.
std::string schlag_jahr_payload(const std::string& id, const UpsertSchlagJahrInput& in, const SchlagJahrFelder* werte,
                                std::string_view stamp) {
  // An empty set of crop data stands in for the bare row: no texts, dates or yield, and both flags
  // false, which are written as 0.
  static const SchlagJahrFelder kLeer;
  // The crop data is taken from `w` only. `in` has members of the same names through its base, but
  // those are unchecked and untrimmed; just its `schlag_id` and `jahr` are used.
  const SchlagJahrFelder& w = werte ? *werte : kLeer;
  std::string out;
  out.reserve(512);
  JsonStream j(out);
  // The keys are written in the order of these calls, so a new column must be inserted at its
  // sorted place, as `ernte_datum` stands before `ertrag_dt_ha` because n sorts before t. It also
  // has to be added to the INSERT and the UPDATE, or the payload and the row would differ.
  j.begin_object()
      .field("aussaat_datum", w.aussaat_datum)
      .field("created_at", stamp)
      .field("eppo_code", w.eppo_code)
      .field("ernte_datum", w.ernte_datum)
      .field("ertrag_dt_ha", w.ertrag_dt_ha)
      .field("eutrophiert", std::int64_t{w.eutrophiert ? 1 : 0})
      .field("id", id)
      .field("jahr", std::int64_t{in.jahr})
      .field("kultur", w.kultur)
      .field("nitratbelastet", std::int64_t{w.nitratbelastet ? 1 : 0})
      .field("notizen", w.notizen)
      .field("schlag_id", in.schlag_id)
      .field("sorte", w.sorte)
      .field("updated_at", stamp)
      .field("vorfrucht", w.vorfrucht)
      .field("zwischenfrucht", w.zwischenfrucht)
      .field("zwischenfrucht_bis", w.zwischenfrucht_bis)
      .end_object();
  return out;
}

// The edit of a live measure of the year row with its log entry, as
// `insert_massnahme` writes a new one.
Status update_massnahme(db::OplogRecorder& oplog, const std::string& id, const std::string& schlag_jahr_id,
                        const MassnahmeFelder& w, MassnahmeEdit edit) {
  db::Connection& conn = oplog.connection();
  // Under `own_only` the measure must have been created on this device; any other mode goes
  // straight to the UPDATE.
  if (edit == MassnahmeEdit::own_only) {
    auto creator = conn.query_row_optional(
        "SELECT created_device_id FROM massnahme WHERE id = ?1 AND schlag_jahr_id = ?2 AND deleted_at IS NULL",
        {id, schlag_jahr_id}, [](const db::Row& row) { return row.get<std::optional<std::string>>(0); });
    // Three layers are taken apart here: a failed query, no live measure of this id in the year
    // row, and a measure whose creating device is NULL.
    if (!creator) return fail(std::move(creator.error()));
    if (!*creator) return fail(std::string(kMassnahmeNichtGefunden));
    auto device = db::load_device_id(conn);
    if (!device) return fail(std::move(device.error()));
    const std::optional<std::string>& created_by = **creator;
    // A measure without a recorded device counts as foreign, since it cannot be shown to be this
    // device's own.
    if (!created_by || *created_by != *device) return fail(std::string(kFremdesGeraet));
  }
  auto changed = conn.execute_cached(
      kMassnahmeUpdateSql,
      {id, schlag_jahr_id, w.art, w.datum, w.bezeichnung, w.duenger_art, w.menge_pro_ha, w.menge_einheit,
       w.stickstoff_gesamt_kg_ha, w.phosphor_kg_ha, w.verfuegbarer_stickstoff_kg_ha, w.zulassungsnummer, w.bbch_stadium,
       w.wirkstoff, w.indikation, w.wartezeit_tage, w.anwender, w.ertrag_dt_ha, w.notizen});
  if (!changed) return fail(std::move(changed.error()));
  // SQLite counts a matched row as changed even when the new values equal the old ones. Saving an
  // unchanged form thus gives 1, and 0 means that no live measure of this id exists in the year
  // row. Without `own_only` this is the only test for that.
  if (*changed == 0) return fail(std::string(kMassnahmeNichtGefunden));
  return db::record_row_upsert(oplog, db::OplogEntity::massnahme, id);
}

// A soft delete of one row with its DELETE entry; no row changed is
// `not_found`.
Status soft_delete(db::Connection& conn, std::string_view sql, db::Params params, db::OplogEntity entity,
                   const std::string& id, std::string_view not_found) {
  // `sql` has to carry the `deleted_at IS NULL` condition itself, as the three delete statements
  // above do: the count of changed rows is what tells a deletion from a row that was missing or
  // already deleted.
  auto changed = conn.execute_cached(sql, params);
  if (!changed) return fail(std::move(changed.error()));
  if (*changed == 0) return fail(std::string(not_found));
  // The entry is marked as a deletion by `true` and has no payload; the id is enough to name the
  // row.
  return db::record_oplog_op(conn, entity, id, true, std::nullopt);
}

// The checks and writes of a year row in the caller's transaction or
// savepoint, without reading the card; the year row's id.
Result<std::string> db_write_schlag_jahr_in_transaction(db::Connection& conn, const std::string& betrieb_id,
                                                        const UpsertSchlagJahrInput& input) {
  // Guard and check run before `ensure_schlag_jahr`, so rejected input creates no year row in the
  // caller's transaction.
  auto werte = check_schlag_jahr_schreibbar(conn, betrieb_id, input);
  if (!werte) return fail(std::move(werte.error()));
  auto schlag_jahr_id = ensure_schlag_jahr(conn, input.schlag_id, input.jahr);
  if (!schlag_jahr_id) return fail(std::move(schlag_jahr_id.error()));
  if (Status w = write_schlag_jahr(conn, *schlag_jahr_id, *werte); !w) return fail(std::move(w.error()));
  return std::move(*schlag_jahr_id);
}

}  // namespace

// Stores `w` as given, so it must come from `check_massnahme`. The transaction and the recorder
// are the caller's: nothing is committed and `finish()` is not called here, which lets one
// recorder serve several measures.
Status insert_massnahme(db::OplogRecorder& oplog, const std::string& id, const std::string& schlag_jahr_id,
                        const MassnahmeFelder& w, const std::string& device_id, double flaeche_ha) {
  db::Connection& conn = oplog.connection();
  if (auto r = conn.execute_cached(kMassnahmeInsertSql, {id,
                                                         schlag_jahr_id,
                                                         w.art,
                                                         w.datum,
                                                         w.bezeichnung,
                                                         w.duenger_art,
                                                         w.menge_pro_ha,
                                                         w.menge_einheit,
                                                         w.stickstoff_gesamt_kg_ha,
                                                         w.phosphor_kg_ha,
                                                         w.verfuegbarer_stickstoff_kg_ha,
                                                         w.zulassungsnummer,
                                                         w.bbch_stadium,
                                                         w.wirkstoff,
                                                         w.indikation,
                                                         w.wartezeit_tage,
                                                         w.anwender,
                                                         w.ertrag_dt_ha,
                                                         w.notizen,
                                                         device_id,
                                                         flaeche_ha});
      !r) {
    return fail(std::move(r.error()));
  }
  // Read back from the table after the INSERT, so that columns filled by the database are in the
  // entry too.
  return db::record_row_upsert(oplog, db::OplogEntity::massnahme, id);
}

// `d.id` must already be the id of the year's row if there is one, live or deleted. On a conflict
// the statement keeps the stored id, while the log entry below looks the row up by `d.id`; with a
// fresh id the two would not meet. As in `insert_massnahme`, finishing the recorder is left to the
// caller.
Status upsert_duengebedarf_row(db::OplogRecorder& oplog, const std::string& schlag_jahr_id,
                               const KarteiDuengebedarf& d) {
  db::Connection& conn = oplog.connection();
  if (auto r = conn.execute_cached(kDuengebedarfUpsertSql,
                                   {d.id, schlag_jahr_id, d.kultur, d.zielertrag_dt_ha, d.stickstoff_bedarf_kg_ha,
                                    d.phosphor_bedarf_kg_ha, d.ermittelt_am, d.methode_quelle, d.nmin_kg_ha});
      !r) {
    return fail(std::move(r.error()));
  }
  return db::record_row_upsert(oplog, db::OplogEntity::duengebedarf, d.id);
}

// Checks before the transaction is opened, so rejected input never starts one. `werte` is captured
// by reference, which holds because `in_transaction` runs the write before it returns.
Result<SchlagKartei> db_upsert_schlag_jahr(db::Connection& conn, const std::string& betrieb_id,
                                           const UpsertSchlagJahrInput& input) {
  auto werte = check_schlag_jahr_schreibbar(conn, betrieb_id, input);
  if (!werte) return fail(std::move(werte.error()));
  return in_transaction(conn, input.schlag_id, input.jahr, [&](const std::string& schlag_jahr_id) {
    return write_schlag_jahr(conn, schlag_jahr_id, *werte);
  });
}

// Needs no connection: the id is derived from the field and the year, so it is known before any
// row exists, and the log payloads are composed instead of read back from the table.
Result<NewSchlagJahr> prepare_new_schlag_jahr(const UpsertSchlagJahrInput& input) {
  auto werte = check_schlag_jahr(input);
  if (!werte) return fail(std::move(werte.error()));
  NewSchlagJahr year;
  year.id = schlag_jahr_id_for(input.schlag_id, input.jahr);
  year.schlag_id = input.schlag_id;
  year.jahr = input.jahr;
  year.werte = std::move(*werte);
  // One stamp for the row's creation and its crop data: the two steps of
  // the general writers run within the same instant here.
  year.stamp = utc_timestamp_db();
  // The bare row comes first, then the filled one, matching the two steps of the general path:
  // creating the year row and saving its crop data. The second payload reads `year.werte`, so it
  // must be built after the checked values have been moved there.
  year.payloads = {schlag_jahr_payload(year.id, input, nullptr, year.stamp),
                   schlag_jahr_payload(year.id, input, &year.werte, year.stamp)};
  return year;
}

// Inserts a year prepared by `prepare_new_schlag_jahr`. It is a plain INSERT with no conflict
// clause, so it is for a year that has no row yet; a clash with a unique key comes back as an
// error and overwrites nothing. The caller owns the recorder and finishes it.
Result<std::string> db_write_new_schlag_jahr_in_transaction(db::Connection& conn, const NewSchlagJahr& year,
                                                            db::OplogRecorder& oplog) {
  // The row and its two log entries are separate statements; outside a transaction an error
  // between them would leave the row without its entries. Calling it that way is a programming
  // error, hence a fault and not a returned text.
  if (!conn.in_transaction()) raise_fault("db_write_new_schlag_jahr_in_transaction outside a transaction");
  const SchlagJahrFelder& w = year.werte;
  if (auto r = conn.execute_cached(kSchlagJahrInsertSql,
                                   {year.id, year.schlag_id, year.jahr, w.kultur, w.eppo_code, w.sorte, w.vorfrucht,
                                    w.aussaat_datum, w.ernte_datum, w.ertrag_dt_ha, w.notizen, w.zwischenfrucht,
                                    w.zwischenfrucht_bis, w.nitratbelastet, w.eutrophiert, year.stamp});
      !r) {
    return fail(std::move(r.error()));
  }
  // The order of the payloads is kept, so the filled state is logged last and is the one that
  // stands. `false` marks the entries as no deletion.
  for (const std::string& payload : year.payloads) {
    if (auto r = oplog.record(db::OplogEntity::schlag_jahr, year.id, false, payload); !r) {
      return fail(std::move(r.error()));
    }
  }
  return year.id;
}

// For callers with a transaction or savepoint of their own. The card is read on the same
// connection and so already shows the new values, although they are not committed yet; the caller
// may still roll them back.
Result<SchlagKartei> db_upsert_schlag_jahr_in_transaction(db::Connection& conn, const std::string& betrieb_id,
                                                          const UpsertSchlagJahrInput& input) {
  auto schlag_jahr_id = db_write_schlag_jahr_in_transaction(conn, betrieb_id, input);
  if (!schlag_jahr_id) return fail(std::move(schlag_jahr_id.error()));
  auto kartei = load_schlag_kartei(conn, input.schlag_id, input.jahr, *schlag_jahr_id);
  if (!kartei) return fail(std::move(kartei.error()));
  return std::move(*kartei);
}

// The content check comes before the guard here, the other way round than for year rows and need
// assessments: a measure that is invalid and also falls in a guarded year is answered with the
// check's text.
Result<SchlagKartei> db_save_massnahme(db::Connection& conn, const std::string& betrieb_id, const MassnahmeInput& input,
                                       MassnahmeEdit edit) {
  auto werte = check_massnahme(input, input.jahr);
  if (!werte) return fail(std::move(werte.error()));
  if (Status s = ensure_schreibbar(conn, betrieb_id, input.schlag_id, input.jahr); !s)
    return fail(std::move(s.error()));
  return in_transaction(conn, input.schlag_id, input.jahr, [&](const std::string& schlag_jahr_id) -> Status {
    return logged_once(conn, [&](db::OplogRecorder& oplog) -> Status {
      // An empty id means a new measure, just like an absent one. In `db_save_bodenprobe` an empty
      // id is looked up as an id instead.
      if (input.massnahme_id && !input.massnahme_id->empty()) {
        return update_massnahme(oplog, *input.massnahme_id, schlag_jahr_id, *werte, edit);
      }
      auto device = db::load_device_id(conn);
      if (!device) return fail(std::move(device.error()));
      // The field's area at this moment is stored with the new measure. Later edits leave it
      // alone, so a change of the parcels does not alter what was recorded.
      auto flaeche = sum_schlag_flaeche_ha(conn, input.schlag_id);
      if (!flaeche) return fail(std::move(flaeche.error()));
      return insert_massnahme(oplog, new_entity_id("massnahme"), schlag_jahr_id, *werte, *device, *flaeche);
    });
  });
}

// Also goes through `in_transaction`, so the year row's id is at hand for the condition of the
// delete. If the year had no row before, no measure can match and the call ends as not found,
// without a commit.
Result<SchlagKartei> db_delete_massnahme(db::Connection& conn, const std::string& betrieb_id,
                                         const std::string& massnahme_id, const std::string& schlag_id,
                                         std::int32_t jahr) {
  if (Status s = ensure_schreibbar(conn, betrieb_id, schlag_id, jahr); !s) return fail(std::move(s.error()));
  return in_transaction(conn, schlag_id, jahr, [&](const std::string& schlag_jahr_id) {
    return soft_delete(conn, kMassnahmeDeleteSql, {massnahme_id, schlag_jahr_id}, db::OplogEntity::massnahme,
                       massnahme_id, kMassnahmeNichtGefunden);
  });
}

// `input.jahr` serves the guard, the year row and the returned card; it is not stored with the
// sample. The write ignores the year row's id for that reason.
Result<SchlagKartei> db_save_bodenprobe(db::Connection& conn, const std::string& betrieb_id,
                                        const BodenprobeInput& input) {
  auto werte = check_bodenprobe(input);
  if (!werte) return fail(std::move(werte.error()));
  if (Status s = ensure_schreibbar(conn, betrieb_id, input.schlag_id, input.jahr); !s)
    return fail(std::move(s.error()));
  return in_transaction(conn, input.schlag_id, input.jahr, [&](const std::string&) -> Status {
    std::string id;
    if (input.bodenprobe_id) {
      id = *input.bodenprobe_id;
      // Without this lookup the upsert would insert an unknown id as a new sample, or overwrite a
      // sample that is deleted or belongs to another field. The lookup runs in the same
      // transaction as the upsert.
      auto live = conn.query_optional<std::int64_t>(
          "SELECT 1 FROM bodenprobe WHERE id = ?1 AND schlag_id = ?2 AND deleted_at IS NULL", {id, input.schlag_id});
      if (!live) return fail(std::move(live.error()));
      if (!*live) return fail(std::string(kBodenprobeNichtGefunden));
    } else {
      id = new_entity_id("bodenprobe");
    }
    const BodenprobeFelder& w = *werte;
    if (auto r =
            conn.execute_cached(kBodenprobeUpsertSql,
                                {id, input.schlag_id, w.probe_datum, w.art, w.methode, w.wert, w.wert_einheit,
                                 w.p_methode, w.p_klasse, w.tiefe_beschreibung, w.labor, w.berichtsnummer, w.notizen});
        !r) {
      return fail(std::move(r.error()));
    }
    return db::record_row_upsert(conn, db::OplogEntity::bodenprobe, id);
  });
}

// The year only selects the guard and the card. The sample is found by its id and field, so it can
// be deleted from the card of a year other than that of its date.
Result<SchlagKartei> db_delete_bodenprobe(db::Connection& conn, const std::string& betrieb_id,
                                          const std::string& bodenprobe_id, const std::string& schlag_id,
                                          std::int32_t jahr) {
  if (Status s = ensure_schreibbar(conn, betrieb_id, schlag_id, jahr); !s) return fail(std::move(s.error()));
  return in_transaction(conn, schlag_id, jahr, [&](const std::string&) {
    return soft_delete(conn, kBodenprobeDeleteSql, {bodenprobe_id, schlag_id}, db::OplogEntity::bodenprobe,
                       bodenprobe_id, kBodenprobeNichtGefunden);
  });
}

// The guard runs first, then the check. The check gives crop, need and date; the remaining figures
// are added here as sent, with the source text trimmed and a blank one stored as none.
Result<SchlagKartei> db_upsert_duengebedarf(db::Connection& conn, const std::string& betrieb_id,
                                            const UpsertDuengebedarfInput& input) {
  if (Status s = ensure_schreibbar(conn, betrieb_id, input.schlag_id, input.jahr); !s)
    return fail(std::move(s.error()));
  auto w = check_duengebedarf(input.kultur, input.stickstoff_bedarf_kg_ha, input.ermittelt_am);
  if (!w) return fail(std::move(w.error()));
  w->zielertrag_dt_ha = input.zielertrag_dt_ha;
  w->phosphor_bedarf_kg_ha = input.phosphor_bedarf_kg_ha;
  w->methode_quelle = trim_to_option(input.methode_quelle);
  w->nmin_kg_ha = input.nmin_kg_ha;
  return in_transaction(conn, input.schlag_id, input.jahr, [&](const std::string& schlag_jahr_id) {
    // A row of this year, live or deleted, keeps its id; a lookup that finds
    // none for whatever reason means a new assessment.
    auto existing =
        conn.query_value<std::string>("SELECT id FROM duengebedarf WHERE schlag_jahr_id = ?1", {schlag_jahr_id});
    // Set before the upsert because the log entry is read by this id. For example, if the year
    // holds a deleted assessment with id A, saving passes A again, the conflict branch revives
    // that row, and the entry is written for A.
    w->id = existing ? *existing : new_entity_id("duengebedarf");
    return logged_once(conn,
                       [&](db::OplogRecorder& oplog) { return upsert_duengebedarf_row(oplog, schlag_jahr_id, *w); });
  });
}

// Does not use `in_transaction`, since that would secure a year row first. Here a year without a
// row simply has no assessment to delete, and the lookups settle this before a transaction is
// opened.
Result<SchlagKartei> db_delete_duengebedarf(db::Connection& conn, const std::string& betrieb_id,
                                            const std::string& schlag_id, std::int32_t jahr) {
  if (Status s = ensure_schreibbar(conn, betrieb_id, schlag_id, jahr); !s) return fail(std::move(s.error()));
  auto found_jahr = conn.query_optional<std::string>("SELECT id FROM schlag_jahr WHERE schlag_id = ?1 AND jahr = ?2",
                                                     {schlag_id, jahr});
  if (!found_jahr) return fail(std::move(found_jahr.error()));
  // The outer result is the query's success, the inner optional the row: a missing year row is
  // answered like a missing assessment.
  if (!*found_jahr) return fail(std::string(kDuengebedarfNichtGefunden));
  // Refers into `found_jahr`, which must stay alive and unmoved until the card has been loaded
  // below.
  const std::string& schlag_jahr_id = **found_jahr;
  auto id = conn.query_value<std::string>(
      "SELECT id FROM duengebedarf WHERE schlag_jahr_id = ?1 AND deleted_at IS NULL", {schlag_jahr_id});
  if (!id) return fail(std::string(kDuengebedarfNichtGefunden));

  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  // The statement tests once more that the assessment is live, and no changed row gives the same
  // answer as the lookup above.
  if (Status d = soft_delete(conn, kDuengebedarfDeleteSql, {*id}, db::OplogEntity::duengebedarf, *id,
                             kDuengebedarfNichtGefunden);
      !d) {
    return fail(std::move(d.error()));
  }
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  auto kartei = load_schlag_kartei(conn, schlag_id, jahr, schlag_jahr_id);
  if (!kartei) return fail(std::move(kartei.error()));
  return std::move(*kartei);
}

}  // namespace tessavon::recordbook
