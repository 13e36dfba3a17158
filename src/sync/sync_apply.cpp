#include "sync/sync_apply.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sync/payload.h"
#include "sync/sync_checks.h"
#include "sync/sync_identity.h"
#include "sync/sync_scope.h"

namespace tessavon::sync {

namespace {

struct Candidate {
  std::string op;
  std::optional<std::string> payload;
  // In place of the payload, for an entry this merge stored: its image, as
  // parsed when the entry was stored.
  std::optional<PackedImage> image;
  std::string device_id;
  std::string hlc;
  std::string op_id;
};

// One index look-up per id instead of one statement over the union of the
// ids: that statement built a temporary table and a sorter for every
// entity, most of the time for a single entry.
constexpr std::string_view kEntriesOf =
    "SELECT op, payload, device_id, hlc, op_id FROM oplog WHERE entity_type = ?1 AND entity_id = ?2";

// Whether a clock text already has the fixed-width form (15 digits, a
// colon, 5 digits), which reading and writing it again would give back.
bool in_fixed_width(std::string_view hlc) {
  if (hlc.size() != 21 || hlc[15] != ':') return false;
  for (std::size_t i = 0; i < hlc.size(); ++i) {
    if (i != 15 && (hlc[i] < '0' || hlc[i] > '9')) return false;
  }
  return true;
}

// One row of the log's entries (op, payload, device_id, hlc, op_id) as a
// candidate, with its image where `fresh` holds it.
Result<void> add_candidate(const db::Row& row, FreshImages* fresh, std::vector<Candidate>& out) {
  Candidate c;
  std::string* texts[] = {&c.op, &c.device_id, &c.hlc, &c.op_id};
  const int columns[] = {0, 2, 3, 4};
  for (int i = 0; i < 4; ++i) {
    auto v = row.get<std::string>(columns[i]);
    if (!v) return fail(std::move(v.error()));
    *texts[i] = std::move(*v);
  }
  if (fresh && !fresh->empty()) c.image = fresh->take(c.op_id);
  if (!c.image) {
    auto payload = row.get<std::optional<std::string>>(1);
    if (!payload) return fail(std::move(payload.error()));
    c.payload = std::move(*payload);
  }
  // An entry stored before received clocks were kept in fixed width may
  // hold a short text ("9:0"); it is compared by its value all the same.
  if (!in_fixed_width(c.hlc)) {
    if (auto hlc = db::parse_received_hlc(c.hlc)) c.hlc = db::format_hlc(*hlc);
  }
  out.push_back(std::move(c));
  return {};
}

// Newest first: the greatest clock value, then the greater device id, then
// the greater op id, each compared as bytes (as the database's default
// collation compares them).
void sort_newest_first(std::vector<Candidate>& candidates) {
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.hlc != b.hlc) return a.hlc > b.hlc;
    if (a.device_id != b.device_id) return a.device_id > b.device_id;
    return a.op_id > b.op_id;
  });
}

// Whether the entity's entries are all under the id the bundle names: known
// here under that very id, and no other id mapped to it.
bool only_under_own_id(const SyncIds& mapped, std::string_view entity_id, const std::string& local_id) {
  if (local_id != entity_id) return false;
  for (const std::string& id : mapped.remote_ids_of(local_id)) {
    if (id != local_id) return false;
  }
  return true;
}

// The entries recorded under the local id and under every remote id mapped
// to it, newest first; from the walk where it holds them all.
// `under_local`: whether the log holds an entry under the local id itself.
Result<std::vector<Candidate>> read_candidates(db::Connection& conn, const SyncIds& mapped, std::string_view type,
                                               std::string_view entity_id, const std::string& local_id,
                                               LogByEntity* walk, FreshImages* fresh, bool& under_local) {
  std::vector<Candidate> out;
  const auto add = [&](const db::Row& row) { return add_candidate(row, fresh, out); };
  if (walk && only_under_own_id(mapped, entity_id, local_id)) {
    if (auto r = walk->entries_of(local_id, add); !r) return fail(std::move(r.error()));
    under_local = !out.empty();
    sort_newest_first(out);
    return out;
  }
  const auto read_under = [&](std::string_view id) -> Status { return conn.query_each(kEntriesOf, {type, id}, add); };
  if (auto r = read_under(local_id); !r) return fail(std::move(r.error()));
  under_local = !out.empty();
  for (const std::string& id : mapped.remote_ids_of(local_id)) {
    if (id == local_id) continue;
    if (auto r = read_under(id); !r) return fail(std::move(r.error()));
  }
  sort_newest_first(out);
  return out;
}

