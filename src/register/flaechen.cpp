/*
 * Reads and writes the rows of `flaeche`. The parcel lists come from one shared select and differ
 * in their WHERE and ORDER BY and, for the trash, one more column. A reader that goes by column
 * position fills either owning items or views that are turned into JSON at once. A save checks the
 * kinds, then the field, then the values, and only then touches the parcel's row. Trashing,
 * restoring and final deletion share one transactional loop, and their statements test
 * `deleted_at`, so a parcel goes from live to trash to gone and can be restored only from the
 * trash.
 */
#include "register/flaechen.h"

#include <array>

#include "core/clock.h"
#include "core/ids.h"
#include "core/text.h"

namespace tessavon::registry {

namespace {

// Compared exactly, case included, when a parcel is checked for writing. Rows read back are not
// held against these tables.
constexpr std::array<std::string_view, 6> kNutzungsarten = {"ACKERLAND",   "GRUENLAND", "ACKER_GRUENLAND",
                                                            "DAUERKULTUR", "GEMUESE",   "SONSTIGES"};
// `kKennzahlenSql` repeats three of these texts to sum the hectares a farm works itself, so a new
// kind that belongs in that sum has to be added there too.
constexpr std::array<std::string_view, 5> kBewirtschaftungsarten = {"EIGEN", "GEPACHTET", "VERPACHTET", "GETAUSCHT",
                                                                    "VERTAUSCHT"};
// `check_flaeche_values` compares with two of these texts to decide which organic date is kept,
// and `kKennzahlenSql` with "BIO". A renamed status must change in all three places.
constexpr std::array<std::string_view, 3> kBioStatus = {"KONVENTIONELL", "IN_UMSTELLUNG", "BIO"};

// The size is deduced from the table, so one function serves tables of different lengths.
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& values, std::string_view v) {
  for (std::string_view x : values) {
    if (x == v) return true;
  }
  return false;
}

// `read_list_row` reads by position, so the order is binding: these are columns 0 to 11, the
// partner's display name is 12, the tail gives 13 and 14, and an extra column becomes 15. The text
// ends in a comma because the display name follows directly.
constexpr std::string_view kListColumns =
    "SELECT f.id, f.name, f.gemarkung, f.flur, f.flurstueck, f.groesse_ha, f.nutzungsart, f.bewirtschaftungsart, "
    "f.bio_status, f.schlag_id, s.name, nv.vertragspartner_id, ";
constexpr std::string_view kListColumnsTail = ", nv.tauschvereinbarung_id, nv.gueltig_bis";
// A LEFT JOIN, so a parcel without a field stays in the list with a NULL field name. The tenure
// join that follows refers to the alias `f`.
constexpr std::string_view kListFrom = " FROM flaeche f LEFT JOIN schlag s ON s.id = f.schlag_id ";

// `extra_columns` must bring its own leading comma or be empty. Both arguments are spliced in as
// SQL, so only fixed text belongs here; ids are bound as parameters.
std::string list_sql(std::string_view extra_columns, std::string_view where_order) {
  return std::string(kListColumns) + std::string(PARTNER_DISPLAY_NAME_SQL) + std::string(kListColumnsTail) +
         std::string(extra_columns) + std::string(kListFrom) + std::string(LATEST_NUTZUNGSVERHAELTNIS_JOIN_SQL) + " " +
         std::string(where_order);
}

// The text is put together at the first call and kept for the life of the program, so the returned
// reference stays valid. C++ makes the initialization of a local static safe when several threads
// arrive at once.
const std::string& live_list_sql() {
  static const std::string sql = list_sql("",
                                          "WHERE f.betrieb_id = ?1 AND f.deleted_at IS NULL "
                                          "ORDER BY f.name COLLATE NOCASE ASC");
  return sql;
}

// Here ?1 is the field's id, not the farm's. `run_list` binds its single parameter either way.
const std::string& schlag_list_sql() {
  static const std::string sql = list_sql("",
                                          "WHERE f.schlag_id = ?1 AND f.deleted_at IS NULL "
                                          "ORDER BY f.name COLLATE NOCASE ASC");
  return sql;
}

// `deleted_at` becomes column 15, so readers of this list must pass `with_deleted_at` as true.
// `datetime('now')` has whole seconds, so parcels trashed together often share a time; the name
// then decides their order.
const std::string& trash_list_sql() {
  static const std::string sql = list_sql(", f.deleted_at",
                                          "WHERE f.betrieb_id = ?1 AND f.deleted_at IS NOT NULL "
                                          "ORDER BY f.deleted_at DESC, f.name COLLATE NOCASE ASC");
  return sql;
}

// The column order is the one `map_flaeche_row` reads. `f.vertragspartner` is the text in the
// parcel's own column, not the name of a joined partner. A trashed parcel gives no row.
constexpr std::string_view kDetailSql =
    "SELECT f.id, f.name, f.gemarkung, f.flur, f.flurstueck, f.groesse_ha, f.nutzungsart, f.bewirtschaftungsart, "
    "f.bio_status, f.umstellung_seit, f.oeko_kontrollverfahren_seit, f.vertragspartner, f.schlag_id, s.name, "
    "f.notizen FROM flaeche f LEFT JOIN schlag s ON s.id = f.schlag_id "
    "WHERE f.id = ?1 AND f.betrieb_id = ?2 AND f.deleted_at IS NULL";

// Reads the columns into the members in order: `std::string` members take
// required text, optional members text or NULL, doubles REAL or INTEGER.
struct ColumnReader {
  // Only a reference, so a reader must not outlive the row it was made for.
  const db::Row& row;
  // Moves on with each read, so the order of the `>>` chain is the whole mapping from columns to
  // members.
  int next = 0;
  // Holds the first failure only, since later reads are skipped.
  std::string error;
  bool ok = true;

