// Which record-book rows a merge may change: those of the fields of the
// farm the sync is for (the active farm) in that farm's open harvest
// years. A closed year is final on this installation, and a phone paired
// for one farm has no business with another's records; both are refused
// as they arrive (the merge neither stores nor applies their entries, so a
// later sync, after the year was opened again or with that farm active,
// takes them).
//
// A row's place is its field and, for a year row and the measures and need
// assessments on it, the harvest year; a soil sample has no year. The place
// of a row this installation holds is that row's; one it does not hold yet
// takes the place its row image names (its year row resolved here, or
// found among the year rows of the same bundle). A row whose field is not
// held here is left to the merge, which skips it for its missing parent.
//
// Contract: on the merge's connection inside its transaction; lookups are
// kept for the merge's life (it holds the connection, and it moves no row
// to another field or year). Errors are the database's message.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/text.h"
#include "database/oplog.h"
#include "database/sqlite.h"

namespace tessavon::sync {

struct RowPlace {
  std::string schlag_id;
  std::optional<std::int32_t> jahr;
};

class MergeScope {
 public:
  enum class Verdict { take, other_farm, closed_year };

  // Every row: the phone taking the desktop's answer, which holds what the
  // desktop accepted.
  static MergeScope unrestricted() { return MergeScope(); }
  // The active farm and its closed years; unrestricted when the farm has no
  // closed year and no field of another farm is held here.
  static Result<MergeScope> of_active_farm(db::Connection& conn);

  bool restricted() const { return restricted_; }

  // The place of the row `id` of `entity` as this installation holds it;
  // none when it holds no such row (soft-deleted rows count).
  Result<std::optional<RowPlace>> held_place(db::Connection& conn, db::OplogEntity entity, const std::string& id);
  // The place of the year row `id`: the one held here, else one the bundle
  // brings (`note_arriving_year_row`), else none.
  Result<std::optional<RowPlace>> year_row_place(db::Connection& conn, std::string_view id);
  void note_arriving_year_row(std::string id, RowPlace place);
  // The harvest year of the year row `id` held here, when it is a whole
  // number within 32 bits; none otherwise or while no such row is held.
  // Asked only once every year row of the bundle is written (for the
  // measures on them), so that an answer stays true for the merge.
  Result<std::optional<std::int32_t>> held_harvest_year(db::Connection& conn, std::string_view id);

  // Whether a row of that place may change. A field this installation does
  // not hold is taken (the merge skips the row for its missing parent).
  Result<Verdict> judge(db::Connection& conn, const RowPlace& place);

 private:
  MergeScope() = default;

  bool restricted_ = false;
  std::string farm_;
  std::set<std::int32_t> closed_;
  // Asked for every row a merge places (by ids that share long prefixes).
  TextMap<std::optional<std::string>> farm_of_field_;
  TextMap<std::optional<RowPlace>> year_rows_;
  TextMap<RowPlace> arriving_year_rows_;
  TextMap<std::optional<std::int32_t>> harvest_years_;
};

}  // namespace tessavon::sync
