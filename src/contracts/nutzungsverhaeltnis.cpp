/*
 * Keeps the tenure relation of a parcel: who works it, with which partner, from when to when and
 * at what rent. A save checks the input, lets a linked swap agreement override partner and dates,
 * upserts the relation and finally mirrors kind and partner name into the parcel row. The parcel
 * therefore holds a copy that must change in the same transaction as the relation, which is why
 * saving and deleting each open one. Reads go through one SELECT and one row mapper.
 */
#include "contracts/nutzungsverhaeltnis.h"

#include <array>

#include "contracts/records.h"  // kTauschvereinbarungNichtGefunden
#include "contracts/vertragspartner.h"
#include "core/clock.h"
#include "core/ids.h"
#include "core/text.h"
#include "register/betriebe.h"
#include "register/flaechen.h"

namespace tessavon::contracts {

namespace {

// The column order is fixed by `map_nutzungsverhaeltnis_row`, which reads by position: 0 to 2
// required texts, 3 to 7 optional texts, 8 the rent, 9 the notes. The latest start comes first;
// SQLite sorts NULL lowest, so a relation without a start comes last, and `updated_at` settles
// ties.
constexpr std::string_view kSelectRelations =
    "SELECT nv.id, nv.flaeche_id, nv.art, nv.vertragspartner, nv.vertragspartner_id, nv.tauschvereinbarung_id, "
    "nv.gueltig_von, nv.gueltig_bis, nv.pachtzins_pro_jahr, nv.notizen FROM nutzungsverhaeltnis nv "
    "WHERE nv.flaeche_id = ?1 AND nv.betrieb_id = ?2 ORDER BY nv.gueltig_von DESC, nv.updated_at DESC";

// The same query cut to its first row, so the active relation is by definition the head of the
// list `db_list_nutzungsverhaeltnisse` returns. The text is joined once and reused.
const std::string& load_active_sql() {
  static const std::string sql = std::string(kSelectRelations) + " LIMIT 1";
  return sql;
}

Result<Nutzungsverhaeltnis> map_nutzungsverhaeltnis_row(const db::Row& row) {
  Nutzungsverhaeltnis nv;
  // NULL is not expected in these three columns, so they are read as plain strings; the optional
  // ones follow in a loop of their own.
  std::string* required[] = {&nv.id, &nv.flaeche_id, &nv.art};
  for (int i = 0; i < 3; ++i) {
    auto v = row.get<std::string>(i);
    if (!v) return fail(std::move(v.error()));
    *required[i] = std::move(*v);
  }
  std::optional<std::string>* texts[] = {&nv.vertragspartner, &nv.vertragspartner_id, &nv.tauschvereinbarung_id,
                                         &nv.gueltig_von, &nv.gueltig_bis};
  for (int i = 0; i < 5; ++i) {
    // The offset skips the required columns: `i` = 0 reads column 3, the partner text, and `i` = 4
    // reads column 7, the end date. The pointer array must keep the order of the SELECT.
    auto v = row.get<std::optional<std::string>>(3 + i);
    if (!v) return fail(std::move(v.error()));
    *texts[i] = std::move(*v);
  }
  auto rent = row.get<std::optional<double>>(8);
  if (!rent) return fail(std::move(rent.error()));
  nv.pachtzins_pro_jahr = *rent;
  auto notes = row.get<std::optional<std::string>>(9);
  if (!notes) return fail(std::move(notes.error()));
  nv.notizen = std::move(*notes);
  // The direction is not a column; it follows from the kind, and only when an agreement is linked.
  // GETAUSCHT with an agreement gives ERHALTEN, while GETAUSCHT without one gets no direction
  // here.
  if (nv.tauschvereinbarung_id) {
    if (nv.art == "GETAUSCHT") nv.richtung = "ERHALTEN";
    if (nv.art == "VERTAUSCHT") nv.richtung = "ABGEGEBEN";
  }
  return nv;
}

// A present date must be a real "%Y-%m-%d" date; the trimmed text is kept.
Status check_date(const std::optional<std::string>& date, std::string_view label) {
  if (date && !parse_iso_date(*date)) return fail(std::string(label) + " muss ein gültiges Datum (JJJJ-MM-TT) sein.");
  return {};
}

}  // namespace

// Both dates are checked on their own before they are compared, because the text comparison only
// means something for well-formed dates. A missing date passes and leaves that end open; equal
// dates pass too.
Status check_gueltigkeit(const std::optional<std::string>& von, const std::optional<std::string>& bis) {
  if (auto c = check_date(von, "Gültig-von"); !c) return c;
  if (auto c = check_date(bis, "Gültig-bis"); !c) return c;
  // Byte order of the texts: the order of the dates for JJJJ-MM-TT.
  if (von && bis && *von > *bis) return fail("Gültig-von darf nicht nach Gültig-bis liegen.");
  return {};
}

// Writes the relation under the same camelCase keys that `schema()` reads, plus `id` and
// `richtung`. Those two cannot be sent in: the id comes from the database row and the direction is
// derived on reading.
void write_record(JsonStream& w, const Nutzungsverhaeltnis& nv) {
  w.begin_object()
      .field("id", nv.id)
      .field("flaecheId", nv.flaeche_id)
      .field("art", nv.art)
      .field("vertragspartner", nv.vertragspartner)
      .field("vertragspartnerId", nv.vertragspartner_id)
      .field("tauschvereinbarungId", nv.tauschvereinbarung_id)
      .field("richtung", nv.richtung)
      .field("gueltigVon", nv.gueltig_von)
      .field("gueltigBis", nv.gueltig_bis)
      .field("pachtzinsProJahr", nv.pachtzins_pro_jahr)
      .field("notizen", nv.notizen)
      .end_object();
}

const tessavon::RecordSchema<SaveNutzungsverhaeltnisInput>& SaveNutzungsverhaeltnisInput::schema() {
  using S = SaveNutzungsverhaeltnisInput;
  // Only the parcel and the kind are demanded at this level. Whether partner and start date are
  // needed depends on the kind and on `strict`, which `write_nutzungsverhaeltnis` decides.
  static const auto schema = tessavon::RecordSchema<S>("SaveNutzungsverhaeltnisInput")
                                 .required("flaecheId", &S::flaeche_id)
                                 .required("art", &S::art)
                                 .optional("vertragspartner", &S::vertragspartner)
                                 .optional("vertragspartnerId", &S::vertragspartner_id)
                                 .optional("tauschvereinbarungId", &S::tauschvereinbarung_id)
                                 .optional("gueltigVon", &S::gueltig_von)
                                 .optional("gueltigBis", &S::gueltig_bis)
                                 .optional("pachtzinsProJahr", &S::pachtzins_pro_jahr)
                                 .optional("notizen", &S::notizen);
  return schema;
}

Result<std::optional<Nutzungsverhaeltnis>> load_active_nutzungsverhaeltnis(db::Connection& conn,
                                                                           const std::string& betrieb_id,
                                                                           const std::string& flaeche_id) {
  // The parcel binds to ?1 and the farm to ?2, the reverse of this function's parameter order. No
  // row gives an empty optional, not an error.
  return conn.query_row_optional(load_active_sql(), {flaeche_id, betrieb_id}, map_nutzungsverhaeltnis_row);
}

Result<std::vector<Nutzungsverhaeltnis>> db_list_nutzungsverhaeltnisse(db::Connection& conn,
                                                                       const std::string& betrieb_id,
                                                                       const std::string& flaeche_id) {
  std::vector<Nutzungsverhaeltnis> out;
  // Rows are appended in query order. If the query or a row's mapping reports a failure, the rows
  // gathered so far are dropped; a parcel without relations yields an empty list.
  auto r = conn.query_each(kSelectRelations, {flaeche_id, betrieb_id}, [&](const db::Row& row) -> Result<void> {
    auto nv = map_nutzungsverhaeltnis_row(row);
    if (!nv) return fail(std::move(nv.error()));
    out.push_back(std::move(*nv));
    return {};
  });
  if (!r) return fail(std::move(r.error()));
  return out;
}

// Runs all checks first and writes afterwards, so a refused input changes nothing. The two writes
// at the end, the relation and the mirror into the parcel, are separate statements without a
// transaction here; the caller has to supply one, or a failure between them would leave the two
// tables disagreeing. `strict` adds the demand for a partner and a start date.
Result<void> write_nutzungsverhaeltnis(db::Connection& conn, const std::string& betrieb_id,
                                       const SaveNutzungsverhaeltnisInput& input, bool strict) {
  const std::string& art = input.art;
  if (!registry::is_bewirtschaftungsart(art)) return fail("Bewirtschaftungsart ungültig");

  // Counts the parcel only if it belongs to this farm and is not marked deleted, so the statements
  // below cannot attach a relation to a foreign or removed parcel.
  auto parcels = conn.query_value<std::int64_t>(
      "SELECT COUNT(*) FROM flaeche WHERE id = ?1 AND betrieb_id = ?2 AND deleted_at IS NULL",
      {input.flaeche_id, betrieb_id});
  if (!parcels) return fail(std::move(parcels.error()));
  if (*parcels < 1) return fail("Fläche nicht gefunden.");

  // The kind decides which inputs count. Values that do not fit it are dropped without an error:
  // EIGEN stores no partner, only swaps store an agreement, and only leases store a rent.
  const bool eigen = art == "EIGEN";
  const bool tausch = art == "GETAUSCHT" || art == "VERTAUSCHT";
  const bool pacht = art == "GEPACHTET" || art == "VERPACHTET";

  std::optional<std::string> partner_text;
  std::optional<std::string> partner_id;
  if (!eigen) {
    partner_text = trim_to_option(input.vertragspartner);
    partner_id = trim_to_option(input.vertragspartner_id);
    // Text and link exclude each other here because `db_get_flaeche` picks the name to show by
    // whether a partner id is set.
    if (partner_text && partner_id) return fail("Entweder Vertragspartner oder Freitext angeben, nicht beides.");
    if (partner_id) {
      auto exists = vertragspartner_exists(conn, betrieb_id, *partner_id);
      if (!exists) return fail(std::move(exists.error()));
      // The lookup is limited to the farm, so another farm's partner id reads as not found.
      if (!*exists) return fail(std::string(kVertragspartnerNichtGefunden));
    } else if (!partner_text && strict) {
      return fail("Vertragspartner ist bei Gepachtet, Verpachtet und Getauscht erforderlich.");
    }
  }

  std::optional<std::string> agreement_id;
  if (tausch) {
    agreement_id = trim_to_option(input.tauschvereinbarung_id);
    if (agreement_id) {
      auto exists = tauschvereinbarung_exists(conn, betrieb_id, *agreement_id);
      if (!exists) return fail(std::move(exists.error()));
      if (!*exists) return fail(std::string(kTauschvereinbarungNichtGefunden));
    }
  }

  auto von = trim_to_option(input.gueltig_von);
  auto bis = trim_to_option(input.gueltig_bis);
  // Applies to every kind, EIGEN included, since the dates are stored for all of them.
  if (auto c = check_gueltigkeit(von, bis); !c) return c;
  // This looks at the caller's own start date. The terms of a linked agreement are filled in
  // further down and do not count towards it.
  if (strict && !eigen && !von) {
    return fail("Gültig von ist bei Gepachtet, Verpachtet und Getauscht erforderlich.");
  }

  std::optional<double> rent;
  // A rent sent with a swap stays behind: 500 with GETAUSCHT is stored as NULL. For a lease, no
  // rent and a rent of 0 are both accepted.
  if (pacht) {
    rent = input.pachtzins_pro_jahr;
    if (rent && *rent < 0) return fail("Pachtzins darf nicht negativ sein.");
  }

  const auto notizen = trim_to_option(input.notizen);

  // The agreement is the source for partner and dates, so all four values are replaced, even by an
  // empty one: a start date from the input is lost if the agreement has none. Notes stay the
  // caller's.
  if (agreement_id) {
    auto terms = load_tauschvereinbarung_vertragsdaten(conn, betrieb_id, *agreement_id);
    if (!terms) return fail(std::move(terms.error()));
    partner_text = std::move(terms->vertragspartner);
    partner_id = std::move(terms->vertragspartner_id);
    von = std::move(terms->gueltig_von);
    bis = std::move(terms->gueltig_bis);
  }

  // Used only if the row is inserted. For a parcel that already has a relation, the conflict on
  // `flaeche_id` turns the insert into an update that leaves the stored id as it was, so saving
  // twice changes one row instead of adding a second.
  const std::string new_id = new_entity_id("nutzungsverhaeltnis");
  auto upsert = conn.execute_cached(
      "INSERT INTO nutzungsverhaeltnis (id, betrieb_id, flaeche_id, art, vertragspartner, vertragspartner_id, "
      "tauschvereinbarung_id, gueltig_von, gueltig_bis, pachtzins_pro_jahr, notizen) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
      "ON CONFLICT(flaeche_id) DO UPDATE SET art = excluded.art, vertragspartner = excluded.vertragspartner, "
      "vertragspartner_id = excluded.vertragspartner_id, tauschvereinbarung_id = excluded.tauschvereinbarung_id, "
      "gueltig_von = excluded.gueltig_von, gueltig_bis = excluded.gueltig_bis, "
      "pachtzins_pro_jahr = excluded.pachtzins_pro_jahr, notizen = excluded.notizen, updated_at = datetime('now')",
      {new_id, betrieb_id, input.flaeche_id, art, partner_text, partner_id, agreement_id, von, bis, rent, notizen});
  if (!upsert) return fail(std::move(upsert.error()));

  // The parcel row stores a readable name, not the link: the free text if there is one, otherwise
  // the linked partner's display name. With EIGEN and no partner this stays empty and clears the
  // parcel's old name.
  std::optional<std::string> mirror_text = partner_text;
  if (!mirror_text && partner_id) {
    auto name = vertragspartner_display_name(conn, betrieb_id, *partner_id);
    if (!name) return fail(std::move(name.error()));
    mirror_text = std::move(*name);
  }
  return mirror_bewirtschaftung_to_flaeche(conn, betrieb_id, input.flaeche_id, art, mirror_text);
}

Result<void> mirror_bewirtschaftung_to_flaeche(db::Connection& conn, const std::string& betrieb_id,
                                               const std::string& flaeche_id, const std::string& art,
                                               const std::optional<std::string>& vertragspartner) {
  // For these three kinds the parcel stays assigned to its field. For every other kind, such as
  // VERPACHTET or VERTAUSCHT, the second statement also sets `schlag_id` to NULL, and changing the
  // kind back later does not restore it.
  const bool keeps_field = art == "EIGEN" || art == "GEPACHTET" || art == "GETAUSCHT";
  auto r = keeps_field ? conn.execute_cached(
                             "UPDATE flaeche SET bewirtschaftungsart = ?1, vertragspartner = ?2, "
                             "updated_at = datetime('now') WHERE id = ?3 AND betrieb_id = ?4",
                             {art, vertragspartner, flaeche_id, betrieb_id})
                       : conn.execute_cached(
                             "UPDATE flaeche SET bewirtschaftungsart = ?1, vertragspartner = ?2, schlag_id = NULL, "
                             "updated_at = datetime('now') WHERE id = ?3 AND betrieb_id = ?4",
                             {art, vertragspartner, flaeche_id, betrieb_id});
  if (!r) return fail(std::move(r.error()));
  return {};
}

// Wraps the write in its own transaction and then loads the relation again. The stored record can
// differ from the input, for example when an agreement replaced partner and dates, so the input
// itself would be the wrong answer.
Result<Nutzungsverhaeltnis> db_save_nutzungsverhaeltnis(db::Connection& conn, const std::string& betrieb_id,
                                                        const SaveNutzungsverhaeltnisInput& input, bool strict) {
  const std::string flaeche_id = input.flaeche_id;
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  if (auto w = write_nutzungsverhaeltnis(conn, betrieb_id, input, strict); !w) return fail(std::move(w.error()));
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  auto nv = load_active_nutzungsverhaeltnis(conn, betrieb_id, flaeche_id);
  if (!nv) return fail(std::move(nv.error()));
  if (!*nv) return fail(std::string(kNutzungsverhaeltnisNichtGefunden));
  return std::move(**nv);
}

// Deletes the relation and returns the parcel to EIGEN without a partner, both in one transaction.
Result<void> db_delete_nutzungsverhaeltnis(db::Connection& conn, const std::string& betrieb_id,
                                           const std::string& nutzungsverhaeltnis_id) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  // The parcel id has to be read before the delete, because the relation's row is the only place
  // here that names it and the mirror step below needs it.
  auto flaeche_id =
      conn.query_value<std::string>("SELECT flaeche_id FROM nutzungsverhaeltnis WHERE id = ?1 AND betrieb_id = ?2",
                                    {nutzungsverhaeltnis_id, betrieb_id});
  if (!flaeche_id) return fail(std::string(kNutzungsverhaeltnisNichtGefunden));
  auto deleted = conn.execute("DELETE FROM nutzungsverhaeltnis WHERE id = ?1 AND betrieb_id = ?2",
                              {nutzungsverhaeltnis_id, betrieb_id});
  if (!deleted) return fail(std::move(deleted.error()));
  // EIGEN is among the kinds that keep `schlag_id`, so the delete does not take the parcel out of
  // its field.
  if (auto m = mirror_bewirtschaftung_to_flaeche(conn, betrieb_id, *flaeche_id, "EIGEN", std::nullopt); !m) return m;
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  return {};
}