  // The member's type decides how the column is read, so changing a member from required to
  // optional also changes whether NULL is accepted. After a failure the rest of the chain does
  // nothing, which lets callers check `ok` once at the end.
  template <class T>
  ColumnReader& operator>>(T& member) {
    if (!ok) return *this;
    auto v = row.get<T>(next++);
    if (!v) {
      ok = false;
      error = std::move(v.error());
    } else {
      member = std::move(*v);
    }
    return *this;
  }
};

// A parcel list's row as views into the statement's current row, valid
// until the next step: the list command writes each row into its answer
// without copying it first.
struct FlaecheListView {
  std::string_view id;
  std::string_view name;
  std::optional<std::string_view> gemarkung;
  std::optional<std::string_view> flur;
  std::optional<std::string_view> flurstueck;
  double groesse_ha = 0.0;
  std::string_view nutzungsart;
  std::string_view bewirtschaftungsart;
  std::string_view bio_status;
  std::optional<std::string_view> schlag_id;
  std::optional<std::string_view> schlag_name;
  std::optional<std::string_view> vertragspartner_id;
  std::optional<std::string_view> vertragspartner_name;
  std::optional<std::string_view> tauschvereinbarung_id;
  std::optional<std::string_view> gueltig_bis;
  // Stays none in a live list, whose statement has no such column.
  std::optional<std::string_view> deleted_at;
};

// Columns 0 to 14 of a parcel list, and `deleted_at` from column 15 where
// the list has it, into an item of either kind.
template <class Item>
Result<void> read_list_row(const db::Row& row, bool with_deleted_at, Item& f) {
  // Both item types go through this one chain because their member names agree. A new list column
  // needs the same place in the SQL and in this chain, and a member in both types.
  ColumnReader r{row};
  r >> f.id >> f.name >> f.gemarkung >> f.flur >> f.flurstueck >> f.groesse_ha >> f.nutzungsart >>
      f.bewirtschaftungsart >> f.bio_status >> f.schlag_id >> f.schlag_name >> f.vertragspartner_id >>
      f.vertragspartner_name >> f.tauschvereinbarung_id >> f.gueltig_bis;
  // The flag must match the statement: the live and field lists end at column 14.
  if (with_deleted_at) r >> f.deleted_at;
  if (!r.ok) return fail(std::move(r.error));
  return {};
}

// The keys a parcel opens with in every form it is written in (a list's
// item, the detail), in their one order.
template <class Parcel>
JsonStream& write_flaeche_keys(JsonStream& w, const Parcel& f) {
  // Only the member names matter, so owning records and views both fit. The caller opens the
  // object first, and the returned stream lets it add its own fields and close the object.
  return w.field("id", f.id)
      .field("name", f.name)
      .field("gemarkung", f.gemarkung)
      .field("flur", f.flur)
      .field("flurstueck", f.flurstueck)
      .field("groesseHa", f.groesse_ha)
      .field("nutzungsart", f.nutzungsart)
      .field("bewirtschaftungsart", f.bewirtschaftungsart)
      .field("bioStatus", f.bio_status);
}

// The one key order of a parcel list's item, for both kinds.
template <class Item>
void write_list_item(JsonStream& w, const Item& f) {
  write_flaeche_keys(w.begin_object(), f)
      .field("schlagId", f.schlag_id)
      .field("schlagName", f.schlag_name)
      .field("vertragspartnerId", f.vertragspartner_id)
      .field("vertragspartnerName", f.vertragspartner_name)
      .field("tauschvereinbarungId", f.tauschvereinbarung_id)
      .field("gueltigBis", f.gueltig_bis)
      .field("deletedAt", f.deleted_at)
      .end_object();
}

// `param` is bound as ?1, the farm or the field depending on `sql`.
Result<std::vector<FlaecheListItem>> run_list(db::Connection& conn, const std::string& sql, const std::string& param,
                                              bool with_deleted_at) {
  std::vector<FlaecheListItem> out;
  auto r = conn.query_each(sql, {param}, [&](const db::Row& row) -> Result<void> {
    // The item is added first and filled in place. If reading fails, the half-filled item is never
    // handed out, because the failure is returned instead of `out`.
    FlaecheListItem& item = out.emplace_back();
    return read_list_row(row, with_deleted_at, item);
  });
  if (!r) return fail(std::move(r.error()));
  return out;
}

// The same list written as the JSON array the vector of items gives, each
// row straight from the statement into the text.
Result<std::string> run_list_json(db::Connection& conn, const std::string& sql, const std::string& param,
                                  bool with_deleted_at) {
  // Declared before the stream, which writes into it. On failure the unfinished text is dropped
  // with it.
  std::string out;
  JsonStream w(out);
  w.begin_array();
  // One view serves all rows. Each read overwrites the same members, and `deleted_at` is read
  // either for every row or for none, so nothing is left over from the row before.
  FlaecheListView view;
  auto r = conn.query_each(sql, {param}, [&](const db::Row& row) -> Result<void> {
    if (auto read = read_list_row(row, with_deleted_at, view); !read) return read;
    // Has to happen inside the callback, while the views still point into the current row.
    write_list_item(w, view);
    return {};
  });
  if (!r) return fail(std::move(r.error()));
  w.end_array();
  return out;
}

// A present organic date must be a real "%Y-%m-%d" date.
Result<std::optional<std::string>> check_organic_date(const std::optional<std::string>& date, std::string_view label) {
  // A missing or blank date is valid and gives none. Otherwise the trimmed text is returned, so
  // what was checked is also what gets stored. A day such as 30 February fails.
  auto trimmed = trim_to_option(date);
  if (trimmed && !parse_iso_date(*trimmed)) {
    return fail(std::string(label) + ", muss ein gültiges Datum (JJJJ-MM-TT) sein.");
  }
  return trimmed;
}

// Runs `statement` for each id in one transaction and counts the changed
// rows; the first failure rolls everything back.
Result<std::uint64_t> for_each_id(db::Connection& conn, const std::string& betrieb_id,
                                  const std::vector<std::string>& ids, std::string_view statement) {
  // Without ids no transaction is opened.
  if (ids.empty()) return std::uint64_t{0};
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  std::uint64_t count = 0;
  for (const auto& id : ids) {
    // Each statement must take the parcel's id as ?1 and the farm's as ?2. An id that matches no
    // row changes 0 rows and is no error, so the loop goes on. When trashing a, b, a with b
    // already in the trash, the count is 1 + 0 + 0 = 1.
    auto changed = conn.execute_cached(statement, {id, betrieb_id});
    if (!changed) return fail(std::move(changed.error()));
    count += static_cast<std::uint64_t>(*changed);
  }
  // The count is given only after the commit succeeds, so it never reports changes that were
  // rolled back.
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  return count;
}

}  // namespace

