// Settling the entities a bundle names: the last-writer order, the two
// ownership rules, the field checks, identity mapping of natural keys and
// parents, and the write by the table's live columns.
#include <gtest/gtest.h>

#include "database/master_changes.h"
#include "support/sync_test_support.h"
#include "sync/sync_identity.h"
#include "sync/sync_rows.h"

namespace tessavon {
namespace {

using testing::kDemoSchlag;
using testing::kDemoSchlagJahr;
using testing::kOtherSchlag;
using testing::measure_payload;
using testing::need_payload;
using testing::Peer;
using testing::sample_payload;
using testing::year_payload;

class SyncApply : public ::testing::Test, public testing::SyncBackend {
 protected:
  std::string measure(std::string_view id) {
    return value<std::string>("SELECT bezeichnung || '|' || ifnull(deleted_at, 'live') FROM massnahme WHERE id = ?1",
                              {id});
  }
  int demo_year() {
    return static_cast<int>(value<std::int64_t>("SELECT jahr FROM schlag_jahr WHERE id = ?1", {kDemoSchlagJahr}));
  }
};

TEST_F(SyncApply, OnlyTheDesktopDeletesAndANewerRefusedDeletionBringsTheOlderStateBack) {
  local_measure("m-1", "Hacken");
  Peer later(std::string("device-peer"), now_unix_millis() + 5000);
  auto r = merged(later.bundle({later.remove("massnahme", "m-1")}));
  EXPECT_EQ(r.applied_deletes, 0u);
  EXPECT_EQ(r.applied_upserts, 1u);  // the local upsert, written again
  EXPECT_EQ(r.warnings, std::vector<std::string>{"Löschen von massnahme/m-1 durch Gerät 'device-peer' verworfen — "
                                                 "Löschen ist der Desktop-Anwendung vorbehalten."});
  EXPECT_EQ(measure("m-1"), "Hacken|live");

  // The desktop's deletion of a phone's measure applies; a newer upsert
  // from the phone is written, but the row stays deleted: only the
  // desktop's own entries bring it back.
  Peer phone(std::string("device-phone"), now_unix_millis() + 60000);
  auto p = measure_payload("m-2", kDemoSchlagJahr, "Grubbern", "device-phone");
  merged(phone.bundle({phone.upsert("massnahme", "m-2", p)}));
  exec("UPDATE massnahme SET deleted_at = datetime('now') WHERE id = 'm-2'");
  log_delete(db::OplogEntity::massnahme, "m-2");
  EXPECT_EQ(merged(phone.bundle({})).applied_deletes, 0u);
  EXPECT_NE(measure("m-2"), "Grubbern|live");
  Peer phone_later(std::string("device-phone"), now_unix_millis() + 120000);
  p["bezeichnung"] = "Walzen";
  auto revived = merged(phone_later.bundle({phone_later.upsert("massnahme", "m-2", p)}));
  EXPECT_EQ(revived.applied_upserts, 1u);
  EXPECT_TRUE(measure("m-2").starts_with("Walzen|"));
  EXPECT_NE(measure("m-2"), "Walzen|live");

  // On a phone, the desktop is the bundle's sender: its deletion applies.
  Peer desktop(std::string("device-desktop"), now_unix_millis() + 180000);
  auto on_phone =
      merged(desktop.bundle({desktop.remove("massnahme", "m-1")}), sync::MergeOptions{std::string("device-desktop")});
  EXPECT_EQ(on_phone.applied_deletes, 1u);
  EXPECT_NE(measure("m-1"), "Hacken|live");
  // A deletion of a row that is missing or already deleted still counts.
  EXPECT_EQ(merged(desktop.bundle({desktop.remove("massnahme", "m-1"), desktop.remove("massnahme", "m-missing")}),
                   sync::MergeOptions{std::string("device-desktop")})
                .applied_deletes,
            2u);
}

TEST_F(SyncApply, TiesOnTheClockGoToTheGreaterDeviceThenTheGreaterOpId) {
  const std::string hlc = db::format_hlc({now_unix_millis() - 1000, 0});
  Peer a("device-a"), z("device-z");
  // Each device speaks for itself, in either order of arrival.
  const auto jahr = value<std::int64_t>("SELECT jahr FROM schlag_jahr WHERE id = ?1", {kDemoSchlagJahr});
  auto from_a = a.upsert("schlag_jahr", kDemoSchlagJahr, year_payload(kDemoSchlagJahr, kDemoSchlag, jahr, "von a"));
  auto from_z = z.upsert("schlag_jahr", kDemoSchlagJahr, year_payload(kDemoSchlagJahr, kDemoSchlag, jahr, "von z"));
  from_a.hlc = from_z.hlc = hlc;
  merged(z.bundle({from_z}));
  merged(a.bundle({from_a}));
  EXPECT_EQ(value<std::string>("SELECT kultur FROM schlag_jahr WHERE id = ?1", {kDemoSchlagJahr}), "von z");

  auto first = a.upsert("massnahme", "m-2", measure_payload("m-2", kDemoSchlagJahr, "op-a", "device-a"));
  auto second = a.upsert("massnahme", "m-2", measure_payload("m-2", kDemoSchlagJahr, "op-b", "device-a"));
  first.hlc = second.hlc = hlc;
  first.op_id = "op-a";
  second.op_id = "op-b";
  merged(a.bundle({second, first}));
  EXPECT_EQ(measure("m-2"), "op-b|live");
}

TEST_F(SyncApply, AnotherDeviceChangesOnlyTheMeasuresItCreated) {
  local_measure("m-desktop", "vom Desktop");
  Peer phone("device-phone", now_unix_millis() + 5000);
  // Its own new measure: accepted, and its later edit too.
  auto created = measure_payload("m-phone", kDemoSchlagJahr, "vom Handy", "device-phone");
  merged(phone.bundle({phone.upsert("massnahme", "m-phone", created)}));
  created["bezeichnung"] = "vom Handy, geändert";
  auto edit = merged(phone.bundle({phone.upsert("massnahme", "m-phone", created)}));
  EXPECT_EQ(edit.applied_upserts, 1u);
  EXPECT_EQ(measure("m-phone"), "vom Handy, geändert|live");

  // The desktop's measure and a demo measure (no creator): refused, the
  // desktop's own upsert decides, and with none left nothing changes.
  auto demo_id = value<std::string>("SELECT id FROM massnahme WHERE created_device_id IS NULL ORDER BY id LIMIT 1");
  const auto demo_before = measure(demo_id);
  auto r =
      merged(phone.bundle({phone.upsert("massnahme", "m-desktop", measure_payload("m-desktop", kDemoSchlagJahr, "x")),
                           phone.upsert("massnahme", demo_id, measure_payload(demo_id, kDemoSchlagJahr, "y"))}));
  EXPECT_EQ(r.applied_upserts, 1u);
  EXPECT_EQ(r.warnings,
            (std::vector<std::string>{
                "Änderung an Maßnahme m-desktop durch Gerät 'device-phone' verworfen — Mobilgeräte dürfen nur eigene "
                "Einträge bearbeiten.",
                "Änderung an Maßnahme " + demo_id +
                    " durch Gerät 'device-phone' verworfen — Mobilgeräte dürfen nur eigene Einträge bearbeiten."}));
  EXPECT_EQ(measure("m-desktop"), "vom Desktop|live");
  EXPECT_EQ(measure(demo_id), demo_before);
}

TEST_F(SyncApply, RefusedCandidatesAreWarningsInOrderAndTheRowIsWrittenUnderItsLocalId) {
  Peer peer;
  auto oldest = peer.upsert("massnahme", "m-1", measure_payload("other-id", kDemoSchlagJahr, "gültig"));
  auto bad_check = measure_payload("m-1");
  bad_check["datum"] = "2026-13-01";
  auto checked = peer.upsert("massnahme", "m-1", bad_check);
  auto no_object = peer.entry("massnahme", "m-1", "UPSERT", std::string("[1,2]"));
  auto no_json = peer.entry("massnahme", "m-1", "UPSERT", std::string("{\"id\":"));
  auto no_payload = peer.entry("massnahme", "m-1", "UPSERT", std::nullopt);
  auto r = merged(peer.bundle({oldest, checked, no_object, no_json, no_payload}));
  EXPECT_EQ(r.applied_upserts, 1u);
  // The two payloads that are no JSON object are not stored at all: named
  // as they arrive; the others as the entity step refuses them.
  EXPECT_EQ(r.warnings, (std::vector<std::string>{
                            "Ungültige Payload für massnahme/m-1 übersprungen.",
                            "Ungültige Payload für massnahme/m-1 übersprungen.",
                            "UPSERT ohne Payload für massnahme/m-1 übersprungen.",
                            "Ungültige Daten für massnahme/m-1 übersprungen: Datum ungültig",
                        }));
  EXPECT_EQ(measure("m-1"), "gültig|live");
  EXPECT_EQ(count("SELECT COUNT(*) FROM massnahme WHERE id = 'other-id'"), 0);
}

TEST_F(SyncApply, FieldChecksOfIncomingRows) {
  struct Case {
    std::string type;
    std::string member;
    SortedJson value;
    std::string message;
  };
  const Case cases[] = {
      {"duengebedarf", "kultur", " \u3000", "Kultur fehlt"},
      {"duengebedarf", "stickstoff_bedarf_kg_ha", nullptr, "N-Bedarf fehlt"},
      {"duengebedarf", "stickstoff_bedarf_kg_ha", -1, "N-Bedarf muss ≥ 0 sein"},
      {"duengebedarf", "ermittelt_am", "1.2.2026", "Ermittlungsdatum ungültig"},
      {"bodenprobe", "wert", nullptr, "Wert fehlt"},
      {"bodenprobe", "wert", -0.5, "Wert muss ≥ 0 sein"},
      {"bodenprobe", "p_klasse", "", "P-Felder nur bei Phosphat-Proben erlaubt"},
      {"bodenprobe", "probe_datum", "2026-02-30", "Probenahmedatum ungültig"},
      {"massnahme", "datum", "", "Datum ungültig"},
      {"massnahme", "bezeichnung", "  ", "Bezeichnung fehlt"},
      {"massnahme", "art", "bodenbearbeitung", "Maßnahme-Art ungültig"},
      {"massnahme", "art", "DUENGUNG", "Düngerart fehlt"},
      {"massnahme", "duenger_art", "organisch", "Düngerart ungültig"},
      {"massnahme", "duenger_art", "Gülle", "Düngerart ungültig"},
      {"massnahme", "bbch_stadium", "12 - 14", "BBCH-Stadium: Zahl oder Bereich (z. B. 12 oder 12-14)"},
  };
  int n = 0;
  for (const auto& c : cases) {
    Peer peer;
    const std::string id = "row-" + std::to_string(++n);
    SortedJson p = c.type == "duengebedarf" ? need_payload(id, "sj-new")
                   : c.type == "bodenprobe" ? sample_payload(id, kDemoSchlag)
                                            : measure_payload(id);
    p[c.member] = c.value;
    auto r = merged(peer.bundle({peer.upsert(c.type, id, p)}));
    EXPECT_EQ(r.applied_upserts, 0u) << c.message;
    EXPECT_EQ(r.warnings,
              std::vector<std::string>{"Ungültige Daten für " + c.type + "/" + id + " übersprungen: " + c.message});
  }
}

TEST_F(SyncApply, APlantProtectionMeasureNeedsItsWaitingPeriodAsAWholeNumber) {
  SortedJson p = testing::psm_payload("psm-1");
  struct Case {
    SortedJson wartezeit;
    std::string warning;  // empty: written
  };
  // What the local save's decoder could not take at all (a fraction, a
  // text, beyond 32 bits) makes the payload unusable; none is a missing one.
  const Case cases[] = {{35.0, "Ungültige Payload für massnahme/{} übersprungen."},
                        {"35", "Ungültige Payload für massnahme/{} übersprungen."},
                        {nullptr, "Ungültige Daten für massnahme/{} übersprungen: Wartezeit fehlt"},
                        {35, ""},
                        {4294967296LL, "Ungültige Payload für massnahme/{} übersprungen."}};
  int n = 0;
  for (const auto& c : cases) {
    Peer peer;
    const std::string id = "psm-" + std::to_string(++n);
    p["id"] = id;
    p["wartezeit_tage"] = c.wartezeit;
    auto r = merged(peer.bundle({peer.upsert("massnahme", id, p)}));
    EXPECT_EQ(r.applied_upserts, c.warning.empty() ? 1u : 0u) << c.wartezeit;
    if (!c.warning.empty()) {
      std::string warning = c.warning;
      warning.replace(warning.find("{}"), 2, id);
      EXPECT_EQ(r.warnings, std::vector<std::string>{warning});
    }
  }
}

TEST_F(SyncApply, YearRowsMeetOnTheirNaturalKeyAndFertiliserNeedFollows) {
  // The peer created its own year row (and fertiliser need) for the demo
  // field and year, which this installation already holds.
  const int jahr = demo_year();
  const auto local_need =
      value<std::string>("SELECT id FROM duengebedarf WHERE schlag_jahr_id = ?1", {kDemoSchlagJahr});
  Peer peer;
  const auto bundle = peer.bundle({
      peer.upsert("schlag_jahr", "sj-remote", year_payload("sj-remote", kDemoSchlag, jahr, "Dinkel")),
      peer.upsert("duengebedarf", "db-remote", need_payload("db-remote", "sj-remote", 120.0)),
      peer.upsert("massnahme", "m-remote", measure_payload("m-remote", "sj-remote")),
  });
  auto r = merged(bundle);
  EXPECT_EQ(r.remapped_ids, 2u);
  EXPECT_EQ(r.applied_upserts, 3u);
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
  // Everything landed on the local rows, under the local ids.
  EXPECT_EQ(value<std::string>("SELECT kultur FROM schlag_jahr WHERE id = ?1", {kDemoSchlagJahr}), "Dinkel");
  EXPECT_EQ(count("SELECT COUNT(*) FROM schlag_jahr WHERE id = 'sj-remote'"), 0);
  EXPECT_EQ(value<double>("SELECT stickstoff_bedarf_kg_ha FROM duengebedarf WHERE id = ?1", {local_need}), 120.0);
  EXPECT_EQ(value<std::string>("SELECT schlag_jahr_id FROM massnahme WHERE id = 'm-remote'"), kDemoSchlagJahr);
  EXPECT_EQ(value<std::string>("SELECT local_id FROM sync_id_map WHERE remote_id = 'db-remote'"), local_need);

  // Merged again, the mappings are in place: nothing is counted.
  EXPECT_EQ(merged(bundle).remapped_ids, 0u);

  // The year row's operations and the local ones compete for the one row:
  // a newer local change wins over the remote one.
  exec("UPDATE schlag_jahr SET kultur = 'Roggen' WHERE id = ?1", {kDemoSchlagJahr});
  log_upsert(db::OplogEntity::schlag_jahr, kDemoSchlagJahr);
  merged(bundle);
  EXPECT_EQ(value<std::string>("SELECT kultur FROM schlag_jahr WHERE id = ?1", {kDemoSchlagJahr}), "Roggen");
}

TEST_F(SyncApply, MissingParentsSkipTheEntityAndYearRowsNeedAWholeYear) {
  Peer peer;
  auto r = merged(peer.bundle({
      peer.upsert("bodenprobe", "bp-1", sample_payload("bp-1", "schlag-fremd")),
      peer.upsert("bodenprobe", "bp-2", sample_payload("bp-2", kOtherSchlag)),
      peer.upsert("massnahme", "m-1", measure_payload("m-1", "sj-fremd")),
      peer.upsert("schlag_jahr", "sj-1", year_payload("sj-1", "schlag-fremd", 2024)),
  }));
  EXPECT_EQ(r.applied_upserts, 1u);
  EXPECT_EQ(r.warnings, (std::vector<std::string>{
                            "Schlag schlag-fremd existiert lokal nicht — schlag_jahr übersprungen.",
                            "Schlag schlag-fremd existiert lokal nicht — bodenprobe übersprungen.",
                            "schlag_jahr sj-fremd existiert lokal nicht — massnahme übersprungen.",
                        }));
  EXPECT_EQ(count("SELECT COUNT(*) FROM bodenprobe WHERE id = 'bp-2'"), 1);

  // A year row without a whole year, or a row without its parent, is no row
  // of the local save: skipped, and the rest of the bundle is taken.
  int n = 0;
  for (const SortedJson& jahr : {SortedJson(2024.5), SortedJson(2024.0), SortedJson("2024"), SortedJson(nullptr)}) {
    Peer other;
    const std::string year_row = "sj-2-" + std::to_string(++n);
    const std::string measure_id = "m-2-" + std::to_string(n);
    auto p = year_payload(year_row, kOtherSchlag, 2024);
    p["jahr"] = jahr;
    auto skipped = merged(other.bundle({other.upsert("massnahme", measure_id, measure_payload(measure_id)),
                                        other.upsert("schlag_jahr", year_row, p)}));
    EXPECT_EQ(skipped.warnings,
              std::vector<std::string>{"Ungültige Payload für schlag_jahr/" + year_row + " übersprungen."})
        << jahr;
    EXPECT_EQ(count("SELECT COUNT(*) FROM schlag_jahr WHERE id = ?1", {year_row}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM massnahme WHERE id = ?1", {measure_id}), 1);
  }
  Peer third;
  auto no_parent = measure_payload("m-3");
  no_parent.erase("schlag_jahr_id");
  EXPECT_EQ(merged(third.bundle({third.upsert("massnahme", "m-3", no_parent)})).warnings,
            std::vector<std::string>{"Ungültige Payload für massnahme/m-3 übersprungen."});
  EXPECT_EQ(count("SELECT COUNT(*) FROM massnahme WHERE id = 'm-3'"), 0);
}

// A row image that lacks what its row needs is refused as its entity's
// payload and leaves the entity as it was; the merge goes on. Never an SQL
// error.
TEST_F(SyncApply, AnIncompletePayloadSkipsItsRowAndTheMergeGoesOn) {
  Peer peer;
  auto p = measure_payload("m-1");
  p["created_at"] = nullptr;
  auto r = merged(
      peer.bundle({peer.upsert("massnahme", "m-0", measure_payload("m-0")), peer.upsert("massnahme", "m-1", p)}));
  EXPECT_EQ(r.warnings, std::vector<std::string>{"Ungültige Payload für massnahme/m-1 übersprungen."});
  EXPECT_EQ(count("SELECT COUNT(*) FROM massnahme WHERE id = 'm-0'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM massnahme WHERE id = 'm-1'"), 0);

  // A payload of an id alone names no parent: no row of the local save,
  // whatever its type.
  struct Case {
    std::string type, id, warning;
  };
  const Case cases[] = {
      {"schlag_jahr", "sj-9", "Ungültige Payload für schlag_jahr/sj-9 übersprungen."},
      {"massnahme", "m-9", "Ungültige Payload für massnahme/m-9 übersprungen."},
      {"bodenprobe", "bp-9", "Ungültige Payload für bodenprobe/bp-9 übersprungen."},
      {"duengebedarf", "db-9", "Ungültige Payload für duengebedarf/db-9 übersprungen."},
  };
  for (const auto& c : cases) {
    Peer other;
    auto skipped = merged(other.bundle({other.upsert(c.type, c.id, SortedJson{{"id", c.id}})}));
    EXPECT_EQ(skipped.applied_upserts, 0u) << c.type;
    EXPECT_EQ(skipped.warnings, std::vector<std::string>{c.warning});
  }
}

TEST_F(SyncApply, UpsertTakesOnlyTheLiveColumnsUnderTheirLocalNames) {
  struct Case {
    SortedJson payload;
    std::string error;  // empty: written
  };
  const SortedJson full = need_payload("db-1", kDemoSchlagJahr);
  exec("DELETE FROM duengebedarf");
  const Case cases[] = {
      {SortedJson{{"kultur", "x"}}, "Payload für duengebedarf ohne id."},
      {SortedJson{{"id", "db-1"}}, "Payload für duengebedarf/db-1 unvollständig: Spalte 'ermittelt_am' fehlt."},
      {[&] {
         auto p = full;
         p.erase("kultur");
         p["Kultur"] = "Raps";  // another case is another name
         return p;
       }(),
       "Payload für duengebedarf/db-1 unvollständig: Spalte 'kultur' fehlt."},
      {[&] {
         auto p = full;
         p["spalte_der_zukunft"] = 1;
         p["methode_quelle"] = SortedJson::array({1, "a"});
         p["nmin_kg_ha"] = true;
         p["zielertrag_dt_ha"] = 18446744073709551615ull;
         return p;
       }(),
       ""},
  };
  sync::LiveColumns columns;
  for (const auto& c : cases) {
    auto r = b.with_db([&](db::Connection& conn) {
      return sync::upsert_by_live_columns(conn, db::OplogEntity::duengebedarf, c.payload, columns);
    });
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
  EXPECT_EQ(value<std::string>("SELECT methode_quelle FROM duengebedarf WHERE id = 'db-1'"), "[1,\"a\"]");
  EXPECT_EQ(value<double>("SELECT nmin_kg_ha FROM duengebedarf WHERE id = 'db-1'"), 1.0);
  EXPECT_EQ(value<std::string>("SELECT typeof(zielertrag_dt_ha) FROM duengebedarf WHERE id = 'db-1'"), "real");
  // An update keeps the columns the payload does not name.
  auto partial = full;
  partial["kultur"] = "Raps";
  partial.erase("methode_quelle");
  ASSERT_TRUE(b.with_db([&](db::Connection& conn) {
    return sync::upsert_by_live_columns(conn, db::OplogEntity::duengebedarf, partial, columns);
  }));
  EXPECT_EQ(value<std::string>("SELECT kultur || methode_quelle FROM duengebedarf WHERE id = 'db-1'"), "Raps[1,\"a\"]");
}

TEST_F(SyncApply, AWriteOntoTheStoredRowIsMadeExactlyWhereAValueDiffers) {
  exec("DELETE FROM duengebedarf");
  sync::LiveColumns columns;
  // The payload written onto db-1 as it stands now; the rows written.
  const auto write = [&](const SortedJson& payload) {
    return b.with_db([&](db::Connection& conn) -> Result<int> {
      auto stored = conn.query_row("SELECT * FROM duengebedarf WHERE id = 'db-1'", {},
                                   [](const db::Row& row) -> Result<sync::StoredRow> {
                                     sync::StoredRow values;
                                     for (int i = 0; i < row.column_count(); ++i) values.push_back(row.value(i));
                                     return values;
                                   });
      if (!stored) return fail(std::move(stored.error()));
      // The master data's change counter, moved by a trigger, is no row of the write.
      const auto counted = [&] { return *db::master_change_count(conn); };
      const int before = sqlite3_total_changes(conn.handle());
      const std::int64_t counter = counted();
      auto s = sync::upsert_onto_stored_row(conn, db::OplogEntity::duengebedarf, payload, columns, *stored);
      if (!s) return fail(std::move(s.error()));
      return sqlite3_total_changes(conn.handle()) - before - static_cast<int>(counted() - counter);
    });
  };
  SortedJson payload = need_payload("db-1", kDemoSchlagJahr);
  ASSERT_TRUE(b.with_db([&](db::Connection& conn) {
    return sync::upsert_by_live_columns(conn, db::OplogEntity::duengebedarf, payload, columns);
  }));
  struct Case {
    const char* what;
    std::function<void(SortedJson&)> change;
    int rows_written;
  };
  const Case cases[] = {
      {"the same values", [](SortedJson&) {}, 0},
      {"a text changed", [](SortedJson& p) { p["kultur"] = "Raps"; }, 1},
      {"a value the row holds as null", [](SortedJson& p) { p["nmin_kg_ha"] = 12.5; }, 1},
      // The same value of another kind: the engine compares it as the
      // column holds it, and finds nothing to change.
      {"a whole number where a real is held", [](SortedJson& p) { p["stickstoff_bedarf_kg_ha"] = 150; }, 0},
      {"the same values again", [](SortedJson&) {}, 0},
  };
  for (const auto& c : cases) {
    c.change(payload);
    auto written = write(payload);
    ASSERT_TRUE(written) << c.what << ": " << written.error();
    EXPECT_EQ(*written, c.rows_written) << c.what;
  }
  EXPECT_EQ(value<std::string>("SELECT kultur || '|' || nmin_kg_ha FROM duengebedarf WHERE id = 'db-1'"), "Raps|12.5");
}

// A merge reads the log entries of many entities by one walk in id order,
// of a few by one look-up each: both settle every entity alike. The same
// bundle goes to two installations that differ only in a long run of
// unrelated measures, which makes the second look its entries up.
TEST(SyncApplyReads, EntitiesSettleAlikeWhetherTheirEntriesAreWalkedOrLookedUp) {
  testing::SyncBackend walked;
  testing::SyncBackend looked_up;
  for (auto* side : {&walked, &looked_up}) {
    for (const char* id : {"m-0", "m-b", "m-z"}) side->local_measure(id, "Hacken");
  }
  for (int i = 0; i < 40; ++i) looked_up.local_measure("m-bulk-" + std::to_string(i), "Walzen");
  const auto jahr =
      walked.value<std::int64_t>("SELECT jahr FROM schlag_jahr WHERE id = ?1", {testing::kDemoSchlagJahr});

  Peer peer;
  auto changed = measure_payload("m-a", kDemoSchlagJahr, "Striegeln");
  const auto bundle = peer.bundle({
      peer.upsert("schlag_jahr", "sj-remote", year_payload("sj-remote", kDemoSchlag, jahr, "Dinkel")),
      peer.upsert("massnahme", "m-a", measure_payload("m-a")),
      peer.upsert("massnahme", "m-c", measure_payload("m-c", kDemoSchlagJahr, "Eggen")),
      peer.upsert("massnahme", "m-b", measure_payload("m-b", kDemoSchlagJahr, "Fremd")),
      peer.upsert("massnahme", "m-a", changed),
      peer.remove("massnahme", "m-c"),
      peer.upsert("massnahme", "m-d", measure_payload("m-d", "sj-remote")),
  });
  struct Outcome {
    std::vector<std::string> report;
    std::vector<std::string> rows;  // m-0, m-a, m-b, m-c, m-d, m-z, then the year row's crop
  };
  const auto outcome = [&](testing::SyncBackend& side) {
    Outcome o;
    const std::string own = side.device();
    const auto r = side.merged(bundle);
    o.report = {std::to_string(r.applied_upserts), std::to_string(r.applied_deletes), std::to_string(r.remapped_ids)};
    o.report.insert(o.report.end(), r.warnings.begin(), r.warnings.end());
    for (const char* id : {"m-0", "m-a", "m-b", "m-c", "m-d", "m-z"}) {
      o.rows.push_back(side.value<std::string>(
          "SELECT ifnull((SELECT bezeichnung || '|' || schlag_jahr_id || '|' || (deleted_at IS NULL) || '|' || "
          "CASE created_device_id WHEN ?2 THEN 'eigen' ELSE ifnull(created_device_id, '-') END "
          "FROM massnahme WHERE id = ?1), 'fehlt')",
          {id, own}));
    }
    o.rows.push_back(
        side.value<std::string>("SELECT kultur FROM schlag_jahr WHERE id = ?1", {testing::kDemoSchlagJahr}));
    return o;
  };
  const Outcome expected = outcome(walked);
  const Outcome other = outcome(looked_up);
  EXPECT_EQ(other.report, expected.report);
  EXPECT_EQ(other.rows, expected.rows);
  // The outcome itself: the newer image of m-a, m-b kept (not the peer's),
  // m-c as its upsert left it (only the desktop deletes), m-d on the local
  // year row its remote one was mapped to.
  const std::string year(kDemoSchlagJahr);
  EXPECT_EQ(expected.rows,
            (std::vector<std::string>{"Hacken|" + year + "|1|eigen", "Striegeln|" + year + "|1|device-peer",
                                      "Hacken|" + year + "|1|eigen", "Eggen|" + year + "|1|device-peer",
                                      "Grubbern|" + year + "|1|device-peer", "Hacken|" + year + "|1|eigen", "Dinkel"}));
}

TEST(SyncRows, TableNamesAreCheckedBeforeAnyStatement) {
  for (std::string_view bad : {"schlag jahr", "schlag-jahr", "x'", "m\xC3\xA4", "", "a;DROP TABLE oplog"}) {
    EXPECT_FALSE(sync::is_valid_table_name(bad)) << bad;
  }
  EXPECT_TRUE(sync::is_valid_table_name("schlag_jahr2"));
  auto conn = db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
  ASSERT_TRUE(conn);
  EXPECT_EQ(sync::query_table_as_json(*conn, "schlag-jahr").error(), "Ungültiger Tabellenname 'schlag-jahr'.");
  EXPECT_EQ(sync::row_exists_locally(*conn, "a b", "x").error(), "Ungültiger Tabellenname 'a b'.");
}

}  // namespace
}  // namespace tessavon
