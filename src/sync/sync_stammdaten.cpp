#include "sync/sync_stammdaten.h"

#include <array>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "database/open.h"
#include "database/oplog.h"
#include "sync/payload.h"
#include "sync/sync_checks.h"
#include "sync/sync_identity.h"

namespace tessavon::sync {

namespace {

// Whether a record-book table holds an arriving row, asked of every row of
// the snapshot: the ids the table held before the takeover are read at
// once when the list's first row comes, since a new phone holds almost none
// and a look-up of each row would find out only that. A row the takeover
// wrote itself is looked up in the table as before, which is needed only
// for an id that does not come after every id written so far (the
// snapshot's lists come in ascending id order), so nothing more is held.
class HeldIds {
 public:
  // Whether the table holds the row `id`, under that id or under the local
  // id it was mapped to (soft-deleted rows count).
  Result<bool> holds(db::Connection& conn, std::string_view table, SyncIds& ids, const std::string& id) {
    if (!before_) {
      before_.emplace();
      auto read = conn.query_each("SELECT id FROM " + std::string(table), {}, [&](const db::Row& row) -> Result<void> {
        if (auto held = row.get<std::string>(0)) before_->insert(std::move(*held));
        return {};
      });
      if (!read) {
        before_.reset();
        return fail(std::move(read.error()));
      }
    }
    auto direct = held_here(conn, table, ids, id);
    if (!direct || *direct) return direct;
    const std::string local = ids.resolve(id);
    if (local == id) return false;
    if (before_->contains(local)) return true;
    return ids.row_exists(conn, table, local);
  }
  // The takeover wrote the row `id`.
  void add(std::string_view id) {
    if (!written_ || id > *written_) written_ = std::string(id);
  }

 private:
  Result<bool> held_here(db::Connection& conn, std::string_view table, SyncIds& ids, const std::string& id) {
    if (before_->contains(id)) return true;
    if (!written_ || id > *written_) return false;
    return ids.row_exists(conn, table, id);
  }