// The detail's form. `map_flaeche_row` fills the parcel's own values but not the partner's id, the
// exchange agreement, the direction, the validity dates or the rent; these have to be laid over
// the record before it is written.
void write_record(JsonStream& w, const Flaeche& f) {
  write_flaeche_keys(w.begin_object(), f)
      .field("umstellungSeit", f.umstellung_seit)
      .field("oekoKontrollverfahrenSeit", f.oeko_kontrollverfahren_seit)
      .field("vertragspartner", f.vertragspartner)
      .field("vertragspartnerId", f.vertragspartner_id)
      .field("tauschvereinbarungId", f.tauschvereinbarung_id)
      .field("richtung", f.richtung)
      .field("gueltigVon", f.gueltig_von)
      .field("gueltigBis", f.gueltig_bis)
      .field("pachtzinsProJahr", f.pachtzins_pro_jahr)
      .field("schlagId", f.schlag_id)
      .field("schlagName", f.schlag_name)
      .field("notizen", f.notizen)
      .end_object();
}

// Uses the same writer as `run_list_json`, which keeps the JSON of owned items and of views alike.
void write_record(JsonStream& w, const FlaecheListItem& f) { write_list_item(w, f); }

const tessavon::RecordSchema<SaveFlaecheInput>& SaveFlaecheInput::schema() {
  using S = SaveFlaecheInput;
  // The keys are those `write_record` gives for a parcel, except that the id arrives as
  // `flaecheId`, and its absence means a new parcel. The schema covers the shape only; kinds, size
  // and dates are checked in `write_flaeche_row`.
  static const auto schema = tessavon::RecordSchema<S>("SaveFlaecheInput")
                                 .optional("flaecheId", &S::flaeche_id)
                                 .required("name", &S::name)
                                 .optional("gemarkung", &S::gemarkung)
                                 .optional("flur", &S::flur)
                                 .optional("flurstueck", &S::flurstueck)
                                 .required("groesseHa", &S::groesse_ha)
                                 .required("nutzungsart", &S::nutzungsart)
                                 .required("bewirtschaftungsart", &S::bewirtschaftungsart)
                                 .required("bioStatus", &S::bio_status)
                                 .defaulted("umstellungSeit", &S::umstellung_seit, {})
                                 .defaulted("oekoKontrollverfahrenSeit", &S::oeko_kontrollverfahren_seit, {})
                                 .defaulted("vertragspartner", &S::vertragspartner, {})
                                 .defaulted("vertragspartnerId", &S::vertragspartner_id, {})
                                 .defaulted("tauschvereinbarungId", &S::tauschvereinbarung_id, {})
                                 .defaulted("gueltigVon", &S::gueltig_von, {})
                                 .defaulted("gueltigBis", &S::gueltig_bis, {})
                                 .defaulted("pachtzinsProJahr", &S::pachtzins_pro_jahr, {})
                                 .optional("schlagId", &S::schlag_id)
                                 .optional("notizen", &S::notizen);
  return schema;
}

