/*
 * Keeps one `sync_device` row per device, counted up at each recorded synchronisation, and reads
 * the rows back as a list; a second query sums up this installation. The `write_record` overloads
 * turn both results into JSON objects.
 */
#include "sync/sync_devices.h"

#include "database/open.h"
#include "database/oplog.h"

namespace tessavon::sync {

void write_record(JsonStream& w, const SyncDevice& d) {
  w.begin_object()
      .field("deviceId", d.device_id)
      .field("firstSeenAt", d.first_seen_at)
      .field("lastSyncAt", d.last_sync_at)
      .field("syncCount", d.sync_count)
      .end_object();
}

void write_record(JsonStream& w, const SyncInfo& i) {
  w.begin_object()
      .field("deviceId", i.device_id)
      .field("schemaVersion", i.schema_version)
      .field("oplogEntries", i.oplog_entries)
      .end_object();
}

Status record_sync_device(db::Connection& conn, std::string_view device_id) {
  // The insert names only the id, so a new device's times and count come from the table itself. On
  // a known id the update leaves `first_seen_at` alone: a count of 3 becomes 4.
  auto r = conn.execute_cached(
      "INSERT INTO sync_device (device_id) VALUES (?1) ON CONFLICT(device_id) DO UPDATE SET "
      "last_sync_at = datetime('now'), sync_count = sync_count + 1",
      {device_id});
  if (!r) return fail(std::move(r.error()));
  return {};
}

Result<std::vector<SyncDevice>> list_sync_devices(db::Connection& conn) {
  std::vector<SyncDevice> out;
  // `datetime('now')` has whole seconds, so two devices can share a time; the id then keeps their
  // order stable.
  auto r = conn.query_each(
      "SELECT device_id, first_seen_at, last_sync_at, sync_count FROM sync_device "
      "ORDER BY last_sync_at DESC, device_id ASC",
      {}, [&](const db::Row& row) -> Result<void> {
        SyncDevice d;
        auto id = row.get<std::string>(0);
        auto first = row.get<std::string>(1);
        auto last = row.get<std::string>(2);
        auto count = row.get<std::int64_t>(3);
        if (!id) return fail(std::move(id.error()));
        if (!first) return fail(std::move(first.error()));
        if (!last) return fail(std::move(last.error()));
        if (!count) return fail(std::move(count.error()));
        out.push_back(SyncDevice{std::move(*id), std::move(*first), std::move(*last), *count});
        return {};
      });
  if (!r) return fail(std::move(r.error()));
  return out;
}

// Not a pure read: `load_device_id` may create the id, so the connection must allow writes.
Result<SyncInfo> load_sync_info(db::Connection& conn) {
  auto device = db::load_device_id(conn);
  if (!device) return fail(std::move(device.error()));
  auto version = db::read_user_version(conn);
  if (!version) return fail(std::move(version.error()));
  // `COUNT(*)` yields a row even for an empty log, which gives 0.
  auto count = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM oplog");
  if (!count) return fail(std::move(count.error()));
  return SyncInfo{std::move(*device), *version, *count};
}

}  // namespace tessavon::sync
