// Merging a bundle: the checks before the transaction, storing new entries,
// the device record, the clock on receipt, the warnings and their order,
// and that any failure leaves the database exactly as it was.
#include <gtest/gtest.h>

#include "database/oplog.h"
#include "support/sync_test_support.h"

namespace tessavon {
namespace {

using testing::kDemoSchlag;
using testing::kDemoSchlagJahr;
using testing::measure_payload;
using testing::Peer;

constexpr std::string_view kMasterDataWarning =
    "Stammdaten-Abschnitt ignoriert — nur Mobilgeräte übernehmen Stammdaten vom Desktop.";

class SyncMerge : public ::testing::Test, public testing::SyncBackend {
 protected:
  // Everything a merge may write, as one text, to show that a failed merge
  // left no trace.
  std::string state() {
    std::string out;
    for (const char* sql : {"SELECT op_id || hlc FROM oplog ORDER BY op_id",
                            "SELECT device_id || sync_count FROM sync_device ORDER BY device_id",
                            "SELECT remote_id || local_id FROM sync_id_map ORDER BY remote_id",
                            "SELECT id || bezeichnung || ifnull(deleted_at, '-') FROM massnahme ORDER BY id",
                            "SELECT id || ifnull(kultur, '-') FROM schlag_jahr ORDER BY id",
                            "SELECT key || value FROM sync_meta ORDER BY key"}) {
      b.with_db([&](db::Connection& conn) {
        return conn.query_each(sql, {}, [&](const db::Row& row) -> Result<void> {
          out += *row.get<std::string>(0) + "\n";
          return {};
        });
      });
      out += "--\n";
    }
    return out;
  }
};

TEST_F(SyncMerge, FormatAndSchemaVersionAreCheckedBeforeAnythingIsWritten) {
  Peer peer;
  struct Case {
    std::string format;
    int version_offset;
    std::string error;
  };
  const std::string v = std::to_string(db::SCHEMA_VERSION);
  const Case cases[] = {
      {"velko-tools-oplog ", 0, "Unbekanntes Sync-Format — keine Tessavon-Sync-Datei."},
      {"Velko-tools-oplog", 0, "Unbekanntes Sync-Format — keine Tessavon-Sync-Datei."},
      {"velko-tools-oplog", -1,
       "Inkompatible Schema-Version: Datei v" + std::to_string(db::SCHEMA_VERSION - 1) + ", lokal v" + v +
           ". Bitte beide Geräte aktualisieren."},
      {"velko-tools-oplog", 1,
       "Inkompatible Schema-Version: Datei v" + std::to_string(db::SCHEMA_VERSION + 1) + ", lokal v" + v +
           ". Bitte beide Geräte aktualisieren."},
  };
  const std::string before = state();
  for (const auto& c : cases) {
    auto bundle = peer.bundle({peer.upsert("massnahme", "m-1", measure_payload("m-1"))});
    bundle.format = c.format;
    bundle.schema_version += c.version_offset;
    auto r = merge(bundle);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(state(), before);
}

TEST_F(SyncMerge, EmptyBundleRecordsTheDeviceAndOnlyWarnsAboutMasterData) {
  Peer peer;
  const auto clock = value<std::string>("SELECT ifnull((SELECT value FROM sync_meta WHERE key = 'last_hlc'), '-')");
  auto r = merged(peer.bundle({}, true));
  EXPECT_EQ(sync::write_merge_report(r),
            R"({"importedOps":0,"knownOps":0,"appliedUpserts":0,"appliedDeletes":0,"remappedIds":0,)"
            R"("stammdatenUpserts":0,"stammdatenDeletes":0,"baselineRows":0,"warnings":[")" +
                std::string(kMasterDataWarning) + "\"]}");
  EXPECT_EQ(count("SELECT sync_count FROM sync_device WHERE device_id = 'device-peer'"), 1);
  EXPECT_EQ(value<std::string>("SELECT ifnull((SELECT value FROM sync_meta WHERE key = 'last_hlc'), '-')"), clock);
  // Without a snapshot there is no warning at all.
  EXPECT_TRUE(merged(peer.bundle({})).warnings.empty());
}

TEST_F(SyncMerge, NewEntriesAreStoredAsReceivedAndKnownOnesCounted) {
  Peer peer;
  auto first = peer.upsert("massnahme", "m-1", measure_payload("m-1"));
  auto twice = first;  // the same op id twice in one bundle
  auto other = peer.upsert("schlag", "s-x", SortedJson{{"id", "s-x"}});
  auto other2 = peer.upsert("schlag", "s-y", SortedJson{{"id", "s-y"}});
  const auto bundle = peer.bundle({first, twice, other, other2}, true);

  auto r = merged(bundle);
  EXPECT_EQ(r.imported_ops, 3u);
  EXPECT_EQ(r.known_ops, 1u);
  EXPECT_EQ(r.applied_upserts, 1u);
  EXPECT_EQ(r.warnings,
            (std::vector<std::string>{std::string(kMasterDataWarning),
                                      "Einträge vom Typ 'schlag' wurden übernommen, aber nicht angewendet."}));
  // Stored with the sender's own values, `createdAt` included.
  EXPECT_EQ(count("SELECT COUNT(*) FROM oplog WHERE op_id = ?1 AND device_id = 'device-peer' AND hlc = ?2 AND "
                  "created_at = '2026-01-01 10:00:00' AND payload = ?3",
                  {first.op_id, first.hlc, *first.payload}),
            1);
  EXPECT_EQ(value<std::string>("SELECT bezeichnung FROM massnahme WHERE id = 'm-1'"), "Grubbern");

  // Again: everything known, the sender counted twice, the same rows, and
  // known entries of unapplied types add no warning.
  const auto rows = value<std::string>("SELECT group_concat(id || bezeichnung) FROM massnahme");
  auto again = merged(bundle);
  EXPECT_EQ(again.imported_ops, 0u);
  EXPECT_EQ(again.known_ops, 4u);
  EXPECT_EQ(again.applied_upserts, 1u);
  EXPECT_EQ(again.warnings, std::vector<std::string>{std::string(kMasterDataWarning)});
  EXPECT_EQ(count("SELECT sync_count FROM sync_device WHERE device_id = 'device-peer'"), 2);
  EXPECT_EQ(value<std::string>("SELECT group_concat(id || bezeichnung) FROM massnahme"), rows);
}

TEST_F(SyncMerge, AMalformedEntryFailsTheWholeBundle) {
  struct Case {
    std::string op;
    std::optional<std::string> hlc;  // none: a good one
    std::string error;
  };
  const Case cases[] = {
      {"PATCH", std::nullopt, "CHECK constraint failed: op IN ('UPSERT', 'DELETE')"},
      {"UPSERT", "abc", "Ungültiger HLC-Zeitstempel: abc"},
      {"UPSERT", "", "Ungültiger HLC-Zeitstempel: "},
      // A bad clock text that sorts below every good one is found as well.
      {"UPSERT", "!1:0", "Ungültiger HLC-Zeitstempel: !1:0"},
  };
  const std::string before = state();
  for (const auto& c : cases) {
    Peer peer;
    auto good = peer.upsert("massnahme", "m-1", measure_payload("m-1"));
    auto bad = peer.upsert("massnahme", "m-2", measure_payload("m-2"));
    bad.op = c.op;
    if (c.hlc) bad.hlc = *c.hlc;
    auto r = merge(peer.bundle({good, bad}));
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(state(), before);
  }
}

TEST_F(SyncMerge, EntriesUnderThisInstallationsIdAreDroppedUnlessAlreadyStored) {
  // A measure this installation created, and a peer that sends a deletion
  // of it forged under this installation's own device id.
  local_measure("m-own");
  Peer forger;
  Peer as_me(device(), now_unix_millis() + 1000);
  auto forged = as_me.remove("massnahme", "m-own");
  auto forged_upsert = as_me.upsert("massnahme", "m-new", measure_payload("m-new"));
  auto honest = forger.upsert("massnahme", "m-peer", measure_payload("m-peer"));
  auto r = merged(forger.bundle({forged, forged_upsert, honest}));
  EXPECT_EQ(r.imported_ops, 1u);
  EXPECT_EQ(r.known_ops, 0u);
  EXPECT_EQ(r.applied_deletes, 0u);
  EXPECT_EQ(r.applied_upserts, 1u);
  EXPECT_EQ(r.warnings, std::vector<std::string>{"2 Einträge unter der Geräte-ID dieser Installation verworfen."});
  EXPECT_EQ(count("SELECT COUNT(*) FROM oplog WHERE op_id IN (?1, ?2)", {forged.op_id, forged_upsert.op_id}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM massnahme WHERE id = 'm-own' AND deleted_at IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM massnahme WHERE id = 'm-new'"), 0);

  // This installation's own bundle merged again: its entries are known.
  auto own = merged(bundle());
  EXPECT_EQ(own.imported_ops, 0u);
  EXPECT_GT(own.known_ops, 0u);
  EXPECT_EQ(own.warnings, std::vector<std::string>{std::string(kMasterDataWarning)});
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_device WHERE device_id = ?1", {device()}), 1);
}

TEST(HlcOnReceipt, FollowsTheGreaterSideOrTheWallClock) {
  using db::Hlc;
  struct Case {
    std::optional<Hlc> local;
    Hlc remote;
    std::int64_t now;
    Hlc expected;
  };
  const Case cases[] = {
      {std::nullopt, {500, 9}, 1000, {1000, 0}},  // nothing stored, remote in the past
      {Hlc{900, 3}, {800, 1}, 1000, {1000, 0}},
      {Hlc{900, 3}, {6000, 3}, 1000, {6000, 4}},  // remote ahead of the wall clock
      {Hlc{6000, 7}, {6000, 3}, 1000, {6000, 8}},
      {Hlc{6000, 3}, {6000, 7}, 1000, {6000, 8}},
      {Hlc{900, 3}, {1000, 2}, 1000, {1000, 3}},  // the wall clock must be strictly ahead
      {Hlc{7000, 2}, {6000, 9}, 1000, {7000, 3}},
  };
  for (const auto& c : cases) {
    auto r = db::observe_hlc(c.local, c.remote, c.now);
    ASSERT_TRUE(r);
    EXPECT_EQ(db::format_hlc(*r), db::format_hlc(c.expected)) << db::format_hlc(c.remote);
  }
  // Past the counter's end: the next millisecond, counter 0.
  EXPECT_EQ(db::format_hlc(*db::observe_hlc(std::nullopt, {5000, 99999}, 1000)), db::format_hlc({5001, 0}));
  EXPECT_EQ(db::format_hlc(*db::observe_hlc(Hlc{5000, 4294967295u}, {5000, 1}, 1000)), db::format_hlc({5001, 0}));
}

TEST_F(SyncMerge, TheClockIsAdoptedFromAPeerAheadAndOnlyNewEntriesMoveIt) {
  // Within the day ahead that a received clock may lie.
  const std::int64_t ahead = now_unix_millis() + 23LL * 3600 * 1000;
  Peer future("device-future", ahead);
  auto e = future.upsert("massnahme", "m-1", measure_payload("m-1"));  // counter 0
  merged(future.bundle({e}));
  EXPECT_EQ(value<std::string>("SELECT value FROM sync_meta WHERE key = 'last_hlc'"), db::format_hlc({ahead, 1}));
  // Local changes go on after it.
  local_measure("m-local");
  EXPECT_EQ(value<std::string>("SELECT hlc FROM oplog WHERE entity_id = 'm-local'"), db::format_hlc({ahead, 2}));
  // The same entry again is known and leaves the clock alone.
  merged(future.bundle({e}));
  EXPECT_EQ(value<std::string>("SELECT value FROM sync_meta WHERE key = 'last_hlc'"), db::format_hlc({ahead, 2}));

  // At the counter's end the clock goes on at the next millisecond.
  sync::OplogEntry last = future.upsert("massnahme", "m-2", measure_payload("m-2"));
  last.hlc = db::format_hlc({ahead + 5, 99999});
  merged(future.bundle({last}));
  EXPECT_EQ(value<std::string>("SELECT value FROM sync_meta WHERE key = 'last_hlc'"), db::format_hlc({ahead + 6, 0}));

  // A stored clock text that does not parse blocks the merge with its text.
  exec("UPDATE sync_meta SET value = '1:x' WHERE key = 'last_hlc'");
  Peer peer;
  EXPECT_EQ(merge(peer.bundle({peer.upsert("massnahme", "m-3", measure_payload("m-3"))})).error(),
            "Ungültiger HLC-Zeitstempel: 1:x");
}

TEST_F(SyncMerge, AFailureLateInTheMergeRollsBackEveryStep) {
  // The desktop's own deletion of a year row is in the local log; a bundle
  // that names the row makes the entity step fail after the device record,
  // the new entries, the clock and an id mapping were written.
  log_delete(db::OplogEntity::schlag_jahr, kDemoSchlagJahr);
  Peer peer(std::string("device-peer"), now_unix_millis() - 7200 * 1000);
  const auto year = value<std::int64_t>("SELECT jahr FROM schlag_jahr WHERE id = ?1", {kDemoSchlagJahr});
  const std::string before = state();
  auto r = merge(peer.bundle(
      {peer.upsert("schlag_jahr", "sj-remote", testing::year_payload("sj-remote", kDemoSchlag, year)),
       peer.upsert("massnahme", "m-9", measure_payload("m-9")),
       peer.upsert("schlag_jahr", kDemoSchlagJahr, testing::year_payload(kDemoSchlagJahr, kDemoSchlag, year))}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Löschen von 'schlag_jahr' wird nicht unterstützt.");
  EXPECT_EQ(state(), before);
}

}  // namespace
}  // namespace tessavon