// The order follows `kDetailSql` and parts from the list's after column 8: the organic dates and
// the partner text take 9 to 11, and the field's id comes only at 12.
Result<Flaeche> map_flaeche_row(const db::Row& row) {
  Flaeche f;
  ColumnReader r{row};
  r >> f.id >> f.name >> f.gemarkung >> f.flur >> f.flurstueck >> f.groesse_ha >> f.nutzungsart >>
      f.bewirtschaftungsart >> f.bio_status >> f.umstellung_seit >> f.oeko_kontrollverfahren_seit >>
      f.vertragspartner >> f.schlag_id >> f.schlag_name >> f.notizen;
  if (!r.ok) return fail(std::move(r.error));
  return f;
}

bool is_bewirtschaftungsart(std::string_view art) { return one_of(kBewirtschaftungsarten, art); }

Result<std::optional<Flaeche>> load_flaeche_ohne_nutzung(db::Connection& conn, const std::string& betrieb_id,
                                                         const std::string& flaeche_id) {
  // The parcel's id is bound first and the farm's second, the reverse of this function's
  // parameters. Both are strings, so a swap would compile and simply find nothing.
  return conn.query_row_optional(kDetailSql, {flaeche_id, betrieb_id}, map_flaeche_row);
}

namespace {

// The kinds a parcel's row names, checked before its field.
Status check_flaeche_kinds(const FlaecheFelder& input) {
  // Kept apart from the value check so that `write_flaeche_row` can look up the field in between.
  // The first failure wins: with a wrong kind and an empty name, the kind is reported.
  if (!one_of(kNutzungsarten, input.nutzungsart)) return fail("Nutzungsart ungültig");
  if (!is_bewirtschaftungsart(input.bewirtschaftungsart)) return fail("Bewirtschaftungsart ungültig");
  if (!one_of(kBioStatus, input.bio_status)) return fail("Bio-Status ungültig");
  return {};
}

// Its values, checked after its field, as they are stored.
Result<FlaecheFelder> check_flaeche_values(const FlaecheFelder& input) {
  // Works on a copy; whatever is not overwritten below, such as kinds, size and field, passes
  // through unchanged.
  FlaecheFelder n = input;
  n.name = std::string(trim_unicode(input.name));
  if (n.name.empty()) return fail("Name fehlt");
  // Written so that NaN, which no JSON number can carry but code might, fails too.
  if (!(input.groesse_ha > 0)) return fail("Größe muss > 0 sein");
  // Both dates are checked whatever the status, so an unreal date fails even where it would be
  // dropped below.
  auto umstellung = check_organic_date(input.umstellung_seit, "Umstellung-seit");
  if (!umstellung) return fail(std::move(umstellung.error()));
  auto kontrolle = check_organic_date(input.oeko_kontrollverfahren_seit, "Öko-Kontrollverfahren-seit");
  if (!kontrolle) return fail(std::move(kontrolle.error()));
  // A parcel in conversion keeps both dates, an organic one only the inspection date, a
  // conventional one neither. The kinds must have been checked before, since an unknown status
  // would be treated here like "BIO".
  n.umstellung_seit = input.bio_status == "IN_UMSTELLUNG" ? std::move(*umstellung) : std::nullopt;
  n.oeko_kontrollverfahren_seit = input.bio_status == "KONVENTIONELL" ? std::nullopt : std::move(*kontrolle);
  // The loop goes over pointers so that the four members of the copy change in place.
  for (auto* text : {&n.gemarkung, &n.flur, &n.flurstueck, &n.notizen}) *text = trim_to_option(*text);
  return n;
}

}  // namespace

