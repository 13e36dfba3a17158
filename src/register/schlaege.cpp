/*
 * Checks, stores and reads a farm's fields, writes the field and map records as JSON and builds
 * the map data. Input passes one shared check that yields trimmed and rounded values. The full
 * save and the outline write normalise the outline here, while the two create paths store one the
 * caller has already normalised. The full save and the outline write then read the field back, so
 * the parcel list and area sum in their answer come fresh from the tables. Statements on `schlag`
 * and `flaeche` bind the farm id, and a write that changes no row becomes the not-found text.
 */
#include "register/schlaege.h"

#include <cmath>
#include <unordered_map>

#include "core/ids.h"
#include "core/text.h"
#include "database/open.h"
#include "database/row_columns.h"
#include "register/geometry.h"

namespace tessavon::registry {
namespace {

// Measured against the parcel sum, not against the outline: parcels of 10 ha with an outline of
// 11.05 ha differ by 0.105 and are flagged, although the difference is only 0.095 of the outline.
constexpr double kAbweichungAnteil = 0.1;

// The `deleted_at` test belongs in the join condition: in the WHERE clause it would drop a field
// whose parcels are all in the trash, whereas here that field still gives a row with the sum 0.
// `db_get_schlag` reads the columns by position, so a change of order must be made there as well.
constexpr std::string_view kSchlagSql =
    "SELECT s.id, s.name, s.notizen, s.latitude, s.longitude, COALESCE(SUM(f.groesse_ha), 0), s.geometrie, "
    "s.gewaesserrandstreifen_relevant, s.gloez_relevant, s.schutzhinweis FROM schlag s "
    "LEFT JOIN flaeche f ON f.schlag_id = s.id AND f.deleted_at IS NULL WHERE s.id = ?1 AND s.betrieb_id = ?2 "
    "GROUP BY s.id, s.name, s.notizen, s.latitude, s.longitude, s.geometrie, s.gewaesserrandstreifen_relevant, "
    "s.gloez_relevant, s.schutzhinweis";

constexpr std::string_view kInsertSchlagSql =
    "INSERT INTO schlag ( id, betrieb_id, name, notizen, latitude, longitude, geometrie, "
    "gewaesserrandstreifen_relevant, gloez_relevant, schutzhinweis ) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

// Every column is overwritten, so an optional value missing from the input clears the stored one.
constexpr std::string_view kUpdateSchlagSql =
    "UPDATE schlag SET name = ?1, notizen = ?2, latitude = ?3, longitude = ?4, geometrie = ?5, "
    "gewaesserrandstreifen_relevant = ?6, gloez_relevant = ?7, schutzhinweis = ?8, updated_at = datetime('now') "
    "WHERE id = ?9 AND betrieb_id = ?10";

// Latitude and longitude stay as they are: a field with stored coordinates keeps them on the map
// even when its outline moves.
constexpr std::string_view kUpdateGeometrieSql =
    "UPDATE schlag SET geometrie = ?1, updated_at = datetime('now') WHERE id = ?2 AND betrieb_id = ?3";

constexpr std::string_view kDeleteSchlagSql = "DELETE FROM schlag WHERE id = ?1 AND betrieb_id = ?2";

constexpr std::string_view kSchlagCountSql = "SELECT COUNT(*) FROM schlag WHERE id = ?1 AND betrieb_id = ?2";

// A null `?1` releases the parcel. The farm test covers the parcel alone, so the field's farm has
// to be checked beforehand.
constexpr std::string_view kAssignFlaecheSql =
    "UPDATE flaeche SET schlag_id = ?1, updated_at = datetime('now') WHERE id = ?2 AND betrieb_id = ?3";

// The parcel figures come from correlated subqueries over each field's own
// parcels: grouping the joined rows instead would sort every outline once
// per parcel. Fields whose names are equal but for case keep the order by
// id that grouping by id gave them.
constexpr std::string_view kKarteSql =
    "SELECT s.id, s.name, (SELECT COALESCE(SUM(f.groesse_ha), 0) FROM flaeche f "
    "WHERE f.schlag_id = s.id AND f.deleted_at IS NULL), s.geometrie, s.latitude, s.longitude, sj.kultur "
    "FROM schlag s LEFT JOIN schlag_jahr sj ON sj.schlag_id = s.id AND sj.jahr = ?2 WHERE s.betrieb_id = ?1 "
    "ORDER BY s.name COLLATE NOCASE ASC, s.id ASC";

// Four decimal places, halves away from zero.
double round4(double value) { return std::round(value * 10000.0) / 10000.0; }

// None stays none, so a missing coordinate does not turn into 0. For example 52.123456 becomes
// 521234.56, rounds to 521235 and is stored as 52.1235.
std::optional<double> round4(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  return round4(*value);
}

// The limit itself is allowed. NaN fails the comparison and so counts as outside.
bool within(double value, double limit) { return std::abs(value) <= limit; }

}  // namespace

// ---- records ----

const tessavon::RecordSchema<SaveSchlagInput>& SaveSchlagInput::schema() {
  using tessavon::ArrayTail;
  // Built once on the first call and kept for the life of the program, so the returned reference
  // stays valid.
  static const auto schema =
      tessavon::RecordSchema<SaveSchlagInput>("SaveSchlagInput")
          .optional("schlagId", &SaveSchlagInput::schlag_id)
          .required("name", &SaveSchlagInput::name)
          .optional("notizen", &SaveSchlagInput::notizen)
          .optional("latitude", &SaveSchlagInput::latitude)
          .optional("longitude", &SaveSchlagInput::longitude)
          .optional("geometrie", &SaveSchlagInput::geometrie, ArrayTail::may_be_absent)
          .defaulted("gewaesserrandstreifenRelevant", &SaveSchlagInput::gewaesserrandstreifen_relevant, false)
          .defaulted("gloezRelevant", &SaveSchlagInput::gloez_relevant, false)
          .optional("schutzhinweis", &SaveSchlagInput::schutzhinweis, ArrayTail::may_be_absent);
  return schema;
}

// The chain ends on the open key `flaechen`, and the array written next is its value: a new field
// has to go before that key or after the array.
void write_record(JsonStream& w, const Schlag& s) {
  w.begin_object()
      .field("id", s.id)
      .field("name", s.name)
      .field("notizen", s.notizen)
      .field("latitude", s.latitude)
      .field("longitude", s.longitude)
      .field("groesseHa", s.groesse_ha)
      .field("geometrie", s.geometrie)
      .field("gewaesserrandstreifenRelevant", s.gewaesserrandstreifen_relevant)
      .field("gloezRelevant", s.gloez_relevant)
      .field("schutzhinweis", s.schutzhinweis)
      .key("flaechen");
  write_record_array(w, s.flaechen);
  w.end_object();
}

void write_record(JsonStream& w, const KarteSchlag& k) {
  w.begin_object()
      .field("schlagId", k.schlag_id)
      .field("schlagName", k.schlag_name)
      .field("groesseHa", k.groesse_ha)
      .field("geometrie", k.geometrie)
      .field("geoFlaecheHa", k.geo_flaeche_ha)
      .field("flaecheAbweichung", k.flaeche_abweichung)
      .field("latitude", k.latitude)
      .field("longitude", k.longitude)
      .field("kultur", k.kultur)
      .end_object();
}

void write_record(JsonStream& w, const Karte& karte) {
  w.begin_object().field("jahr", karte.jahr).key("schlaege");
  write_record_array(w, karte.schlaege);
  w.end_object();
}

// ---- farm balance ----

// ---- repository ----

Result<std::optional<Schlag>> db_get_schlag(db::Connection& conn, const std::string& betrieb_id,
                                            const std::string& schlag_id) {
  // The answer has two layers: a failed query is an error, while a missing row is a success
  // holding none.
  auto schlag = conn.query_row_optional(kSchlagSql, {schlag_id, betrieb_id}, [](const db::Row& row) -> Result<Schlag> {
    db::RowColumns c(row);
    Schlag s;
    s.id = c.get<std::string>(0);
    s.name = c.get<std::string>(1);
    s.notizen = c.get<std::optional<std::string>>(2);
    s.latitude = c.get<std::optional<double>>(3);
    s.longitude = c.get<std::optional<double>>(4);
    s.groesse_ha = c.get<double>(5);
    s.geometrie = c.get<std::optional<std::string>>(6);
    s.gewaesserrandstreifen_relevant = c.flag(7);
    s.gloez_relevant = c.flag(8);
    s.schutzhinweis = c.get<std::optional<std::string>>(9);
    // Asked once after the last column, so a record with an unreadable column is never handed out.
    if (auto st = c.status(); !st) return fail(std::move(st.error()));
    return s;
  });
  if (!schlag) return fail(std::move(schlag.error()));
  if (!*schlag) return std::optional<Schlag>{};
  // Looked up by field id alone; the query above has already established that the field belongs to
  // the farm.
  auto flaechen = db_list_flaechen_of_schlag(conn, (*schlag)->id);
  if (!flaechen) return fail(std::move(flaechen.error()));
  (*schlag)->flaechen = std::move(*flaechen);
  return schlag;
}

namespace {

// For use after a write on the same connection. A field that is absent here is an error, unlike in
// `db_get_schlag`, where it is an ordinary none.
Result<Schlag> read_back(db::Connection& conn, const std::string& betrieb_id, const std::string& schlag_id) {
  auto schlag = db_get_schlag(conn, betrieb_id, schlag_id);
  if (!schlag) return fail(std::move(schlag.error()));
  if (!*schlag) return fail(std::string(kSchlagNichtGefunden));
  return std::move(**schlag);
}

}  // namespace

namespace {

// The field's columns other than its outline as they are stored, after the
// checks that come before the outline's.
Result<SchlagFelder> check_schlag_ohne_geometrie(const SchlagFelder& input) {
  // The ranges are tested on the values as sent, before rounding: 90.00004 is refused although it
  // would round to 90.
  if (input.latitude && !within(*input.latitude, 90.0)) return fail("Breitengrad muss zwischen -90 und 90 liegen.");
  if (input.longitude && !within(*input.longitude, 180.0)) {
    return fail("Längengrad muss zwischen -180 und 180 liegen.");
  }
  // The copy also carries the outline text exactly as sent. `check_schlag_input` replaces it with
  // the stored form; the create paths leave it there and must not write it.
  SchlagFelder w = input;
  w.name = std::string(trim_unicode(input.name));
  // Tested after trimming, so a name of blanks alone is refused too.
  if (w.name.empty()) return fail("Name fehlt");
  w.notizen = trim_to_option(input.notizen);
  w.schutzhinweis = trim_to_option(input.schutzhinweis);
  w.latitude = round4(input.latitude);
  w.longitude = round4(input.longitude);
  return w;
}

// `geometrie` is the stored outline, bound where it stands: an import's
// outline of kilobytes is not copied once more for its insert.
Result<void> insert_schlag_as(db::Connection& conn, const std::string& betrieb_id, const std::string& id,
                              const SchlagFelder& w, std::optional<std::string_view> geometrie) {
  // The values follow the order of `?1` to `?10`. The outline comes from the parameter, since
  // `w.geometrie` may still hold unchecked text.
  auto inserted =
      conn.execute_cached(kInsertSchlagSql, {id, betrieb_id, w.name, w.notizen, w.latitude, w.longitude, geometrie,
                                             w.gewaesserrandstreifen_relevant, w.gloez_relevant, w.schutzhinweis});
  if (!inserted) return fail(std::move(inserted.error()));
  return {};
}

Result<std::string> insert_schlag(db::Connection& conn, const std::string& betrieb_id, const SchlagFelder& w,
                                  std::optional<std::string_view> geometrie) {
  // The id is made here rather than by the database, so it can be returned without a further
  // query.
  std::string id = new_entity_id("schlag");
  if (auto r = insert_schlag_as(conn, betrieb_id, id, w, geometrie); !r) return fail(std::move(r.error()));
  return id;
}

}  // namespace

Result<SchlagFelder> check_schlag_input(const SchlagFelder& input) {
  auto werte = check_schlag_ohne_geometrie(input);
  if (!werte) return werte;
  auto geometrie = normalize_geometrie(input.geometrie);
  if (!geometrie) return fail(std::move(geometrie.error()));
  // Overwrites the raw text left by the copy; from here on `werte` holds stored values throughout.
  werte->geometrie = std::move(*geometrie);
  return werte;
}

Result<Schlag> db_save_schlag(db::Connection& conn, const std::string& betrieb_id, const SaveSchlagInput& input) {
  auto werte = check_schlag_input(input);
  if (!werte) return fail(std::move(werte.error()));
  const SchlagFelder& w = *werte;

  std::string id;
  if (!input.schlag_id) {
    // The outline is passed as a view into `werte`, which outlives the call.
    auto inserted = insert_schlag(conn, betrieb_id, w, w.geometrie);
    if (!inserted) return fail(std::move(inserted.error()));
    id = std::move(*inserted);
  } else {
    id = *input.schlag_id;
    auto changed = conn.execute_cached(
        kUpdateSchlagSql, {w.name, w.notizen, w.latitude, w.longitude, w.geometrie, w.gewaesserrandstreifen_relevant,
                           w.gloez_relevant, w.schutzhinweis, id, betrieb_id});
    if (!changed) return fail(std::move(changed.error()));
    // SQLite counts a matched row even when its values stay the same, so zero means that this farm
    // has no such field, not that nothing was edited.
    if (*changed == 0) return fail(std::string(kSchlagNichtGefunden));
  }
  return read_back(conn, betrieb_id, id);
}

Result<std::string> db_create_schlag(db::Connection& conn, const std::string& betrieb_id, const SaveSchlagInput& input,
                                     const std::optional<std::string>& stored_geometrie) {
  // `input` is passed as its base `SchlagFelder`, so the check never sees `schlag_id`.
  auto werte = check_schlag_ohne_geometrie(input);
  if (!werte) return fail(std::move(werte.error()));
  return insert_schlag(conn, betrieb_id, *werte, stored_geometrie);
}

Result<NewSchlag> prepare_new_schlag(const SaveSchlagInput& input) {
  auto werte = check_schlag_ohne_geometrie(input);
  if (!werte) return fail(std::move(werte.error()));
  // The id is fixed before any row exists, so the caller can refer to the field ahead of its
  // insert. Each call gives a new id, even for equal input.
  return NewSchlag{new_entity_id("schlag"), std::move(*werte)};
}

Result<void> db_insert_new_schlag(db::Connection& conn, const std::string& betrieb_id, const NewSchlag& schlag,
                                  std::string_view stored_geometrie) {
  return insert_schlag_as(conn, betrieb_id, schlag.id, schlag.werte, stored_geometrie);
}

Result<Schlag> db_set_schlag_geometrie(db::Connection& conn, const std::string& betrieb_id,
                                       const std::string& schlag_id, const std::optional<std::string>& geojson) {
  // Normalised before the update, so an outline that does not read leaves the old one in place.
  auto geometrie = normalize_geometrie(geojson);
  if (!geometrie) return fail(std::move(geometrie.error()));
  auto changed = conn.execute(kUpdateGeometrieSql, {*geometrie, schlag_id, betrieb_id});
  if (!changed) return fail(std::move(changed.error()));
  if (*changed == 0) return fail(std::string(kSchlagNichtGefunden));
  return read_back(conn, betrieb_id, schlag_id);
}

Result<void> db_delete_schlag(db::Connection& conn, const std::string& betrieb_id, const std::string& schlag_id) {
  // One statement on `schlag` alone: what happens to parcels and dependent records rests on the
  // database schema, not on code here.
  auto deleted = conn.execute(kDeleteSchlagSql, {schlag_id, betrieb_id});
  if (!deleted) return fail(std::move(deleted.error()));
  if (*deleted == 0) return fail(std::string(kSchlagNichtGefunden));
  return {};
}

Result<void> db_assign_flaeche_to_schlag(db::Connection& conn, const std::string& betrieb_id,
                                         const std::string& flaeche_id, const std::optional<std::string>& schlag_id) {
  if (schlag_id) {
    // Without this count a parcel could be tied to another farm's field, because the update tests
    // the parcel's farm only. Releasing a parcel names no field and skips it.
    auto count = conn.query_value<std::int64_t>(kSchlagCountSql, {*schlag_id, betrieb_id});
    if (!count) return fail(std::move(count.error()));
    if (*count == 0) return fail(std::string(kSchlagNichtGefunden));
  }
  auto changed = conn.execute(kAssignFlaecheSql, {schlag_id, flaeche_id, betrieb_id});
  if (!changed) return fail(std::move(changed.error()));
  if (*changed == 0) return fail(std::string(kFlaecheNichtGefunden));
  return {};
}

Result<std::vector<KarteSchlag>> db_get_karte(db::Connection& conn, const std::string& betrieb_id, int jahr) {
  std::vector<KarteSchlag> out;
  // A field without a `schlag_jahr` row for the year still appears, with `kultur` as none. An
  // error in any row ends the read, and the rows gathered so far are dropped.
  auto r = conn.query_each(kKarteSql, {betrieb_id, jahr}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    KarteSchlag k;
    k.schlag_id = c.get<std::string>(0);
    k.schlag_name = c.get<std::string>(1);
    k.groesse_ha = c.get<double>(2);
    k.geometrie = c.get<std::optional<std::string>>(3);
    k.latitude = c.get<std::optional<double>>(4);
    k.longitude = c.get<std::optional<double>>(5);
    k.kultur = c.get<std::optional<std::string>>(6);
    if (auto st = c.status(); !st) return st;
    if (k.geometrie) {
      // An outline stored before today's checks may no longer read: the
      // map still shows the field, only without area and centroid.
      if (auto polygon = parse_single_polygon(*k.geometrie)) {
        // Square metres to hectares: 25000 m² gives 2.5 ha.
        k.geo_flaeche_ha = geodesic_area_m2(*polygon) / 10000.0;
        const double geo = *k.geo_flaeche_ha;
        // The test for a positive parcel sum comes first and keeps the division from running on
        // zero, so a field without live parcels is never flagged. With parcels of 10 ha, an
        // outline of 9.5 ha gives 0.05 and stays unflagged, one of 8.5 ha gives 0.15 and is
        // flagged.
        k.flaeche_abweichung =
            k.groesse_ha > 0.0 && geo > 0.0 && std::abs(geo - k.groesse_ha) / k.groesse_ha > kAbweichungAnteil;
        // If either coordinate is missing both are replaced, so a stored latitude is never paired
        // with a computed longitude. The centroid goes into the answer only and is neither stored
        // nor rounded.
        if (!k.latitude || !k.longitude) {
          if (const auto centroid = polygon_centroid(*polygon)) {
            k.longitude = centroid->x;
            k.latitude = centroid->y;
          }
        }
      }
    }
    out.push_back(std::move(k));
    return {};
  });
  if (!r) return fail(std::move(r.error()));
  return out;
}

}  // namespace tessavon::registry