  std::optional<TextSet> before_;
  std::optional<std::string> written_;  // the greatest id written
};

// The row's parents that this installation must hold before it: a field's
// farm, a parcel's farm and field. The first missing one's warning, or none.
Result<std::optional<std::string>> missing_master_parent(db::Connection& conn, SyncIds& ids, std::string_view table,
                                                         const SortedJson& row) {
  struct Parent {
    const char* column;
    const char* table;
    const char* name;
  };
  static constexpr Parent kFarm{"betrieb_id", "betrieb", "Betrieb "};
  static constexpr Parent kField{"schlag_id", "schlag", "Schlag "};
  std::vector<Parent> parents;
  if (table == "schlag") parents = {kFarm};
  if (table == "flaeche") parents = {kFarm, kField};
  for (const Parent& p : parents) {
    const auto id = payload_text(row, p.column);
    if (!id) continue;  // a parcel without its field
    auto held = ids.row_exists(conn, p.table, *id);
    if (!held) return fail(std::move(held.error()));
    if (!*held)
      return std::optional<std::string>(p.name + *id + " existiert lokal nicht — " + std::string(table) +
                                        " übersprungen.");
  }
  return std::optional<std::string>{};
}

// One row checked as the register checks what its saves store and written
// as those saves store it; one it refuses, or whose parent is missing here,
// is skipped with a warning.
Status take_master_row(db::Connection& conn, std::string_view table, const SortedJson& row, MergeReport& report,
                       LiveColumns& columns, SyncIds& ids) {
  const auto id = get_json_id(row);
  // A damaged row (an older build's answer, a damaged file) is skipped
  // with its warning; the rest of the snapshot is taken.
  if (!id) {
    report.warnings.push_back(payload_without_id(table));
    return {};
  }
  auto fits = payload_fits_live_columns(conn, table, row, columns);
  if (!fits) return fail(std::move(fits.error()));
  auto checked = *fits ? check_master_row(table, row) : std::unexpected(IncomingRowRefusal{true, {}});
  std::optional<IncomingRowRefusal> refusal;
  if (!checked) {
    refusal = std::move(checked.error());
  } else {
    auto missing = missing_live_column(conn, table, row, columns);
    if (!missing) return fail(std::move(missing.error()));
    if (*missing) refusal = IncomingRowRefusal{false, std::move(**missing)};
  }
  if (refusal) {
    note_row_refusal(report, table, *id, *refusal);
    return {};
  }
  auto missing = missing_master_parent(conn, ids, table, row);
  if (!missing) return fail(std::move(missing.error()));
  if (*missing) {
    report.warnings.push_back(std::move(**missing));
    return {};
  }
  auto changed = upsert_changed_by_live_columns(conn, table, *checked, columns);
  if (!changed) return fail(std::move(changed.error()));
  if (*changed) ++report.stammdaten_upserts;
  return {};
}

Status take_baseline_row(db::Connection& conn, db::OplogEntity entity, RowImage row, MergeReport& report,
                         LiveColumns& columns, SyncIds& ids, HeldIds& held_ids) {
  const std::string_view table = db::entity_table(entity);
  const auto id = payload_text(row, "id");
  if (!id) {
    report.warnings.push_back(payload_without_id(table));
    return {};
  }
  auto held = held_ids.holds(conn, table, ids, *id);
  if (!held) return fail(std::move(held.error()));
  if (*held) return {};
  // Asked of the row as it came, before its reading below takes it over.
  auto missing = missing_live_column(conn, table, row, columns);
  if (!missing) return fail(std::move(missing.error()));
  // Read and checked as every arriving row, and written whole as the
  // desktop holds it. A measure is not held to its year's span here: the
  // desktop holds what it stored, also before that bound.
  auto read = read_incoming_row(entity, std::move(row), std::nullopt);
  if (!read) {
    note_row_refusal(report, table, *id, read.error());
    return {};
  }
  if (*missing) {
    note_row_refusal(report, table, *id, {false, std::move(**missing)});
    return {};
  }
  RowImage& payload = read->row;
  payload.set("id", *id);
  auto write = remap_sync_parents(conn, ids, table, *id, payload, report);
  if (!write) return fail(std::move(write.error()));
  // Skipped for a missing parent, or landed on a row of the phone's own.
  if (!*write || payload_text(payload, "id") != id) return {};
  if (auto s = upsert_by_live_columns(conn, entity, payload, columns); !s) return s;
  held_ids.add(*id);
  ++report.baseline_rows;
  return {};
}

// The lists in the order they are taken: every parent before its
// children, year rows before the rows that hang on them, soil samples
// before the fertiliser needs.
constexpr std::array<std::size_t, 7> kTakeOrder{0, 1, 2, 3, 5, 4, 6};

// The takeover of one snapshot, its rows given list by list as they come.
// A list that comes before its turn is held as texts (a row's text is a
// fraction of its tree) and taken when its turn comes.
class Takeover final : public RowStream {
 public:
  Takeover(db::Connection& conn, const std::optional<std::string>& desktop_farm_name, MergeReport& report,
           LiveColumns& columns, SyncIds& ids)
      : conn_(conn), farm_name_(desktop_farm_name), report_(report), columns_(columns), ids_(ids) {}

  Status row(std::size_t list, const SortedJson& row) override {
    if (list == kTakeOrder[turn_]) return take(list, row);
    JsonWriter w;
    w.value(row);
    held_[list].push_back(w.take());
    return {};
  }

  // The record-book rows in their turn are read straight into the image
  // their reading and writing take.
  PackedNames* image_names(std::size_t list) override {
    return list >= kFirstBaseline && list == kTakeOrder[turn_] ? &names_ : nullptr;
  }

  Status image_row(std::size_t list, RowImage row) override {
    if (list < kFirstBaseline || list != kTakeOrder[turn_]) return RowStream::image_row(list, std::move(row));
    return take_baseline_row(conn_, kBaseline[list - kFirstBaseline], std::move(row), report_, columns_, ids_,
                             held_ids_[list - kFirstBaseline]);
  }

  Status end_of_list(std::size_t list) override {
    ended_[list] = true;
    if (list != kTakeOrder[turn_]) return {};
    if (auto s = next_turn(); !s) return s;
    // Lists that came whole before their turn.
    while (turn_ < kTakeOrder.size() && ended_[kTakeOrder[turn_]]) {
      if (auto s = take_held(kTakeOrder[turn_]); !s) return s;
      if (auto s = next_turn(); !s) return s;
    }
    return {};
  }

  // Every list not taken yet (one the snapshot lacks, or held), in turn.
  Status finish() {
    while (turn_ < kTakeOrder.size()) {
      if (auto s = take_held(kTakeOrder[turn_]); !s) return s;
      if (auto s = next_turn(); !s) return s;
    }
    return {};
  }