Result<FlaecheFelder> check_flaeche_input(const FlaecheFelder& input) {
  if (Status kinds = check_flaeche_kinds(input); !kinds) return fail(std::move(kinds.error()));
  return check_flaeche_values(input);
}

Result<std::string> write_flaeche_row(db::Connection& conn, const std::string& betrieb_id,
                                      const SaveFlaecheInput& input) {
  // Done here again, so callers need not run `check_flaeche_input` first. A wrong kind fails
  // before the database is asked.
  if (Status kinds = check_flaeche_kinds(input); !kinds) return fail(std::move(kinds.error()));
  if (input.schlag_id) {
    // COUNT gives a row even when nothing matches, so a missing field shows as 0. A field of
    // another farm also gives 0 and gets the same message as an unknown one.
    auto n = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM schlag WHERE id = ?1 AND betrieb_id = ?2",
                                            {*input.schlag_id, betrieb_id});
    if (!n) return fail(std::move(n.error()));
    if (*n == 0) return fail("Schlag nicht gefunden.");
  }
  auto werte = check_flaeche_values(input);
  if (!werte) return fail(std::move(werte.error()));
  // The statements below bind these checked values and not `input`, whose texts are still
  // untrimmed.
  const FlaecheFelder& w = *werte;

  std::string id;
  if (input.flaeche_id) {
    id = *input.flaeche_id;
    // The twelve values come first, then the parcel and the farm as ?13 and ?14. SQLite counts a
    // matched row as changed even when its values stay the same, so saving without edits is not
    // mistaken for a missing parcel.
    auto changed = conn.execute_cached(
        "UPDATE flaeche SET name = ?1, gemarkung = ?2, flur = ?3, flurstueck = ?4, groesse_ha = ?5, "
        "nutzungsart = ?6, bewirtschaftungsart = ?7, bio_status = ?8, umstellung_seit = ?9, "
        "oeko_kontrollverfahren_seit = ?10, schlag_id = ?11, notizen = ?12, updated_at = datetime('now') "
        "WHERE id = ?13 AND betrieb_id = ?14",
        {w.name, w.gemarkung, w.flur, w.flurstueck, w.groesse_ha, w.nutzungsart, w.bewirtschaftungsart, w.bio_status,
         w.umstellung_seit, w.oeko_kontrollverfahren_seit, w.schlag_id, w.notizen, id, betrieb_id});
    if (!changed) return fail(std::move(changed.error()));
    if (*changed == 0) return fail(std::string(kFlaecheNichtGefunden));
  } else {
    // The id is made here and returned, so the caller can attach further records to the new
    // parcel. Unlike in the update, id and farm are the first two parameters.
    id = new_entity_id("flaeche");
    auto inserted = conn.execute_cached(
        "INSERT INTO flaeche ( id, betrieb_id, name, gemarkung, flur, flurstueck, groesse_ha, nutzungsart, "
        "bewirtschaftungsart, bio_status, umstellung_seit, oeko_kontrollverfahren_seit, schlag_id, notizen ) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
        {id, betrieb_id, w.name, w.gemarkung, w.flur, w.flurstueck, w.groesse_ha, w.nutzungsart, w.bewirtschaftungsart,
         w.bio_status, w.umstellung_seit, w.oeko_kontrollverfahren_seit, w.schlag_id, w.notizen});
    if (!inserted) return fail(std::move(inserted.error()));
  }

  return id;
}