Result<bool> tauschvereinbarung_exists(db::Connection& conn, const std::string& betrieb_id,
                                       const std::string& tauschvereinbarung_id) {
  // The farm is part of the condition, so an agreement of another farm counts 0 and the answer is
  // false.
  auto n = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM tauschvereinbarung WHERE id = ?1 AND betrieb_id = ?2",
                                          {tauschvereinbarung_id, betrieb_id});
  if (!n) return fail(std::move(n.error()));
  return *n > 0;
}

// Fetches the four values an agreement dictates to its relations. `write_nutzungsverhaeltnis`
// calls this only after `tauschvereinbarung_exists` has said yes, so an unknown id gets its own
// German text there.
Result<TauschvereinbarungVertragsdaten> load_tauschvereinbarung_vertragsdaten(
    db::Connection& conn, const std::string& betrieb_id, const std::string& tauschvereinbarung_id) {
  auto terms = conn.query_row(
      "SELECT vertragspartner, vertragspartner_id, gueltig_von, gueltig_bis FROM tauschvereinbarung "
      "WHERE id = ?1 AND betrieb_id = ?2",
      {tauschvereinbarung_id, betrieb_id}, [](const db::Row& row) -> Result<TauschvereinbarungVertragsdaten> {
        TauschvereinbarungVertragsdaten t;
        // Filled by position: index 0 is the partner text and index 3 the end date, so this list
        // and the SELECT must change together.
        std::optional<std::string>* fields[] = {&t.vertragspartner, &t.vertragspartner_id, &t.gueltig_von,
                                                &t.gueltig_bis};
        for (int i = 0; i < 4; ++i) {
          auto v = row.get<std::optional<std::string>>(i);
          if (!v) return fail(std::move(v.error()));
          *fields[i] = std::move(*v);
        }
        return t;
      });
  if (!terms) return fail(std::move(terms.error()));
  return std::move(*terms);
}

}  // namespace tessavon::contracts
