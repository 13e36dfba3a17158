#include "sync/sync_stammdaten.h"

#include <functional>
#include <string_view>
#include <vector>

#include "database/open.h"
#include "database/oplog.h"
#include "sync/payload.h"
#include "sync/sync_checks.h"
#include "sync/sync_identity.h"

namespace tessavon::sync {

namespace {

// Each row of the list `list` (0 `betrieb` … 6 `massnahme`) in record
// order, its trees and then its texts; a text is read into a tree of its
// own only while `take` looks at it, so that a farm's rows are never all
// held as trees.
Status for_each_row(const Stammdaten& s, std::size_t list, const std::function<Status(const SortedJson&)>& take) {
  const std::vector<SortedJson>* trees[] = {&s.betrieb,      &s.schlag,     &s.flaeche,  &s.schlag_jahr,
                                            &s.duengebedarf, &s.bodenprobe, &s.massnahme};
  for (const auto& row : *trees[list]) {
    if (auto r = take(row); !r) return r;
  }
  for (const auto& text : s.row_texts[list]) {
    auto row = parse_payload_object(text);
    if (!row) return fail("snapshot row unreadable: " + text.substr(0, 200));
    if (auto r = take(*row); !r) return r;
  }
  return {};
}

// Whether the phone holds the row `id` of `table`, under that id or under
// the local id it was mapped to.
Result<bool> held_locally(db::Connection& conn, SyncIds& ids, std::string_view table, const std::string& id) {
  auto direct = ids.row_exists(conn, table, id);
  if (!direct || *direct) return direct;
  const std::string local = ids.resolve(id);
  if (local == id) return false;
  return ids.row_exists(conn, table, local);
}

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

// Each row checked as the register checks what its saves store and written
// as those saves store it; one it refuses, or whose parent is missing here,
// is skipped with a warning.
Status take_master_rows(db::Connection& conn, std::string_view table, const Stammdaten& s, std::size_t list,
                        MergeReport& report, LiveColumns& columns, SyncIds& ids) {
  return for_each_row(s, list, [&](const SortedJson& row) -> Status {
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
  });
}

Status take_baseline_rows(db::Connection& conn, db::OplogEntity entity, const Stammdaten& s, std::size_t list,
                          MergeReport& report, LiveColumns& columns, SyncIds& ids) {
  const std::string_view table = db::entity_table(entity);
  return for_each_row(s, list, [&](const SortedJson& row) -> Status {
    const auto id = get_json_id(row);
    if (!id) {
      report.warnings.push_back(payload_without_id(table));
      return {};
    }
    auto held = held_locally(conn, ids, table, *id);
    if (!held) return fail(std::move(held.error()));
    if (*held) return {};
    // Read and checked as every arriving row, and written whole as the
    // desktop holds it. A measure is not held to its year's span here: the
    // desktop holds what it stored, also before that bound.
    auto read = read_incoming_row(entity, row, std::nullopt);
    if (!read) {
      note_row_refusal(report, table, *id, read.error());
      return {};
    }
    auto missing = missing_live_column(conn, table, row, columns);
    if (!missing) return fail(std::move(missing.error()));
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
    ++report.baseline_rows;
    return {};
  });
}

// The snapshot's one farm named `name` becomes the active farm, when it
// was taken.
Status follow_desktop_farm(db::Connection& conn, const Stammdaten& s, const std::string& name) {
  std::optional<std::string> match;
  bool several = false;
  auto walked = for_each_row(s, 0, [&](const SortedJson& farm) -> Status {
    if (payload_text(farm, "name") != name) return {};
    if (match) several = true;
    match = get_json_id(farm);
    return {};
  });
  if (!walked) return walked;
  if (!match || several) return {};
  // A farm the checks refused is not here to follow.
  auto held = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM betrieb WHERE id = ?1", {*match});
  if (!held) return fail(std::move(held.error()));
  if (*held == 0) return {};
  return db::set_active_betrieb_id(conn, *match);
}

}  // namespace

Status take_over_stammdaten(db::Connection& conn, const Stammdaten& s,
                            const std::optional<std::string>& desktop_farm_name, MergeReport& report,
                            LiveColumns& columns, SyncIds& ids) {
  if (auto r = take_master_rows(conn, "betrieb", s, 0, report, columns, ids); !r) return r;
  if (desktop_farm_name) {
    if (auto r = follow_desktop_farm(conn, s, *desktop_farm_name); !r) return r;
  }
  if (auto r = take_master_rows(conn, "schlag", s, 1, report, columns, ids); !r) return r;
  if (auto r = take_master_rows(conn, "flaeche", s, 2, report, columns, ids); !r) return r;
  // Year rows before the rows that hang on them.
  if (auto r = take_baseline_rows(conn, db::OplogEntity::schlag_jahr, s, 3, report, columns, ids); !r) return r;
  if (auto r = take_baseline_rows(conn, db::OplogEntity::bodenprobe, s, 5, report, columns, ids); !r) return r;
  if (auto r = take_baseline_rows(conn, db::OplogEntity::duengebedarf, s, 4, report, columns, ids); !r) return r;
  return take_baseline_rows(conn, db::OplogEntity::massnahme, s, 6, report, columns, ids);
}

}  // namespace tessavon::sync