Result<void> db_delete_flaeche(db::Connection& conn, const std::string& betrieb_id, const std::string& flaeche_id) {
  // The bulk path skips ids it cannot match, so a count of 0 is turned into an error here.
  auto n = set_flaechen_trashed(conn, betrieb_id, {flaeche_id}, true);
  if (!n) return fail(std::move(n.error()));
  if (*n == 0) return fail(std::string(kFlaecheNichtGefunden));
  return {};
}

Result<std::uint64_t> set_flaechen_trashed(db::Connection& conn, const std::string& betrieb_id,
                                           const std::vector<std::string>& flaeche_ids, bool trashed) {
  // The tests on `deleted_at` limit the count to real changes. They also keep the first trash
  // time: trashing a parcel again does not move it up in the trash list.
  return for_each_id(conn, betrieb_id, flaeche_ids,
                     trashed ? "UPDATE flaeche SET deleted_at = datetime('now'), updated_at = datetime('now') "
                               "WHERE id = ?1 AND betrieb_id = ?2 AND deleted_at IS NULL"
                             : "UPDATE flaeche SET deleted_at = NULL, updated_at = datetime('now') "
                               "WHERE id = ?1 AND betrieb_id = ?2 AND deleted_at IS NOT NULL");
}

Result<std::uint64_t> db_permanently_delete_flaechen(db::Connection& conn, const std::string& betrieb_id,
                                                     const std::vector<std::string>& flaeche_ids) {
  // The test on `deleted_at` makes the trash a required first stage; a live parcel's id deletes
  // nothing and adds 0.
  return for_each_id(conn, betrieb_id, flaeche_ids,
                     "DELETE FROM flaeche WHERE id = ?1 AND betrieb_id = ?2 AND deleted_at IS NOT NULL");
}

