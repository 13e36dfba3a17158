#include "sync/sync_apply.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sync/payload.h"
#include "sync/sync_checks.h"
#include "sync/sync_identity.h"

namespace tessavon::sync {

namespace {

struct Candidate {
  std::string op;
  std::optional<std::string> payload;
  std::string device_id;
  std::string hlc;
  std::string op_id;
};

// One index look-up per id instead of one statement over the union of the
// ids: that statement built a temporary table and a sorter for every
// entity, most of the time for a single entry.
constexpr std::string_view kEntriesOf =
    "SELECT op, payload, device_id, hlc, op_id FROM oplog WHERE entity_type = ?1 AND entity_id = ?2";

// The entries recorded under the local id and under every remote id mapped
// to it, newest first: the greatest clock value, then the greater device
// id, then the greater op id, each compared as bytes (as the database's
// default collation compares them).
Result<std::vector<Candidate>> read_candidates(db::Connection& conn, const SyncIds& mapped, std::string_view type,
                                               const std::string& local_id) {
  std::vector<std::string> ids{local_id};
  for (auto& id : mapped.remote_ids_of(local_id)) {
    if (id != local_id) ids.push_back(std::move(id));
  }
  std::vector<Candidate> out;
  for (const std::string& id : ids) {
    auto r = conn.query_each(kEntriesOf, {type, id}, [&](const db::Row& row) -> Result<void> {
      Candidate c;
      std::string* texts[] = {&c.op, &c.device_id, &c.hlc, &c.op_id};
      const int columns[] = {0, 2, 3, 4};
      for (int i = 0; i < 4; ++i) {
        auto v = row.get<std::string>(columns[i]);
        if (!v) return fail(std::move(v.error()));
        *texts[i] = std::move(*v);
      }
      auto payload = row.get<std::optional<std::string>>(1);
      if (!payload) return fail(std::move(payload.error()));
      c.payload = std::move(*payload);
      // An entry stored before received clocks were kept in fixed width may
      // hold a short text ("9:0"); it is compared by its value all the same.
      if (auto hlc = db::parse_received_hlc(c.hlc)) c.hlc = db::format_hlc(*hlc);
      out.push_back(std::move(c));
      return {};
    });
    if (!r) return fail(std::move(r.error()));
  }
  std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
    if (a.hlc != b.hlc) return a.hlc > b.hlc;
    if (a.device_id != b.device_id) return a.device_id > b.device_id;
    return a.op_id > b.op_id;
  });
  return out;
}

// Whether `device` may change the measure `local_id`: one it created, or
// one this installation does not hold yet.
Result<std::optional<std::string>> measure_refusal(db::Connection& conn, const std::string& local_id,
                                                   const std::string& device) {
  auto stmt = conn.prepare_cached("SELECT created_device_id FROM massnahme WHERE id = ?1");
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto b = (*stmt)->bind({local_id}); !b) return fail(std::move(b.error()));
  auto has = (*stmt)->step();
  if (!has) return fail(std::move(has.error()));
  if (!*has) return std::optional<std::string>{};
  auto creator = (*stmt)->row().get<std::optional<std::string>>(0);
  if (!creator) return fail(std::move(creator.error()));
  if (*creator && **creator == device) return std::optional<std::string>{};
  return std::optional<std::string>("Änderung an Maßnahme " + local_id + " durch Gerät '" + device +
                                    "' verworfen — Mobilgeräte dürfen nur eigene Einträge bearbeiten.");
}

// The harvest year of the year row an arriving measure names, as this
// installation holds it, for the span of the measure's date; none while
// that row is not here (the parent check then skips the measure).
Result<std::optional<std::int32_t>> measure_jahr(db::Connection& conn, const SyncIds& ids, const SortedJson& payload) {
  const auto parent = payload_text(payload, "schlag_jahr_id");
  if (!parent) return std::optional<std::int32_t>{};
  auto jahr = conn.query_optional<std::int64_t>(
      "SELECT jahr FROM schlag_jahr WHERE id = ?1 AND typeof(jahr) = 'integer' "
      "AND jahr BETWEEN -2147483648 AND 2147483647",
      {ids.resolve(*parent)});
  if (!jahr) return fail(std::move(jahr.error()));
  if (!*jahr) return std::optional<std::int32_t>{};
  return std::optional<std::int32_t>(static_cast<std::int32_t>(**jahr));
}

}  // namespace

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

Status apply_incoming_op(db::Connection& conn, db::OplogEntity entity, std::string_view entity_id,
                         std::string_view desktop_device_id, sync::MergeReport& report, LiveColumns& columns,
                         SyncIds& ids) {
  const std::string_view type = db::entity_table(entity);
  const std::string local_id = ids.resolve(entity_id);
  auto candidates = read_candidates(conn, ids, type, local_id);
  if (!candidates) return fail(std::move(candidates.error()));
  const std::string label = std::string(type) + "/" + local_id;

  for (const Candidate& c : *candidates) {
    const bool from_desktop = c.device_id == desktop_device_id;
    if (c.op == "DELETE") {
      if (!from_desktop) {
        report.warnings.push_back("Löschen von " + label + " durch Gerät '" + c.device_id +
                                  "' verworfen — Löschen ist der Desktop-Anwendung vorbehalten.");
        continue;
      }
      if (auto s = soft_delete_synced_row(conn, entity, local_id); !s) return s;
      ++report.applied_deletes;
      return {};
    }
    if (!c.payload) {
      report.warnings.push_back("UPSERT ohne Payload für " + label + " übersprungen.");
      continue;
    }
    const std::string unusable = "Ungültige Payload für " + label + " übersprungen.";
    auto payload = sync::parse_payload_object(*c.payload);
    if (!payload) {
      report.warnings.push_back(unusable);
      continue;
    }
    (*payload)["id"] = local_id;
    if (entity == db::OplogEntity::massnahme && !from_desktop) {
      auto refusal = measure_refusal(conn, local_id, c.device_id);
      if (!refusal) return fail(std::move(refusal.error()));
      if (*refusal) {
        report.warnings.push_back(std::move(**refusal));
        continue;
      }
    }
    std::optional<std::int32_t> jahr;
    if (entity == db::OplogEntity::massnahme) {
      auto known = measure_jahr(conn, ids, *payload);
      if (!known) return fail(std::move(known.error()));
      jahr = *known;
    }
    if (auto refusal = check_incoming_row(entity, *payload, jahr)) {
      report.warnings.push_back(
          refusal->unusable ? unusable : "Ungültige Daten für " + label + " übersprungen: " + refusal->message);
      continue;
    }
    auto write = remap_sync_parents(conn, ids, type, entity_id, *payload, report);
    if (!write) return fail(std::move(write.error()));
    if (!*write) return {};
    // Checked on the row as it would be written: a value of the wrong type
    // for its column is refused like a payload that is no object.
    auto fits = payload_fits_live_columns(conn, entity, *payload, columns);
    if (!fits) return fail(std::move(fits.error()));
    if (!*fits) {
      report.warnings.push_back(unusable);
      continue;
    }
    if (auto s = upsert_by_live_columns(conn, entity, *payload, columns); !s) return s;
    ++report.applied_upserts;
    return {};
  }
  return {};
}

}  // namespace tessavon::sync