 private:
  static constexpr std::size_t kFirstBaseline = 3;
  static constexpr db::OplogEntity kBaseline[] = {db::OplogEntity::schlag_jahr, db::OplogEntity::duengebedarf,
                                                  db::OplogEntity::bodenprobe, db::OplogEntity::massnahme};

  Status take(std::size_t list, const SortedJson& row) {
    static constexpr std::string_view kMaster[] = {"betrieb", "schlag", "flaeche"};
    if (list == 0 && farm_name_ && payload_text(row, "name") == *farm_name_) {
      if (farm_match_) several_farms_ = true;
      farm_match_ = get_json_id(row);
    }
    if (list < kFirstBaseline) return take_master_row(conn_, kMaster[list], row, report_, columns_, ids_);
    return take_baseline_row(conn_, kBaseline[list - kFirstBaseline], RowImage::of(row), report_, columns_, ids_,
                             held_ids_[list - kFirstBaseline]);
  }

  Status take_held(std::size_t list) {
    auto texts = std::move(held_[list]);
    for (const auto& text : texts) {
      if (list >= kFirstBaseline) {
        // Read as `parse_payload_object` reads it, into the image the row's
        // reading takes.
        auto image = RowImage::parse(text);
        if (!image) return fail("snapshot row unreadable: " + text.substr(0, 200));
        auto s = take_baseline_row(conn_, kBaseline[list - kFirstBaseline], std::move(*image), report_, columns_, ids_,
                                   held_ids_[list - kFirstBaseline]);
        if (!s) return s;
        continue;
      }
      auto row = parse_payload_object(text);
      if (!row) return fail("snapshot row unreadable: " + text.substr(0, 200));
      if (auto s = take(list, *row); !s) return s;
    }
    return {};
  }

  Status next_turn() {
    const std::size_t taken = kTakeOrder[turn_++];
    if (taken == 0 && farm_name_) return follow_desktop_farm();
    return {};
  }

  // The snapshot's one farm of the desktop's farm name becomes the active
  // farm, when it was taken.
  Status follow_desktop_farm() {
    if (!farm_match_ || several_farms_) return {};
    // A farm the checks refused is not here to follow.
    auto held = conn_.query_value<std::int64_t>("SELECT COUNT(*) FROM betrieb WHERE id = ?1", {*farm_match_});
    if (!held) return fail(std::move(held.error()));
    if (*held == 0) return {};
    return db::set_active_betrieb_id(conn_, *farm_match_);
  }

  db::Connection& conn_;
  const std::optional<std::string>& farm_name_;
  MergeReport& report_;
  LiveColumns& columns_;
  SyncIds& ids_;
  std::size_t turn_ = 0;
  std::array<bool, 7> ended_{};
  std::array<std::vector<std::string>, 7> held_;
  std::optional<std::string> farm_match_;
  bool several_farms_ = false;
  PackedNames names_;
  std::array<HeldIds, 4> held_ids_;
};

}  // namespace

Status take_over_stammdaten(db::Connection& conn, const Stammdaten& s,
                            const std::optional<std::string>& desktop_farm_name, MergeReport& report,
                            LiveColumns& columns, SyncIds& ids) {
  Takeover takeover(conn, desktop_farm_name, report, columns, ids);
  if (s.read_rows) {
    if (auto r = s.read_rows(takeover); !r) return r;
    return takeover.finish();
  }
  const std::vector<SortedJson>* trees[] = {&s.betrieb,      &s.schlag,     &s.flaeche,  &s.schlag_jahr,
                                            &s.duengebedarf, &s.bodenprobe, &s.massnahme};
  for (const std::size_t list : kTakeOrder) {
    // A list's trees, then its texts, read into a tree of its own one at a
    // time, so that a farm's rows are never all held as trees.
    for (const auto& row : *trees[list]) {
      if (auto r = takeover.row(list, row); !r) return r;
    }
    for (const auto& text : s.row_texts[list]) {
      auto row = parse_payload_object(text);
      if (!row) return fail("snapshot row unreadable: " + text.substr(0, 200));
      if (auto r = takeover.row(list, *row); !r) return r;
    }
    if (auto r = takeover.end_of_list(list); !r) return r;
  }
  return takeover.finish();
}

}  // namespace tessavon::sync
