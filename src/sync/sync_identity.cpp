#include "sync/sync_identity.h"

#include "recordbook/schlagkartei_frame.h"
#include "sync/payload.h"
#include "sync/sync_rows.h"

namespace tessavon::db {

namespace {

constexpr std::string_view kSchlagJahrByKey = "SELECT id FROM schlag_jahr WHERE schlag_id = ?1 AND jahr = ?2";
constexpr std::string_view kDuengebedarfByKey = "SELECT id FROM duengebedarf WHERE schlag_jahr_id = ?1";

Result<std::optional<std::string>> local_by_key(Connection& conn, std::string_view sql, Params params) {
  auto id = conn.query_optional<std::string>(sql, params);
  if (!id) return fail(std::move(id.error()));
  return std::move(*id);
}

// Records `remote_id` → `local_id` unless the map already says so.
Status map_when_new(Connection& conn, std::string_view entity_type, std::string_view remote_id,
                    const std::string& local_id, sync::MergeReport& report) {
  auto resolved = resolve_synced_id(conn, remote_id);
  if (!resolved) return fail(std::move(resolved.error()));
  if (*resolved == local_id) return {};
  if (auto s = record_id_mapping(conn, entity_type, remote_id, local_id); !s) return s;
  ++report.remapped_ids;
  return {};
}

// The payload's own id, once a natural key has led to the local row
// `local_id`: mapped and rewritten when it is another.
Status adopt_local_id(Connection& conn, std::string_view entity_type, std::string_view remote_id,
                      const std::string& local_id, SortedJson& payload, sync::MergeReport& report) {
  auto own = sync::require_payload_text(payload, "id");
  if (!own) return fail(std::move(own.error()));
  if (*own == local_id) return {};
  if (auto s = record_id_mapping(conn, entity_type, remote_id, local_id); !s) return s;
  payload["id"] = local_id;
  ++report.remapped_ids;
  return {};
}

}  // namespace

Result<std::string> resolve_synced_id(Connection& conn, std::string_view id) {
  auto local = conn.query_optional<std::string>("SELECT local_id FROM sync_id_map WHERE remote_id = ?1", {id});
  if (!local) return fail(std::move(local.error()));
  if (*local) return std::move(**local);
  return std::string(id);
}

Status record_id_mapping(Connection& conn, std::string_view entity_type, std::string_view remote_id,
                         std::string_view local_id) {
  auto r = conn.execute_cached(
      "INSERT INTO sync_id_map (remote_id, local_id, entity_type) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(remote_id) DO UPDATE SET local_id = excluded.local_id",
      {remote_id, local_id, entity_type});
  if (!r) return fail(std::move(r.error()));
  return {};
}

Status premap_natural_keys(Connection& conn, std::span<const sync::OplogEntryView* const> entries,
                           sync::MergeReport& report) {
  std::string text;
  for (const std::string_view type : {std::string_view("schlag_jahr"), std::string_view("duengebedarf")}) {
    for (const sync::OplogEntryView* e : entries) {
      if (e->entity_type != type || e->op != "UPSERT" || !e->payload) continue;
      const auto payload = sync::parse_payload_object(*e->payload_text(text));
      if (!payload) continue;
      Result<std::optional<std::string>> local = std::optional<std::string>{};
      if (type == "schlag_jahr") {
        const auto schlag = sync::payload_text(*payload, "schlag_id");
        const auto jahr = sync::payload_integer(*payload, "jahr");
        if (!schlag || !jahr) continue;
        local = local_by_key(conn, kSchlagJahrByKey, {*schlag, static_cast<long long>(*jahr)});
      } else {
        const auto year_row = sync::payload_text(*payload, "schlag_jahr_id");
        if (!year_row) continue;
        auto resolved = resolve_synced_id(conn, *year_row);
        if (!resolved) return fail(std::move(resolved.error()));
        local = local_by_key(conn, kDuengebedarfByKey, {*resolved});
      }
      if (!local) return fail(std::move(local.error()));
      if (!*local || **local == e->entity_id) continue;
      if (auto s = map_when_new(conn, type, e->entity_id, **local, report); !s) return s;
    }
  }
  return {};
}

Result<bool> remap_sync_parents(Connection& conn, std::string_view entity_type, std::string_view remote_id,
                                SortedJson& payload, sync::MergeReport& report) {
  const bool on_field = entity_type == "bodenprobe" || entity_type == "schlag_jahr";
  if (!on_field && entity_type != "duengebedarf" && entity_type != "massnahme") return false;

  // The parent: the field, or the year row as resolved here. Without its
  // parent's id the row cannot be placed, and the merge stops naming the
  // missing field, as for every other required field of a payload.
  const std::string_view parent_column = on_field ? "schlag_id" : "schlag_jahr_id";
  auto parent = sync::require_payload_text(payload, parent_column);
  if (!parent) return fail(std::move(parent.error()));
  if (!on_field) {
    auto resolved = resolve_synced_id(conn, *parent);
    if (!resolved) return fail(std::move(resolved.error()));
    *parent = std::move(*resolved);
    payload["schlag_jahr_id"] = *parent;
  }
  auto exists = row_exists_locally(conn, on_field ? "schlag" : "schlag_jahr", *parent);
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
    const auto jahr = sync::payload_integer(payload, "jahr");
    if (!jahr) return fail(std::string(kSchlagJahrPayloadOhneJahr));
    local = local_by_key(conn, kSchlagJahrByKey, {*parent, static_cast<long long>(*jahr)});
  } else {
    local = local_by_key(conn, kDuengebedarfByKey, {*parent});
  }
  if (!local) return fail(std::move(local.error()));
  if (*local) {
    if (auto s = adopt_local_id(conn, entity_type, remote_id, **local, payload, report); !s) {
      return fail(std::move(s.error()));
    }
  }
  return true;
}

}  // namespace tessavon::db
