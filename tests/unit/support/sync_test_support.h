// Test support for the synchronisation engine: hand-made bundles from a peer
// device with clock values of the test's choosing, local record-book writes
// logged the way the record book logs them, and merges on a test back end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/ids.h"
#include "database/oplog.h"
#include "database/pool.h"
#include "support/sync_payloads.h"
#include "support/test_support.h"
#include "sync/sync_bundle.h"
#include "sync/sync_merge.h"
#include "sync/wire.h"

namespace tessavon::testing {

// Clock spans in the milliseconds of a clock value.
constexpr std::int64_t kHour = 3600LL * 1000;
constexpr std::int64_t kDay = 24 * kHour;

// Operations of a device other than the one under test, with clock values
// counted up from `millis`.
class Peer {
 public:
  explicit Peer(std::string device = "device-peer", std::int64_t millis = now_unix_millis() - 3600 * 1000)
      : device_(std::move(device)), millis_(millis) {}

  sync::OplogEntry upsert(std::string_view type, std::string_view id, const SortedJson& payload) {
    return entry(type, id, "UPSERT", write_json(payload));
  }
  sync::OplogEntry remove(std::string_view type, std::string_view id) {
    return entry(type, id, "DELETE", std::nullopt);
  }
  sync::OplogEntry entry(std::string_view type, std::string_view id, std::string_view op,
                         std::optional<std::string> payload) {
    return sync::OplogEntry{new_entity_id("op"), std::string(type), std::string(id), std::string(op),
                            std::move(payload),  device_,           next_hlc(),      "2026-01-01 10:00:00"};
  }

  sync::SyncBundle bundle(std::vector<sync::OplogEntry> entries, bool with_stammdaten = false) const {
    sync::SyncBundle b;
    b.format = std::string(sync::kSyncFormat);
    b.schema_version = db::SCHEMA_VERSION;
    b.device_id = device_;
    b.exported_at = "2026-01-01T10:00:00+00:00";
    b.entries = std::move(entries);
    if (with_stammdaten) b.stammdaten = sync::Stammdaten{};
    return b;
  }

  std::string next_hlc() { return db::format_hlc({millis_, counter_++}); }
  const std::string& device() const { return device_; }

 private:
  std::string device_;
  std::int64_t millis_;
  std::uint32_t counter_ = 0;
};

// A test back end (`Backend` in this process, or `ServerBackend`) with
// helpers for the merge; the merge helpers work on the database file
// directly, beside the back end's commands.
template <class B>
class BasicSyncBackend {
 public:
  Result<sync::MergeReport> merge(const sync::SyncBundle& bundle, const sync::MergeOptions& options = {}) {
    return b.with_db([&](db::Connection& conn) { return sync::merge_sync_bundle(conn, bundle, options); });
  }
  sync::MergeReport merged(const sync::SyncBundle& bundle, const sync::MergeOptions& options = {}) {
    auto r = merge(bundle, options);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : sync::MergeReport{};
  }
  sync::SyncBundle bundle() {
    auto r = b.with_db([](db::Connection& conn) { return sync::build_sync_bundle(conn, true); });
    EXPECT_TRUE(r) << r.error();
    return r ? *r : sync::SyncBundle{};
  }
  std::string device() {
    return b.with_db([](db::Connection& conn) { return *db::load_device_id(conn); });
  }

  // A measure written and logged here, as the record book would: created
  // by this installation.
  void local_measure(std::string_view id, std::string_view bezeichnung = "Grubbern") {
    exec(
        "INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung, created_device_id) "
        "VALUES (?1, ?2, 'BODENBEARBEITUNG', '2026-03-01', ?3, ?4) "
        "ON CONFLICT(id) DO UPDATE SET bezeichnung = excluded.bezeichnung, deleted_at = NULL",
        {id, kDemoSchlagJahr, bezeichnung, device()});
    log_upsert(db::OplogEntity::massnahme, id);
  }
  void log_upsert(db::OplogEntity entity, std::string_view id) {
    auto r = b.with_db([&](db::Connection& conn) { return db::record_row_upsert(conn, entity, id); });
    ASSERT_TRUE(r) << r.error();
  }
  void log_delete(db::OplogEntity entity, std::string_view id) {
    auto r = b.with_db([&](db::Connection& conn) { return db::record_oplog_op(conn, entity, id, true, std::nullopt); });
    ASSERT_TRUE(r) << r.error();
  }

  void exec(const std::string& sql, db::Params params = {}) {
    auto r = b.with_db([&](db::Connection& conn) { return conn.execute(sql, params); });
    ASSERT_TRUE(r) << sql << ": " << r.error();
  }
  template <class T>
  T value(const std::string& sql, db::Params params = {}) {
    auto v = b.with_db([&](db::Connection& conn) { return conn.query_value<T>(sql, params); });
    EXPECT_TRUE(v) << sql << ": " << (v ? "" : v.error());
    return v ? *v : T{};
  }
  std::int64_t count(const std::string& sql, db::Params params = {}) { return value<std::int64_t>(sql, params); }

  B b;
};

using SyncBackend = BasicSyncBackend<Backend>;

}  // namespace tessavon::testing