// The row this installation holds under the entity's local id: its tie,
// whether it is marked deleted, for a measure its creator, and all its
// values, which the write of the winning row image is compared with.
struct HeldRow {
  std::string parent;
  std::optional<std::int32_t> jahr;
  bool deleted = false;
  std::optional<std::string> creator;
  StoredRow stored;
};

// The four columns the entity step looks at, then the whole row.
std::string_view held_row_sql(db::OplogEntity entity) {
  switch (entity) {
    case db::OplogEntity::schlag_jahr: return "SELECT schlag_id, jahr, NULL, NULL, * FROM schlag_jahr WHERE id = ?1";
    case db::OplogEntity::massnahme:
      return "SELECT schlag_jahr_id, NULL, deleted_at, created_device_id, * FROM massnahme WHERE id = ?1";
    case db::OplogEntity::duengebedarf:
      return "SELECT schlag_jahr_id, NULL, deleted_at, NULL, * FROM duengebedarf WHERE id = ?1";
    case db::OplogEntity::bodenprobe:
      return "SELECT schlag_id, NULL, deleted_at, NULL, * FROM bodenprobe WHERE id = ?1";
  }
  return "";
}
constexpr int kHeldRowFirstColumn = 4;

Result<std::optional<HeldRow>> read_held_row(db::Connection& conn, db::OplogEntity entity, const std::string& id) {
  return conn.query_row_optional(held_row_sql(entity), {id}, [](const db::Row& row) -> Result<HeldRow> {
    HeldRow held;
    auto parent = row.get<std::string>(0);
    if (!parent) return fail(std::move(parent.error()));
    held.parent = std::move(*parent);
    auto jahr = row.get<std::optional<std::int64_t>>(1);
    if (!jahr) return fail(std::move(jahr.error()));
    if (*jahr) held.jahr = static_cast<std::int32_t>(**jahr);
    held.deleted = row.column_type(2) != SQLITE_NULL;
    auto creator = row.get<std::optional<std::string>>(3);
    if (!creator) return fail(std::move(creator.error()));
    held.creator = std::move(*creator);
    held.stored.append(row, kHeldRowFirstColumn);
    return held;
  });
}

// Whether `device` may change the measure held as `held`: one it created,
// or one this installation does not hold yet.
std::optional<std::string> measure_refusal(const std::optional<HeldRow>& held, const std::string& local_id,
                                           const std::string& device) {
  if (!held || (held->creator && *held->creator == device)) return std::nullopt;
  return "Änderung an Maßnahme " + local_id + " durch Gerät '" + device +
         "' verworfen — Mobilgeräte dürfen nur eigene Einträge bearbeiten.";
}

// Whether the row is deleted as the desktop's operations leave it: by the
// newest of them, a deletion, or an upsert whose row image is marked
// deleted. None from the desktop: live, since no other device deletes.
struct DesktopDeletion {
  bool deleted = false;
  SortedJson mark;  // the desktop image's `deleted_at`; null after a DELETE (the row's own time is kept)
};

DesktopDeletion desktop_deletion(const std::vector<Candidate>& candidates, std::string_view desktop) {
  for (const Candidate& c : candidates) {
    if (c.device_id != desktop) continue;
    if (c.op == "DELETE") return {true, nullptr};
    if (c.image) {
      const auto mark = c.image->text("deleted_at");
      if (!mark) return {};
      return {true, SortedJson(*mark)};
    }
    const auto payload = c.payload ? RowImage::parse(*c.payload) : std::nullopt;
    if (!payload) return {};
    const SortedJson* mark = payload->find("deleted_at");
    if (!mark || !mark->is_string()) return {};
    return {true, *mark};
  }
  return {};
}

bool on_year_row(db::OplogEntity entity) {
  return entity == db::OplogEntity::massnahme || entity == db::OplogEntity::duengebedarf;
}

// The place of the row an arriving row becomes, once its parent is
// resolved: its year row's for a measure or need assessment.
Result<std::optional<RowPlace>> arriving_place(db::Connection& conn, MergeScope& scope, db::OplogEntity entity,
                                               const IncomingRow& row, const std::string& parent) {
  if (entity == db::OplogEntity::schlag_jahr) return std::optional(RowPlace{parent, row.jahr});
  if (entity == db::OplogEntity::bodenprobe) return std::optional(RowPlace{parent, std::nullopt});
  return scope.year_row_place(conn, parent);
}

