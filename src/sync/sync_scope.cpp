/*
 * Decides whether a merge may change a row, by first finding the row's field and harvest year and
 * then holding that place against the active farm and its closed years. The farm and the closed
 * years are read once when the scope is formed; a place is then looked up and handed to `judge`,
 * which returns the verdict. Look-ups are remembered in the scope's maps, so arriving year rows
 * must be noted before a row that hangs on them is placed.
 */
#include "sync/sync_scope.h"

#include "database/open.h"
#include "recordbook/erntejahr.h"

namespace tessavon::sync {

namespace {

// The field and year of a row, by its own id: a year row's own columns,
// the year row of a measure or need assessment, a soil sample's field.
std::string_view held_place_sql(db::OplogEntity entity) {
  switch (entity) {
    case db::OplogEntity::schlag_jahr: return "SELECT schlag_id, jahr FROM schlag_jahr WHERE id = ?1";
    case db::OplogEntity::massnahme:
      return "SELECT sj.schlag_id, sj.jahr FROM massnahme m JOIN schlag_jahr sj ON sj.id = m.schlag_jahr_id "
             "WHERE m.id = ?1";
    case db::OplogEntity::duengebedarf:
      return "SELECT sj.schlag_id, sj.jahr FROM duengebedarf d JOIN schlag_jahr sj ON sj.id = d.schlag_jahr_id "
             "WHERE d.id = ?1";
    // The NULL keeps the two-column shape `read_place` expects, so a sample gets a field and an
    // empty year.
    case db::OplogEntity::bodenprobe: return "SELECT schlag_id, NULL FROM bodenprobe WHERE id = ?1";
  }
  return "";
}

// No row found gives an empty optional; a column that can't be read as its type is an error
// instead, so a damaged place is never taken for a missing row.
Result<std::optional<RowPlace>> read_place(db::Connection& conn, std::string_view sql, std::string_view id) {
  return conn.query_row_optional(sql, {id}, [](const db::Row& row) -> Result<RowPlace> {
    auto schlag = row.get<std::string>(0);
    if (!schlag) return fail(std::move(schlag.error()));
    auto jahr = row.get<std::optional<std::int32_t>>(1);
    if (!jahr) return fail(std::move(jahr.error()));
    return RowPlace{std::move(*schlag), *jahr};
  });
}

}  // namespace

Result<MergeScope> MergeScope::of_active_farm(db::Connection& conn) {
  MergeScope scope;
  scope.restricted_ = true;
  auto farm = db::load_active_betrieb_id(conn);
  if (!farm) return fail(std::move(farm.error()));
  scope.farm_ = std::move(*farm);
  auto closed = recordbook::db_list_geschlossene_erntejahre(conn, scope.farm_);
  if (!closed) return fail(std::move(closed.error()));
  scope.closed_.insert(closed->begin(), closed->end());
  // Without a closed year and without a field of another farm nothing can
  // lie outside, and no row need be placed.
  auto other_farm =
      conn.query_optional<std::int64_t>("SELECT 1 FROM schlag WHERE betrieb_id <> ?1 LIMIT 1", {scope.farm_});
  if (!other_farm) return fail(std::move(other_farm.error()));
  // One closed year, say 2023, is enough to restrict the merge even when every field belongs to
  // the active farm.
  scope.restricted_ = !scope.closed_.empty() || other_farm->has_value();
  return scope;
}

Result<std::optional<RowPlace>> MergeScope::held_place(db::Connection& conn, db::OplogEntity entity,
                                                       const std::string& id) {
  if (entity == db::OplogEntity::schlag_jahr) {
    // Year rows are looked up again for the rows that hang on them.
    if (auto it = year_rows_.find(id); it != year_rows_.end() && it->second) return it->second;
  }
  auto place = read_place(conn, held_place_sql(entity), id);
  if (!place) return fail(std::move(place.error()));
  // Only a found row is remembered: one absent now may be written later in the merge, and the next
  // call must then see it.
  if (entity == db::OplogEntity::schlag_jahr && *place) year_rows_[id] = *place;
  return std::move(*place);
}

Result<std::optional<RowPlace>> MergeScope::year_row_place(db::Connection& conn, std::string_view id) {
  if (auto it = year_rows_.find(id); it != year_rows_.end()) return it->second;
  auto place = read_place(conn, held_place_sql(db::OplogEntity::schlag_jahr), id);
  if (!place) return fail(std::move(place.error()));
  if (!*place) {
    // The held row wins over the bundle's. An arriving place is not copied into `year_rows_`, so
    // the table is asked again next time.
    if (auto it = arriving_year_rows_.find(id); it != arriving_year_rows_.end()) return std::optional(it->second);
    return std::optional<RowPlace>{};
  }
  year_rows_.emplace(std::string(id), *place);
  return std::move(*place);
}

void MergeScope::note_arriving_year_row(std::string id, RowPlace place) {
  arriving_year_rows_.emplace(std::move(id), std::move(place));
}

Result<std::optional<std::int32_t>> MergeScope::held_harvest_year(db::Connection& conn, std::string_view id) {
  if (auto it = harvest_years_.find(id); it != harvest_years_.end()) return it->second;
  // A year stored as text or outside the range, such as 2147483648, yields no row rather than an
  // error, and the cast below cannot lose digits.
  auto jahr = conn.query_optional<std::int64_t>(
      "SELECT jahr FROM schlag_jahr WHERE id = ?1 AND typeof(jahr) = 'integer' "
      "AND jahr BETWEEN -2147483648 AND 2147483647",
      {id});
  if (!jahr) return fail(std::move(jahr.error()));
  std::optional<std::int32_t> held;
  if (*jahr) held = static_cast<std::int32_t>(**jahr);
  // Here an absent row is remembered too, unlike in `year_row_place`.
  harvest_years_.emplace(std::string(id), held);
  return held;
}

Result<MergeScope::Verdict> MergeScope::judge(db::Connection& conn, const RowPlace& place) {
  if (!restricted_) return Verdict::take;
  auto it = farm_of_field_.find(place.schlag_id);
  if (it == farm_of_field_.end()) {
    auto farm = conn.query_optional<std::string>("SELECT betrieb_id FROM schlag WHERE id = ?1", {place.schlag_id});
    if (!farm) return fail(std::move(farm.error()));
    it = farm_of_field_.emplace(place.schlag_id, std::move(*farm)).first;
  }
  if (!it->second) return Verdict::take;
  // The farm is compared first because `closed_` holds the active farm's years only; they say
  // nothing about another farm's rows.
  if (*it->second != farm_) return Verdict::other_farm;
  // With 2023 closed, a 2023 row is refused and a 2024 row taken; a place without a year passes.
  if (place.jahr && closed_.contains(*place.jahr)) return Verdict::closed_year;
  return Verdict::take;
}

}  // namespace tessavon::sync