Result<std::vector<FlaecheListItem>> db_list_flaechen(db::Connection& conn, const std::string& betrieb_id) {
  return run_list(conn, live_list_sql(), betrieb_id, false);
}

Result<std::vector<FlaecheListItem>> db_list_deleted_flaechen(db::Connection& conn, const std::string& betrieb_id) {
  return run_list(conn, trash_list_sql(), betrieb_id, true);
}

Result<std::string> db_list_flaechen_json(db::Connection& conn, const std::string& betrieb_id) {
  // Same statement and flag as `db_list_flaechen`, so both forms give the same parcels in the same
  // order.
  return run_list_json(conn, live_list_sql(), betrieb_id, false);
}

Result<std::string> db_list_deleted_flaechen_json(db::Connection& conn, const std::string& betrieb_id) {
  return run_list_json(conn, trash_list_sql(), betrieb_id, true);
}

// The dashboard's area figures in one statement, so the start need not wait
// for the whole parcel list (thousands of rows) to sum five numbers.
constexpr std::string_view kKennzahlenSql =
    "SELECT COUNT(*), "
    "TOTAL(CASE WHEN bewirtschaftungsart IN ('EIGEN', 'GEPACHTET', 'GETAUSCHT') THEN groesse_ha END), "
    "TOTAL(CASE WHEN bio_status = 'BIO' THEN groesse_ha END), "
    "COUNT(*) - COUNT(schlag_id), "
    "(SELECT COUNT(*) FROM schlag s WHERE s.betrieb_id = ?1 AND NOT EXISTS "
    "(SELECT 1 FROM flaeche g WHERE g.schlag_id = s.id AND g.deleted_at IS NULL)) "
    "FROM flaeche WHERE betrieb_id = ?1 AND deleted_at IS NULL";

Result<std::string> db_flaechen_kennzahlen_json(db::Connection& conn, const std::string& betrieb_id) {
  // An aggregate without GROUP BY gives exactly one row, even for a farm without parcels. TOTAL
  // then gives 0.0 where SUM would give NULL, which keeps the reads as double valid. Parcels
  // outside a CASE become NULL and are passed over: EIGEN 4 ha, VERPACHTET 3 ha and GETAUSCHT 2 ha
  // make 6 ha worked. COUNT(schlag_id) leaves out NULLs, so 10 parcels of which 7 have a field
  // give 3 without one.
  return conn.query_row(kKennzahlenSql, {betrieb_id}, [](const db::Row& row) -> Result<std::string> {
    auto count = row.get<std::int64_t>(0);
    auto bewirtschaftet = row.get<double>(1);
    auto bio = row.get<double>(2);
    auto ohne_schlag = row.get<std::int64_t>(3);
    auto schlaege_ohne = row.get<std::int64_t>(4);
    if (!count || !bewirtschaftet || !bio || !ohne_schlag || !schlaege_ohne) return fail("Kennzahlen unlesbar");
    std::string out;
    JsonStream w(out);
    // None of the counts can be negative, so the casts to unsigned keep their values.
    w.begin_object()
        .field("flaechenCount", static_cast<std::uint64_t>(*count))
        .field("bewirtschafteteFlaecheHa", *bewirtschaftet)
        .field("bioFlaecheHa", *bio)
        .field("flaechenOhneSchlagCount", static_cast<std::uint64_t>(*ohne_schlag))
        .field("schlaegeOhneFlaechenCount", static_cast<std::uint64_t>(*schlaege_ohne))
        .end_object();
    return out;
  });
}

Result<std::vector<FlaecheListItem>> db_list_flaechen_of_schlag(db::Connection& conn, const std::string& schlag_id) {
  return run_list(conn, schlag_list_sql(), schlag_id, false);
}

}  // namespace tessavon::registry