// The harvest year of the year row an arriving measure names, as this
// installation holds it, for the span of the measure's date; none while
// that row is not here (the parent check then skips the measure).
Result<std::optional<std::int32_t>> measure_jahr(db::Connection& conn, const SyncIds& ids, MergeScope& scope,
                                                 const RowImage& payload) {
  const std::string* parent = payload.text("schlag_jahr_id");
  if (!parent) return std::optional<std::int32_t>{};
  return scope.held_harvest_year(conn, ids.resolved(*parent));
}

}  // namespace

std::optional<PackedImage> FreshImages::take(std::string_view op_id) {
  const auto it = images_.find(op_id);
  if (it == images_.end()) return std::nullopt;
  std::optional<PackedImage> image(std::move(it->second));
  images_.erase(it);
  return image;
}

const PackedImage* FreshImages::find(std::string_view op_id) const {
  const auto it = images_.find(op_id);
  return it == images_.end() ? nullptr : &it->second;
}

Result<LogByEntity> LogByEntity::open(db::Connection& conn, db::OplogEntity entity) {
  auto stmt = conn.prepare(
      "SELECT op, payload, device_id, hlc, op_id, entity_id FROM oplog WHERE entity_type = ?1 ORDER BY entity_id");
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto b = stmt->bind({db::entity_table(entity)}); !b) return fail(std::move(b.error()));
  return LogByEntity(std::move(*stmt));
}

Status LogByEntity::advance() {
  auto has = stmt_.step();
  if (!has) return fail(std::move(has.error()));
  has_row_ = *has;
  return {};
}

Status LogByEntity::entries_of(std::string_view id, const std::function<Result<void>(const db::Row&)>& on_row) {
  if (!started_) {
    started_ = true;
    if (auto s = advance(); !s) return s;
  }
  constexpr int kEntityId = 5;
  while (has_row_ && stmt_.row().text_view(kEntityId) < id) {
    if (auto s = advance(); !s) return s;
  }
  while (has_row_ && stmt_.row().text_view(kEntityId) == id) {
    if (auto r = on_row(stmt_.row()); !r) return r;
    if (auto s = advance(); !s) return s;
  }
  return {};
}

Status soft_delete_synced_row(db::Connection& conn, db::OplogEntity entity, std::string_view id) {
  std::string_view sql;
  switch (entity) {
    case db::OplogEntity::massnahme:
      sql =
          "UPDATE massnahme SET deleted_at = datetime('now'), updated_at = datetime('now') "
          "WHERE id = ?1 AND deleted_at IS NULL";
      break;
    case db::OplogEntity::bodenprobe:
      sql =
          "UPDATE bodenprobe SET deleted_at = datetime('now'), updated_at = datetime('now') "
          "WHERE id = ?1 AND deleted_at IS NULL";
      break;
    case db::OplogEntity::duengebedarf:
      sql =
          "UPDATE duengebedarf SET deleted_at = datetime('now'), updated_at = datetime('now') "
          "WHERE id = ?1 AND deleted_at IS NULL";
      break;
    case db::OplogEntity::schlag_jahr:
      return fail("Löschen von '" + std::string(db::entity_table(entity)) + "' wird nicht unterstützt.");
  }
  auto r = conn.execute_cached(sql, {id});
  if (!r) return fail(std::move(r.error()));
  return {};
}

namespace {

// One entity settled by the last-writer rule: what every step of it needs,
// and the steps. A step that refuses a candidate adds its warning and
// answers `next`; one that writes answers `done`.
class EntityStep {
 public:
  enum class Verdict { next, done };

  EntityStep(db::Connection& conn, db::OplogEntity entity, std::string_view entity_id, std::string_view desktop,
             MergeReport& report, LiveColumns& columns, SyncIds& ids, MergeScope& scope, LogByEntity* walk,
             FreshImages* fresh, bool* unlogged_write)
      : walk_(walk),
        fresh_(fresh),
        unlogged_write_(unlogged_write),
        conn_(conn),
        entity_(entity),
        entity_id_(entity_id),
        type_(db::entity_table(entity)),
        local_id_(ids.resolve(entity_id)),
        desktop_(desktop),
        report_(report),
        columns_(columns),
        ids_(ids),
        scope_(scope) {}

