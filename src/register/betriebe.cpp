/*
 * Checks, stores, reads and deletes farm rows. Both saves send their input through `check_betrieb`
 * before any SQL runs, then read the row back, so the caller gets the stored values and not its
 * own input. Reads share one column list and one row mapper, which adds the area sums and the
 * active flag, neither of them a column of that list. The active farm's id is shared state kept
 * behind the `db::` functions: reads resolve it before mapping rows, and creating or deleting a
 * farm may move it.
 */
#include "register/betriebe.h"

#include <array>

#include "core/ids.h"
#include "core/text.h"
#include "database/open.h"

namespace tessavon::registry {

namespace {

// `map_betrieb_row` reads these columns by position, so a change of order here must be made there
// too. Both statements below build on this list.
constexpr std::string_view kSelectBetrieb = "SELECT id, name, default_region, strasse, plz, ort, zusatz FROM betrieb";

constexpr std::array<std::string_view, 16> kRegionCodes = {"BW", "BY", "BE", "BB", "HB", "HH", "HE", "MV",
                                                           "NI", "NW", "RP", "SL", "SN", "ST", "SH", "TH"};

const std::string& load_betrieb_sql() {
  static const std::string sql = std::string(kSelectBetrieb) + " WHERE id = ?1";
  return sql;
}

const std::string& list_betriebe_sql() {
  // NOCASE folds ASCII letters only: "alt" and "Alt" compare equal and fall to `created_at`, while
  // "Ä" and "ä" stay different.
  static const std::string sql = std::string(kSelectBetrieb) + " ORDER BY name COLLATE NOCASE ASC, created_at ASC";
  return sql;
}

}  // namespace

void write_record(JsonStream& w, const Betrieb& b) {
  w.begin_object()
      .field("id", b.id)
      .field("name", b.name)
      .field("flaecheHa", b.flaeche_ha)
      .field("eigentumFlaecheHa", b.eigentum_flaeche_ha)
      .field("defaultRegion", b.default_region)
      .field("strasse", b.strasse)
      .field("plz", b.plz)
      .field("ort", b.ort)
      .field("zusatz", b.zusatz)
      .field("isActive", b.is_active)
      .end_object();
}

const tessavon::RecordSchema<SaveBetriebInput>& SaveBetriebInput::schema() {
  using S = SaveBetriebInput;
  // A defaulted key that is absent becomes none, and the save writes every column. A call that
  // leaves out `plz` therefore clears the stored one, so callers send the whole record.
  static const auto schema = tessavon::RecordSchema<S>("SaveBetriebInput")
                                 .optional("id", &S::id)
                                 .required("name", &S::name)
                                 .defaulted("defaultRegion", &S::default_region, {})
                                 .defaulted("strasse", &S::strasse, {})
                                 .defaulted("plz", &S::plz, {})
                                 .defaulted("ort", &S::ort, {})
                                 .defaulted("zusatz", &S::zusatz, {});
  return schema;
}

const tessavon::RecordSchema<CreateBetriebInput>& CreateBetriebInput::schema() {
  using S = CreateBetriebInput;
  static const auto schema = tessavon::RecordSchema<S>("CreateBetriebInput")
                                 .required("name", &S::name)
                                 .defaulted("defaultRegion", &S::default_region, {})
                                 .defaulted("strasse", &S::strasse, {})
                                 .defaulted("plz", &S::plz, {})
                                 .defaulted("ort", &S::ort, {})
                                 .defaulted("zusatz", &S::zusatz, {})
                                 // Whether a new farm becomes the active one is always said:
                                 // a call that forgot it must not create a farm on a guess.
                                 .required("setActive", &S::set_active);
  return schema;
}

// The length is taken after trimming and in code points, not bytes: "Müller" counts 6 although it
// has 7 bytes in UTF-8, and 120 letters with blanks around them still pass.
Result<std::string> check_betrieb_name(std::string_view name) {
  const std::string_view trimmed = trim_unicode(name);
  if (trimmed.empty()) return fail("Betriebsname darf nicht leer sein.");
  if (count_code_points(trimmed) > kBetriebNameMaxChars) {
    return fail("Betriebsname darf höchstens " + std::to_string(kBetriebNameMaxChars) + " Zeichen haben.");
  }
  return std::string(trimmed);
}

// The first failure is the one reported, so a blank name hides an unknown region.
Result<BetriebFelder> check_betrieb(const BetriebFelder& input) {
  auto name = check_betrieb_name(input.name);
  if (!name) return fail(std::move(name.error()));
  auto region = parse_default_region(input.default_region);
  if (!region) return fail(std::move(region.error()));
  // Filled by position in the order `BetriebFelder` declares its members. The four address texts
  // share one type, so swapping two of them would still compile and store them in the wrong
  // columns.
  return BetriebFelder{std::move(*name),          std::move(*region),        trim_to_option(input.strasse),
                       trim_to_option(input.plz), trim_to_option(input.ort), trim_to_option(input.zusatz)};
}

Result<std::optional<std::string>> parse_default_region(const std::optional<std::string>& region) {
  auto trimmed = trim_to_option(region);
  if (!trimmed) return std::optional<std::string>{};
  for (std::string_view code : kRegionCodes) {
    // The comparison is case-sensitive: " BY " is trimmed and accepted as "BY", while "by" falls
    // through to the error, which quotes the trimmed text.
    if (*trimmed == code) return trimmed;
  }
  return fail("Unbekannte Region: " + *trimmed + ".");
}

// Runs two sum queries of its own for the row, so listing n farms costs 2n queries beside the list
// itself, on the same connection and while the list statement is still being read.
Result<Betrieb> map_betrieb_row(db::Connection& conn, const std::string& active_id, const db::Row& row) {
  Betrieb b;
  auto id = row.get<std::string>(0);
  if (!id) return fail(std::move(id.error()));
  b.id = std::move(*id);
  auto name = row.get<std::string>(1);
  if (!name) return fail(std::move(name.error()));
  b.name = std::move(*name);
  // The order follows columns 2 to 6 of the select: index 2 is column 4, `plz`. A NULL column
  // becomes none, whereas a NULL `id` or `name` has no such form to go into.
  std::optional<std::string>* texts[] = {&b.default_region, &b.strasse, &b.plz, &b.ort, &b.zusatz};
  for (int i = 0; i < 5; ++i) {
    auto v = row.get<std::optional<std::string>>(2 + i);
    if (!v) return fail(std::move(v.error()));
    *texts[i] = std::move(*v);
  }
  auto farmed = db::sum_bewirtschaftete_flaeche_ha(conn, b.id);
  if (!farmed) return fail(std::move(farmed.error()));
  b.flaeche_ha = *farmed;
  auto total = db::sum_flaeche_ha(conn, b.id);
  if (!total) return fail(std::move(total.error()));
  b.eigentum_flaeche_ha = *total;
  b.is_active = b.id == active_id;
  return b;
}

Result<std::optional<Betrieb>> find_betrieb(db::Connection& conn, const std::string& id) {
  // The optional form of the lookup keeps "no farm exists" apart from a database failure, so an
  // empty table ends as none and not as an error.
  auto active = db::find_active_betrieb_id(conn);
  if (!active) return fail(std::move(active.error()));
  // No farm at all: then there is no farm `id` either.
  if (!*active) return std::optional<Betrieb>{};
  return conn.query_row_optional(load_betrieb_sql(), {id},
                                 [&](const db::Row& row) { return map_betrieb_row(conn, **active, row); });
}

Result<Betrieb> load_betrieb(db::Connection& conn, const std::string& id) {
  auto betrieb = find_betrieb(conn, id);
  if (!betrieb) return fail(std::move(betrieb.error()));
  if (!*betrieb) return fail(db::no_rows_error());
  return std::move(**betrieb);
}

Result<std::vector<Betrieb>> db_list_betriebe(db::Connection& conn) {
  auto active = db::load_active_betrieb_id(conn);
  if (!active) return fail(std::move(active.error()));
  std::vector<Betrieb> out;
  // An error from one row is passed out of the callback and fails the whole call; the farms
  // gathered so far are dropped, so a caller never takes a partial list for a full one.
  auto r = conn.query_each(list_betriebe_sql(), {}, [&](const db::Row& row) -> Result<void> {
    auto b = map_betrieb_row(conn, *active, row);
    if (!b) return fail(std::move(b.error()));
    out.push_back(std::move(*b));
    return {};
  });
  if (!r) return fail(std::move(r.error()));
  return out;
}

Result<Betrieb> db_save_betrieb(db::Connection& conn, const std::string& target_id, const SaveBetriebInput& input) {
  auto f = check_betrieb(input);
  if (!f) return fail(std::move(f.error()));
  auto changed = conn.execute(
      "UPDATE betrieb SET name = ?1, default_region = ?2, strasse = ?3, plz = ?4, ort = ?5, zusatz = ?6, "
      "updated_at = datetime('now') WHERE id = ?7",
      {f->name, f->default_region, f->strasse, f->plz, f->ort, f->zusatz, target_id});
  if (!changed) return fail(std::move(changed.error()));
  // The count is of rows matched by the id, not of values that differ, so saving identical values
  // still counts 1 and only an unknown id gives 0.
  if (*changed == 0) return fail(std::string(kBetriebNichtGefunden));
  return load_betrieb(conn, target_id);
}

Result<Betrieb> db_create_betrieb(db::Connection& conn, const CreateBetriebInput& input) {
  auto f = check_betrieb(input);
  if (!f) return fail(std::move(f.error()));
  // The id is made here and not by the database, so the same value serves the insert, the
  // activation and the read-back.
  const std::string id = new_entity_id("betrieb");
  auto inserted = conn.execute(
      "INSERT INTO betrieb (id, name, default_region, strasse, plz, ort, zusatz) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      {id, f->name, f->default_region, f->strasse, f->plz, f->ort, f->zusatz});
  if (!inserted) return fail(std::move(inserted.error()));
  // Comes after the insert, so that the id names an existing row, and before the read-back, so
  // that `is_active` is already true in the result. Without `set_active` the stored active id is
  // not touched here.
  if (input.set_active) {
    if (auto set = db::set_active_betrieb_id(conn, id); !set) return fail(std::move(set.error()));
  }
  auto loaded = find_betrieb(conn, id);
  if (!loaded) return fail(std::move(loaded.error()));
  if (!*loaded) return fail(std::string(kBetriebNichtGefunden));
  return std::move(**loaded);
}

Result<void> db_delete_betrieb(db::Connection& conn, const std::string& id) {
  // Counted before the id is looked at: with a single farm, even an unknown id gets this refusal.
  // With two or more, at least one farm is left after the delete.
  auto farms = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM betrieb");
  if (!farms) return fail(std::move(farms.error()));
  if (*farms < 2) return fail("Der letzte Betrieb kann nicht gelöscht werden.");

  // Fields and parcels are counted without a `deleted_at` filter, so a trashed parcel still blocks
  // the delete. Partners are filtered, so a deleted one does not.
  auto schlaege = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM schlag WHERE betrieb_id = ?1", {id});
  if (!schlaege) return fail(std::move(schlaege.error()));
  auto flaechen = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM flaeche WHERE betrieb_id = ?1", {id});
  if (!flaechen) return fail(std::move(flaechen.error()));
  auto partner = conn.query_value<std::int64_t>(
      "SELECT COUNT(*) FROM vertragspartner WHERE betrieb_id = ?1 AND deleted_at IS NULL", {id});
  if (!partner) return fail(std::move(partner.error()));
  if (*schlaege > 0 || *flaechen > 0 || *partner > 0) {
    return fail(
        "Betrieb kann nicht gelöscht werden, solange Schläge, Flächen (auch im Papierkorb) oder Vertragspartner "
        "zugeordnet sind.");
  }

  // Read before the delete, while the farm's row still exists; afterwards the answer could no
  // longer tell whether this farm was the active one.
  auto active = db::load_active_betrieb_id(conn);
  if (!active) return fail(std::move(active.error()));
  const bool was_active = *active == id;

  auto deleted = conn.execute("DELETE FROM betrieb WHERE id = ?1", {id});
  if (!deleted) return fail(std::move(deleted.error()));
  // An unknown id has no fields, parcels or partners, so it passes the checks above and is first
  // noticed here.
  if (*deleted == 0) return fail(std::string(kBetriebNichtGefunden));

  if (was_active) {
    // The row is already gone, so the query cannot pick the deleted farm again. With farms A, B
    // and C created in that order and A active, deleting A makes B active; deleting C leaves A
    // active and skips this step.
    auto oldest = load_oldest_betrieb_id(conn);
    if (!oldest) return fail(std::move(oldest.error()));
    if (*oldest) {
      if (auto set = db::set_active_betrieb_id(conn, **oldest); !set) return fail(std::move(set.error()));
    }
  }
  return {};
}

Result<std::optional<std::string>> load_oldest_betrieb_id(db::Connection& conn) {
  return conn.query_optional<std::string>("SELECT id FROM betrieb ORDER BY created_at ASC LIMIT 1");
}

}  // namespace tessavon::registry
