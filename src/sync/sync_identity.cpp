#include "sync/sync_identity.h"

#include "recordbook/schlagkartei_frame.h"
#include "sync/payload.h"
#include "sync/sync_apply.h"
#include "sync/sync_rows.h"

namespace tessavon::sync {

namespace {

constexpr std::string_view kSchlagJahrByKey = "SELECT id FROM schlag_jahr WHERE schlag_id = ?1 AND jahr = ?2";
constexpr std::string_view kDuengebedarfByKey = "SELECT id FROM duengebedarf WHERE schlag_jahr_id = ?1";

Result<std::optional<std::string>> local_by_key(db::Connection& conn, std::string_view sql, db::Params params) {
  auto id = conn.query_optional<std::string>(sql, params);
  if (!id) return fail(std::move(id.error()));
  return std::move(*id);
}

// Records `remote_id` → `local_id` unless the map already says so.
Status map_when_new(db::Connection& conn, SyncIds& ids, std::string_view entity_type, std::string_view remote_id,
                    const std::string& local_id, MergeReport& report) {
  if (ids.resolve(remote_id) == local_id) return {};
  if (auto s = ids.record(conn, entity_type, remote_id, local_id); !s) return s;
  ++report.remapped_ids;
  return {};
}

// The payload's own id, once a natural key has led to the local row
// `local_id`: mapped and rewritten when it is another.
Status adopt_local_id(db::Connection& conn, SyncIds& ids, std::string_view entity_type, std::string_view remote_id,
                      const std::string& local_id, RowImage& payload, MergeReport& report) {
  auto own = require_payload_text(payload, "id");
  if (!own) return fail(std::move(own.error()));
  if (*own == local_id) return {};
  if (auto s = ids.record(conn, entity_type, remote_id, local_id); !s) return s;
  payload.set("id", local_id);
  ++report.remapped_ids;
  return {};
}

}  // namespace

Result<SyncIds> SyncIds::load(db::Connection& conn) {
  SyncIds ids;
  auto r = conn.query_each("SELECT remote_id, local_id FROM sync_id_map", {}, [&](const db::Row& row) -> Result<void> {
    auto remote = row.get<std::string>(0);
    if (!remote) return fail(std::move(remote.error()));
    auto local = row.get<std::string>(1);
    if (!local) return fail(std::move(local.error()));
    ids.remotes_of_.emplace(*local, *remote);
    ids.local_of_.emplace(std::move(*remote), std::move(*local));
    return {};
  });
  if (!r) return fail(std::move(r.error()));
  return ids;
}

std::string SyncIds::resolve(std::string_view id) const { return std::string(resolved(id)); }

std::string_view SyncIds::resolved(std::string_view id) const {
  const auto it = local_of_.find(id);
  return it == local_of_.end() ? id : std::string_view(it->second);
}

std::vector<std::string> SyncIds::remote_ids_of(std::string_view local_id) const {
  std::vector<std::string> out;
  const auto [first, last] = remotes_of_.equal_range(local_id);
  for (auto it = first; it != last; ++it) out.push_back(it->second);
  return out;
}

Status SyncIds::record(db::Connection& conn, std::string_view entity_type, std::string_view remote_id,
                       std::string_view local_id) {
  auto r = conn.execute_cached(
      "INSERT INTO sync_id_map (remote_id, local_id, entity_type) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(remote_id) DO UPDATE SET local_id = excluded.local_id",
      {remote_id, local_id, entity_type});
  if (!r) return fail(std::move(r.error()));
  if (auto it = local_of_.find(remote_id); it != local_of_.end()) {
    const auto [first, last] = remotes_of_.equal_range(it->second);
    for (auto m = first; m != last; ++m) {
      if (m->second != remote_id) continue;
      remotes_of_.erase(m);
      break;
    }
    it->second = std::string(local_id);
  } else {
    local_of_.emplace(std::string(remote_id), std::string(local_id));
  }
  remotes_of_.emplace(std::string(local_id), std::string(remote_id));
  return {};
}

Result<bool> SyncIds::row_exists(db::Connection& conn, std::string_view table, std::string_view id) {
  // Asked for the parent of every arriving row: the key is formed in a
  // buffer kept for it.
  probe_.assign(table);
  probe_ += '\n';
  probe_ += id;
  if (present_.contains(probe_)) return true;
  auto exists = row_exists_locally(conn, table, id);
  if (!exists) return exists;
  if (*exists) present_.insert(probe_);
  return exists;
}

namespace {

// The members the natural keys are formed from, read from the held image
// when there is one, else from the entry's text; none when the payload is
// no usable row image.
struct KeyMembers {
  std::optional<std::string> text;  // schlag_id, or schlag_jahr_id
  std::optional<std::int64_t> jahr;
};

std::optional<KeyMembers> key_members(const OplogEntryView& e, bool year_row, const FreshImages* held,
                                      std::string& scratch) {
  const std::string_view text_member = year_row ? "schlag_id" : "schlag_jahr_id";
  if (const PackedImage* image = held ? held->find(e.op_id) : nullptr) {
    KeyMembers members;
    if (const auto t = image->text(text_member)) members.text = std::string(*t);
    if (year_row) members.jahr = image->integer("jahr");
    return members;
  }
  const auto payload = RowImage::parse(*e.payload_text(scratch));
  if (!payload) return std::nullopt;
  KeyMembers members{payload_text(*payload, text_member), std::nullopt};
  if (year_row) members.jahr = payload_integer(*payload, "jahr");
  return members;
}

}  // namespace

Status premap_natural_keys(db::Connection& conn, SyncIds& ids, std::span<const OplogEntryView* const> entries,
                           MergeReport& report, const FreshImages* held) {
  std::string text;
  for (const std::string_view type : {std::string_view("schlag_jahr"), std::string_view("duengebedarf")}) {
    for (const OplogEntryView* e : entries) {
      if (e->entity_type != type || e->op != "UPSERT" || !e->payload) continue;
      const auto members = key_members(*e, type == "schlag_jahr", held, text);
      if (!members || !members->text) continue;
      Result<std::optional<std::string>> local = std::optional<std::string>{};
      if (type == "schlag_jahr") {
        if (!members->jahr) continue;
        local = local_by_key(conn, kSchlagJahrByKey, {*members->text, static_cast<long long>(*members->jahr)});
      } else {
        local = local_by_key(conn, kDuengebedarfByKey, {ids.resolve(*members->text)});
      }
      if (!local) return fail(std::move(local.error()));
      if (!*local || **local == e->entity_id) continue;
      // A row held here under that id is that row: a row image that names
      // another field or year for it is refused when it is applied, and
      // must not send the row's entries to another one.
      auto own_row = ids.row_exists(conn, type, e->entity_id);
      if (!own_row) return fail(std::move(own_row.error()));
      if (*own_row) continue;
      if (auto s = map_when_new(conn, ids, type, e->entity_id, **local, report); !s) return s;
    }
  }
  return {};
}

Result<bool> remap_sync_parents(db::Connection& conn, SyncIds& ids, std::string_view entity_type,
                                std::string_view remote_id, RowImage& payload, MergeReport& report) {
  const bool on_field = entity_type == "bodenprobe" || entity_type == "schlag_jahr";
  if (!on_field && entity_type != "duengebedarf" && entity_type != "massnahme") return false;

  // The parent: the field, or the year row as resolved here. Without its
  // parent's id the row cannot be placed, and the merge stops naming the
  // missing field, as for every other required field of a payload.
  const std::string_view parent_column = on_field ? "schlag_id" : "schlag_jahr_id";
  auto parent = require_payload_text(payload, parent_column);
  if (!parent) return fail(std::move(parent.error()));
  if (!on_field) {
    if (const std::string_view local = ids.resolved(*parent); local != *parent) {
      *parent = std::string(local);
      payload.set("schlag_jahr_id", *parent);
    }
  }
  auto exists = ids.row_exists(conn, on_field ? "schlag" : "schlag_jahr", *parent);
  if (!exists) return fail(std::move(exists.error()));
  if (!*exists) {
    report.warnings.push_back((on_field ? "Schlag " : "schlag_jahr ") + *parent + " existiert lokal nicht — " +
                              std::string(entity_type) + " übersprungen.");
    return false;
  }
  if (entity_type == "bodenprobe" || entity_type == "massnahme") return true;

  // A year row or fertiliser need whose natural key leads to a local row
  // is written onto that row.
  Result<std::optional<std::string>> local = std::optional<std::string>{};
  if (entity_type == "schlag_jahr") {
    const auto jahr = payload_integer(payload, "jahr");
    if (!jahr) return fail(std::string(recordbook::kSchlagJahrPayloadOhneJahr));
    local = local_by_key(conn, kSchlagJahrByKey, {*parent, static_cast<long long>(*jahr)});
  } else {
    local = local_by_key(conn, kDuengebedarfByKey, {*parent});
  }
  if (!local) return fail(std::move(local.error()));
  if (*local) {
    if (auto s = adopt_local_id(conn, ids, entity_type, remote_id, **local, payload, report); !s) {
      return fail(std::move(s.error()));
    }
  }
  return true;
}

}  // namespace tessavon::sync