  // The candidates and the row held here.
  Status load() {
    auto candidates = read_candidates(conn_, ids_, type_, entity_id_, local_id_, walk_, fresh_, logged_under_local_);
    if (!candidates) return fail(std::move(candidates.error()));
    candidates_ = std::move(*candidates);
    auto held = read_held_row(conn_, entity_, local_id_);
    if (!held) return fail(std::move(held.error()));
    held_ = std::move(*held);
    return {};
  }

  // A row outside what this merge may change stays as it is, whatever the
  // log holds for it (its entries that arrived were not taken).
  Result<bool> held_row_outside() {
    if (!held_ || !scope_.restricted()) return false;
    return outside(on_year_row(entity_) ? scope_.year_row_place(conn_, held_->parent)
                                        : std::optional(RowPlace{held_->parent, held_->jahr}));
  }

  Status settle() {
    for (const Candidate& c : candidates_) {
      auto verdict = c.op == "DELETE" ? try_deletion(c) : try_upsert(c);
      if (!verdict) return fail(std::move(verdict.error()));
      if (*verdict == Verdict::done) return {};
    }
    return {};
  }

 private:
  Result<bool> outside(const Result<std::optional<RowPlace>>& place) {
    if (!place) return fail(place.error());
    if (!*place) return false;
    auto verdict = scope_.judge(conn_, **place);
    if (!verdict) return fail(std::move(verdict.error()));
    return *verdict != MergeScope::Verdict::take;
  }

  // Formed only for a warning: most entities get none.
  std::string label() const { return std::string(type_) + "/" + local_id_; }

  void refuse_deletion(const std::string& device) {
    report_.warnings.push_back("Löschen von " + label() + " durch Gerät '" + device +
                               "' verworfen — Löschen ist der Desktop-Anwendung vorbehalten.");
  }

  Result<Verdict> try_deletion(const Candidate& c) {
    if (c.device_id != desktop_) {
      refuse_deletion(c.device_id);
      return Verdict::next;
    }
    if (auto s = counted(local_id_, [&] { return soft_delete_synced_row(conn_, entity_, local_id_); }); !s) {
      return fail(std::move(s.error()));
    }
    ++report_.applied_deletes;
    return Verdict::done;
  }

  // The candidate's row read and checked; none when it is refused (its
  // warning added).
  Result<std::optional<IncomingRow>> read_row(const Candidate& c, bool from_desktop) {
    if (!c.payload && !c.image) {
      report_.warnings.push_back("UPSERT ohne Payload für " + label() + " übersprungen.");
      return std::optional<IncomingRow>{};
    }
    // The image borrows its names from the candidate's, which outlives it.
    auto payload = c.image ? std::optional(c.image->unpack()) : RowImage::parse(*c.payload);
    if (!payload) {
      report_.warnings.push_back(refusal_warning(label(), {true, {}}));
      return std::optional<IncomingRow>{};
    }
    if (entity_ == db::OplogEntity::massnahme && !from_desktop) {
      if (auto refusal = measure_refusal(held_, local_id_, c.device_id)) {
        report_.warnings.push_back(std::move(*refusal));
        return std::optional<IncomingRow>{};
      }
    }
    std::optional<std::int32_t> jahr;
    if (entity_ == db::OplogEntity::massnahme) {
      auto known = measure_jahr(conn_, ids_, scope_, *payload);
      if (!known) return fail(std::move(known.error()));
      jahr = *known;
    }
    auto row = read_incoming_row(entity_, std::move(*payload), jahr);
    if (!row) {
      note_row_refusal(report_, type_, local_id_, row.error());
      return std::optional<IncomingRow>{};
    }
    // A row image that marks the row deleted is a deletion, which only the
    // desktop makes.
    if (row->deleted && !from_desktop) {
      refuse_deletion(c.device_id);
      return std::optional<IncomingRow>{};
    }
    return std::optional(std::move(*row));
  }

  Result<Verdict> try_upsert(const Candidate& c) {
    const bool from_desktop = c.device_id == desktop_;
    auto read = read_row(c, from_desktop);
    if (!read) return fail(std::move(read.error()));
    if (!*read) return Verdict::next;
    IncomingRow& row = **read;
    // The row stays on the field and year it belongs to here.
    const std::string parent = on_year_row(entity_) ? ids_.resolve(row.parent) : row.parent;
    if (held_ && (parent != held_->parent || (entity_ == db::OplogEntity::schlag_jahr && row.jahr != held_->jahr))) {
      report_.warnings.push_back("Änderung an " + label() +
                                 " übersprungen: gehört lokal zu einem anderen Schlag oder Jahr.");
      return Verdict::next;
    }
    RowImage& write = row.row;
    if (const std::string* id = write.text("id"); !id || *id != local_id_) write.set("id", local_id_);
    auto placed = remap_sync_parents(conn_, ids_, type_, entity_id_, write, report_);
    if (!placed) return fail(std::move(placed.error()));
    if (!*placed) return Verdict::done;
    if (!held_ && scope_.restricted()) {
      auto out = outside(arriving_place(conn_, scope_, entity_, row, parent));
      if (!out) return fail(std::move(out.error()));
      if (*out) return Verdict::done;
    }
    if (auto s = write_row(write, from_desktop); !s) return fail(std::move(s.error()));
    ++report_.applied_upserts;
    return Verdict::done;
  }

  // The program's own bookkeeping: the desktop's image is taken whole; of
  // another device's only what a row new here needs, and never a deletion
  // or its undoing, which follow the desktop's operations. (A row new here
  // may still land on one held here, by its natural key.)
  Status write_row(RowImage& write, bool from_desktop) {
    const std::string* written_id = write.text("id");
    const bool onto_held = held_ || !written_id || *written_id != local_id_;
    if (!from_desktop && onto_held) write.erase_if(is_bookkeeping);
    bool delete_after = false;
    if (!from_desktop) {
      DesktopDeletion deletion = desktop_deletion(candidates_, desktop_);
      if (deletion.deleted && deletion.mark.is_null()) {
        delete_after = true;
      } else {
        write.set("deleted_at", std::move(deletion.mark));
      }
    }
    if (entity_ == db::OplogEntity::schlag_jahr) write.erase("deleted_at");
    // The id the row is written under: the local id, or the one of the row
    // held here that its natural key led to.
    const std::string* id = write.text("id");
    const std::string_view written = id ? std::string_view(*id) : std::string_view(local_id_);
    if (auto s = counted(written,
                         [&] {
                           return held_ ? upsert_onto_stored_row(conn_, entity_, write, columns_, held_->stored)
                                        : upsert_by_live_columns(conn_, entity_, write, columns_);
                         });
        !s) {
      return s;
    }
    if (delete_after) {
      return counted(local_id_, [&] { return soft_delete_synced_row(conn_, entity_, local_id_); });
    }
    return {};
  }

  // One row write under `id`; with the counting paused, noted when it
  // changed a row that no log entry covers (a write that changes nothing
  // moves nothing).
  template <class Write>
  Status counted(std::string_view id, Write&& write) {
    if (!unlogged_write_ || *unlogged_write_) return write();
    const auto before = sqlite3_total_changes64(conn_.handle());
    if (auto s = write(); !s) return s;
    if (sqlite3_total_changes64(conn_.handle()) == before) return {};
    if (id == local_id_ && logged_under_local_) return {};
    auto logged = conn_.query_value<std::int64_t>(
        "SELECT EXISTS (SELECT 1 FROM oplog WHERE entity_type = ?1 AND entity_id = ?2)", {type_, id});
    if (!logged) return fail(std::move(logged.error()));
    if (*logged == 0) *unlogged_write_ = true;
    return {};
  }

  LogByEntity* walk_;
  FreshImages* fresh_;
  bool* unlogged_write_;
  bool logged_under_local_ = false;
  db::Connection& conn_;
  const db::OplogEntity entity_;
  const std::string_view entity_id_;
  const std::string_view type_;
  const std::string local_id_;
  const std::string_view desktop_;
  MergeReport& report_;
  LiveColumns& columns_;
  SyncIds& ids_;
  MergeScope& scope_;
  std::vector<Candidate> candidates_;
  std::optional<HeldRow> held_;
};

}  // namespace

Status apply_incoming_op(db::Connection& conn, db::OplogEntity entity, std::string_view entity_id,
                         std::string_view desktop_device_id, MergeReport& report, LiveColumns& columns, SyncIds& ids,
                         MergeScope& scope, LogByEntity* walk, FreshImages* fresh, bool* unlogged_write) {
  EntityStep step(conn, entity, entity_id, desktop_device_id, report, columns, ids, scope, walk, fresh, unlogged_write);
  if (auto s = step.load(); !s) return s;
  auto outside = step.held_row_outside();
  if (!outside) return fail(std::move(outside.error()));
  if (*outside) return {};
  return step.settle();
}

}  // namespace tessavon::sync
