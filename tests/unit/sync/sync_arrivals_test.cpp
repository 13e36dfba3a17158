// What another installation sends, taken in through the sync-file import
// command of the command server: clock values far ahead, short or out of
// range; row values that do not fit their columns or the local save's
// ranges; values beyond the database's length limit. Each must leave a
// database whose later writes, merges and reads all still answer.
#include <gtest/gtest.h>

#include <functional>

#include "support/sync_import_server.h"

namespace tessavon {
namespace {

using testing::kDay;
using testing::kDemoSchlag;
using testing::kDemoSchlagJahr;
using testing::kHour;
using testing::measure_payload;
using testing::need_payload;
using testing::Peer;
using testing::sample_payload;
using testing::year_payload;

std::string ahead_warning(std::string_view device, std::string_view hlc) {
  return "Einträge von Gerät " + std::string(device) +
         " übersprungen: ihre Uhrzeit liegt mehr als 7 Tage in der Zukunft (" + std::string(hlc) +
         "). Uhr des Geräts prüfen.";
}

using testing::Importer;

class Arrivals : public ::testing::Test, public Importer {};

// Each row is one bundle from a device of its own into a fresh database,
// on one server for the table.
TEST(ArrivingClocks, AreTakenUpToADayAheadInTheirFixedWidthAndRefusedWhenTheyDoNotParse) {
  const std::int64_t now = now_unix_millis();
  enum class Outcome { stored, skipped, refused };
  struct Case {
    std::string name;
    std::string hlc;
    Outcome outcome;
    std::string stored_as;  // stored: the text in the log; refused: the error
  };
  const auto at = [](std::int64_t millis, std::uint32_t counter) { return db::format_hlc({millis, counter}); };
  const Case cases[] = {
      {"ten days behind", at(now - 10 * kDay, 4), Outcome::stored, at(now - 10 * kDay, 4)},
      {"an hour behind", at(now - kHour, 0), Outcome::stored, at(now - kHour, 0)},
      {"23 hours ahead", at(now + 23 * kHour, 7), Outcome::stored, at(now + 23 * kHour, 7)},
      {"short", "9:0", Outcome::stored, "000000000000009:00000"},
      {"signs and no padding", "+" + std::to_string(now - kHour) + ":+3", Outcome::stored, at(now - kHour, 3)},
      // Clocks set wrong by days together still merge.
      {"25 hours ahead", at(now + 25 * kHour, 0), Outcome::stored, at(now + 25 * kHour, 0)},
      {"six days ahead", at(now + 6 * kDay, 2), Outcome::stored, at(now + 6 * kDay, 2)},
      {"eight days ahead", at(now + 8 * kDay, 0), Outcome::skipped, at(now + 8 * kDay, 0)},
      {"a year ahead", at(now + 365 * kDay, 0), Outcome::skipped, at(now + 365 * kDay, 0)},
      {"the last value", "999999999999999:99998", Outcome::skipped, "999999999999999:99998"},
      {"beyond 15 digits", "9223372036854775807:0", Outcome::skipped, "9223372036854775807:00000"},
      {"negative", "-1:0", Outcome::refused, "Ungültiger HLC-Zeitstempel: -1:0"},
      {"negative, padded", "-00001700000000000:00000", Outcome::refused,
       "Ungültiger HLC-Zeitstempel: -00001700000000000:00000"},
      {"counter beyond five digits", std::to_string(now) + ":100000", Outcome::refused,
       "Ungültiger HLC-Zeitstempel: " + std::to_string(now) + ":100000"},
  };
  Importer target;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    target.b.reset_database();
    Peer peer("device-" + std::to_string(&c - cases));
    auto e = peer.upsert("massnahme", "m-1", measure_payload("m-1", kDemoSchlagJahr, "Grubbern", peer.device()));
    e.hlc = c.hlc;
    auto other = peer.upsert("massnahme", "m-2", measure_payload("m-2", kDemoSchlagJahr, "Hacken", peer.device()));
    other.hlc = at(now - 2 * kHour, 0);
    auto answer = target.import(peer.bundle({e, other}));
    if (c.outcome == Outcome::refused) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.stored_as);
      EXPECT_EQ(target.count("SELECT COUNT(*) FROM oplog WHERE device_id = ?1", {peer.device()}), 0);
      EXPECT_EQ(target.count("SELECT COUNT(*) FROM massnahme WHERE id IN ('m-1', 'm-2')"), 0);
      continue;
    }
    ASSERT_TRUE(answer) << answer.error();
    const auto report = SortedJson::parse(*answer);
    // The other entry of the bundle is taken either way.
    EXPECT_EQ(target.count("SELECT COUNT(*) FROM massnahme WHERE id = 'm-2'"), 1);
    if (c.outcome == Outcome::stored) {
      EXPECT_EQ(report["importedOps"], 2);
      EXPECT_EQ(report["warnings"], SortedJson::array());
      EXPECT_EQ(target.value<std::string>("SELECT hlc FROM oplog WHERE op_id = ?1", {e.op_id}), c.stored_as);
      EXPECT_EQ(target.value<std::string>("SELECT bezeichnung FROM massnahme WHERE id = 'm-1'"), "Grubbern");
    } else {
      EXPECT_EQ(report["importedOps"], 1);
      EXPECT_EQ(report["appliedUpserts"], 1);
      EXPECT_EQ(report["warnings"], SortedJson::array({ahead_warning(peer.device(), c.stored_as)}));
      EXPECT_EQ(target.count("SELECT COUNT(*) FROM oplog WHERE op_id = ?1", {e.op_id}), 0);
      EXPECT_EQ(target.count("SELECT COUNT(*) FROM massnahme WHERE id = 'm-1'"), 0);
    }
    // The clock never follows an entry it did not take: it is the wall
    // clock now, or a value it took ahead plus one.
    const auto clock = db::parse_hlc(target.last_hlc());
    ASSERT_TRUE(clock);
    const auto taken = db::parse_hlc(c.stored_as);
    if (c.outcome == Outcome::stored && taken && taken->millis > now + kHour) {
      EXPECT_EQ(target.last_hlc(), at(taken->millis, taken->counter + 1));
    } else {
      EXPECT_LE(clock->millis, now_unix_millis());
    }
  }
}

TEST_F(Arrivals, AShortClockNoLongerWinsOverALaterLocalEdit) {
  Peer peer;
  auto e =
      peer.upsert("schlag_jahr", kDemoSchlagJahr, year_payload(kDemoSchlagJahr, kDemoSchlag, demo_year(), "Dinkel"));
  e.hlc = "9:0";
  const auto bundle = peer.bundle({e});
  imported(bundle);
  EXPECT_EQ(value<std::string>("SELECT kultur FROM schlag_jahr WHERE id = ?1", {kDemoSchlagJahr}), "Dinkel");
  b.ok("upsert_schlag_jahr", {{"input", {{"schlagId", kDemoSchlag}, {"jahr", demo_year()}, {"kultur", "Roggen"}}}});
  // The same file again names the entity: the local edit is the newer one.
  imported(bundle);
  EXPECT_EQ(value<std::string>("SELECT kultur FROM schlag_jahr WHERE id = ?1", {kDemoSchlagJahr}), "Roggen");

  // An entry an earlier version stored with its short text is compared by
  // its value as well.
  exec(
      "INSERT INTO oplog (op_id, entity_type, entity_id, op, payload, device_id, hlc) "
      "VALUES ('op-alt', 'schlag_jahr', ?1, 'UPSERT', ?2, 'device-peer', '8:5')",
      {kDemoSchlagJahr, write_json(year_payload(kDemoSchlagJahr, kDemoSchlag, demo_year(), "Hafer"))});
  imported(bundle);
  EXPECT_EQ(value<std::string>("SELECT kultur FROM schlag_jahr WHERE id = ?1", {kDemoSchlagJahr}), "Roggen");
}

TEST_F(Arrivals, EntriesFarAheadAreNamedOncePerDeviceAndLeaveWritesAndMergesWorking) {
  const std::int64_t now = now_unix_millis();
  Peer hub("device-hub");
  Peer future("device-zukunft");
  Peer year_ahead("device-jahr");
  auto relayed = [](Peer& from, std::string id, std::string hlc) {
    auto e = from.upsert("massnahme", id, measure_payload(id, kDemoSchlagJahr, "Zukunft", from.device()));
    e.hlc = std::move(hlc);
    return e;
  };
  const std::string year_hlc = db::format_hlc({now + 365 * kDay, 3});
  // Each device speaks for itself: the warning names it once per bundle,
  // with its greatest clock.
  auto from_future = imported(future.bundle({
      relayed(future, "m-z1", "999999999999999:00001"),
      relayed(future, "m-z2", "999999999999999:99998"),
  }));
  EXPECT_EQ(from_future["warnings"], SortedJson::array({ahead_warning("device-zukunft", "999999999999999:99998")}));
  auto from_year = imported(year_ahead.bundle({
      relayed(year_ahead, "m-j1", year_hlc),
      relayed(year_ahead, "m-j2", db::format_hlc({now + 30 * kDay, 0})),
  }));
  EXPECT_EQ(from_year["warnings"], SortedJson::array({ahead_warning("device-jahr", year_hlc)}));
  auto report = imported(hub.bundle(
      {hub.upsert("massnahme", "m-hub", measure_payload("m-hub", kDemoSchlagJahr, "Hacken", "device-hub"))}));
  EXPECT_EQ(report["importedOps"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM massnahme WHERE bezeichnung = 'Zukunft'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM massnahme WHERE id = 'm-hub'"), 1);

  // Later local writes and merges go on, and the peer's later edit is the
  // newer one.
  EXPECT_TRUE(save_measure("Walzen"));
  EXPECT_LE(db::parse_hlc(last_hlc())->millis, now_unix_millis());
  auto later = hub.upsert("massnahme", "m-hub", measure_payload("m-hub", kDemoSchlagJahr, "Striegeln", "device-hub"));
  later.hlc = db::format_hlc({now_unix_millis() - 1000, 0});
  imported(hub.bundle({later}));
  EXPECT_EQ(value<std::string>("SELECT bezeichnung FROM massnahme WHERE id = 'm-hub'"), "Striegeln");
}

// A database in which an earlier version already took such a clock: its
// counter spent far ahead no longer blocks every change.
TEST_F(Arrivals, AClockAlreadyStoredFarAheadWithItsCounterSpentGivesWayToTheWallClock) {
  exec(
      "INSERT INTO sync_meta (key, value) VALUES ('last_hlc', '999999999999999:99999') "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  EXPECT_TRUE(save_measure("Walzen"));
  const auto clock = db::parse_hlc(last_hlc());
  ASSERT_TRUE(clock);
  EXPECT_LE(clock->millis, now_unix_millis());
  EXPECT_EQ(clock->counter, 0u);

  exec("UPDATE sync_meta SET value = '999999999999999:99999' WHERE key = 'last_hlc'");
  Peer peer;
  EXPECT_EQ(imported(peer.bundle({peer.upsert("massnahme", "m-1", measure_payload("m-1"))}))["appliedUpserts"], 1);
  EXPECT_LE(db::parse_hlc(last_hlc())->millis, now_unix_millis());

  // Within a day ahead the counter's end no longer stops the change: the
  // clock goes on at the next millisecond.
  const std::int64_t ahead = now_unix_millis() + kHour;
  exec("UPDATE sync_meta SET value = ?1 WHERE key = 'last_hlc'", {db::format_hlc({ahead, 99999})});
  EXPECT_TRUE(save_measure("Eggen"));
  EXPECT_EQ(last_hlc(), db::format_hlc({ahead + 1, 0}));
}

// The clock on receipt and for the next local change: past the counter's
// end the next millisecond with counter 0; a value ahead of the wall clock
// goes on, however far ahead, so that what comes after it is stamped after
// it.
TEST(HlcOnReceipt, GoesOnAtTheNextMillisecondAndNeverGoesBack) {
  using db::Hlc;
  const std::int64_t now = 1'800'000'000'000;
  struct Case {
    std::optional<Hlc> local;
    Hlc remote;
    Hlc expected;
  };
  const Case cases[] = {
      {Hlc{now + kDay + 1, 99999}, {now - 5, 0}, Hlc{now + kDay + 2, 0}},
      {Hlc{now + kDay + 1, 12}, {now - 5, 0}, Hlc{now + kDay + 1, 13}},
      {Hlc{now + kDay + 1, 99999}, {now + 10, 4}, Hlc{now + kDay + 2, 0}},
      {Hlc{now + kDay, 99999}, {now - 5, 0}, Hlc{now + kDay + 1, 0}},  // exactly a day: this side's, counter spent
      {std::nullopt, {now + 10, 99999}, Hlc{now + 11, 0}},
      {Hlc{now + 10, 99999}, {now + 10, 99998}, Hlc{now + 11, 0}},
      {Hlc{now + 10, 3}, {now + 10, 7}, Hlc{now + 10, 8}},
  };
  for (const auto& c : cases) {
    auto r = db::observe_hlc(c.local, c.remote, now);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(db::format_hlc(*r), db::format_hlc(c.expected));
  }
  const std::pair<Hlc, Hlc> next[] = {
      {Hlc{now + kDay + 1, 99999}, Hlc{now + kDay + 2, 0}},
      {Hlc{now + kDay + 1, 12}, Hlc{now + kDay + 1, 13}},
      {Hlc{now + kDay, 99999}, Hlc{now + kDay + 1, 0}},
      {Hlc{now, 99999}, Hlc{now + 1, 0}},
      {Hlc{now - 1, 99999}, Hlc{now, 0}},
  };
  for (const auto& [last, expected] : next) {
    EXPECT_EQ(db::format_hlc(*db::next_hlc(last, now)), db::format_hlc(expected));
  }
}

// One entry 23 hours ahead with its counter near the end, or such a clock
// stored here: local writes and later merges go on, the counter passing
// into the next millisecond.
TEST_F(Arrivals, ACounterAtItsEndGoesOnAtTheNextMillisecondForWritesAndMerges) {
  const std::int64_t ahead = now_unix_millis() + 23 * kHour;
  Peer peer("device-peer", ahead);
  auto e = peer.upsert("massnahme", "m-1", measure_payload("m-1"));
  e.hlc = db::format_hlc({ahead, 99990});
  imported(peer.bundle({e}));
  EXPECT_EQ(last_hlc(), db::format_hlc({ahead, 99991}));
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(save_measure("Walzen " + std::to_string(i)));
  EXPECT_EQ(last_hlc(), db::format_hlc({ahead + 1, 3}));
  Peer later("device-later", now_unix_millis() - kHour);
  EXPECT_EQ(
      imported(later.bundle({later.upsert(
          "massnahme", "m-2", measure_payload("m-2", kDemoSchlagJahr, "Hacken", "device-later"))}))["appliedUpserts"],
      1);
  EXPECT_EQ(last_hlc(), db::format_hlc({ahead + 1, 4}));
  // The measures saved here are stamped in the order they were made.
  EXPECT_EQ(count("SELECT COUNT(*) FROM oplog WHERE hlc > ?1 AND entity_type = 'massnahme'",
                  {db::format_hlc({ahead, 99990})}),
            12);
  EXPECT_EQ(failing_read(), std::nullopt);
}

// A database in which an earlier version stored a clock years ahead, with
// entries stamped that far ahead: the entries keep their stamps (a peer
// that holds them orders them the same way), and the clock goes on after
// them, so that the next local edit is the newer one and a later merge
// that names the row keeps it.
TEST_F(Arrivals, EntriesStoredFarAheadKeepTheirStampsAndTheNextEditComesAfterThem) {
  const std::int64_t years_ahead = now_unix_millis() + 3650 * kDay;
  const std::string own = device();
  const int year = demo_year();
  exec(
      "INSERT INTO sync_meta (key, value) VALUES ('last_hlc', ?1) ON CONFLICT(key) DO UPDATE SET value = "
      "excluded.value",
      {db::format_hlc({years_ahead, 7})});
  const auto log = [&](const std::string& op_id, const std::string& device, const std::string& kultur,
                       std::uint32_t counter) {
    exec(
        "INSERT INTO oplog (op_id, entity_type, entity_id, op, payload, device_id, hlc) "
        "VALUES (?1, 'schlag_jahr', ?2, 'UPSERT', ?3, ?4, ?5)",
        {op_id, kDemoSchlagJahr, write_json(year_payload(kDemoSchlagJahr, kDemoSchlag, year, kultur)), device,
         db::format_hlc({years_ahead, counter})});
  };
  log("op-alt-eigen", own, "Alt", 3);
  log("op-alt-fremd", "device-alt", "Fremd", 5);
  const std::int64_t before_edit = now_unix_millis();
  b.ok("upsert_schlag_jahr", {{"input", {{"schlagId", kDemoSchlag}, {"jahr", year}, {"kultur", "Neu"}}}});
  const auto stamp = [&](const std::string& op_id) {
    return value<std::string>("SELECT hlc FROM oplog WHERE op_id = ?1", {op_id});
  };
  const std::string edit =
      value<std::string>("SELECT hlc FROM oplog WHERE entity_id = ?1 ORDER BY hlc DESC LIMIT 1", {kDemoSchlagJahr});
  EXPECT_LT(stamp("op-alt-eigen"), stamp("op-alt-fremd"));
  EXPECT_LT(stamp("op-alt-fremd"), edit);
  EXPECT_EQ(stamp("op-alt-eigen"), db::format_hlc({years_ahead, 3}));
  EXPECT_GE(db::parse_hlc(edit)->millis, before_edit);

  Peer peer("device-peer", now_unix_millis() - kHour);
  imported(peer.bundle(
      {peer.upsert("schlag_jahr", kDemoSchlagJahr, year_payload(kDemoSchlagJahr, kDemoSchlag, year, "Gerste"))}));
  EXPECT_EQ(value<std::string>("SELECT kultur FROM schlag_jahr WHERE id = ?1", {kDemoSchlagJahr}), "Neu");
  EXPECT_EQ(count("SELECT COUNT(*) FROM oplog WHERE hlc >= ?1", {db::format_hlc({years_ahead, 0})}), 3);
}

// Each value goes into an entity the peer created first with a good row,
// in the same bundle: the bad one is newer, so it is the one refused, and
// the good row is what stays.
TEST_F(Arrivals, AValueThatDoesNotFitItsColumnOrTheLocalRangeSkipsItsRowAndEveryReadStillAnswers) {
  struct Case {
    std::string type;
    std::string member;
    SortedJson value;
  };
  const Case cases[] = {
      {"massnahme", "stickstoff_gesamt_kg_ha", "NaN"},                             // text in a REAL column
      {"massnahme", "menge_pro_ha", SortedJson::array({1})},                       // array in a REAL column
      {"massnahme", "wartezeit_tage", 18446744073709551615ull},                    // beyond 64 bits signed
      {"massnahme", "wartezeit_tage", SortedJson::parse("18446744073709551616")},  // 2^64: a real
      {"massnahme", "wartezeit_tage", 14.5},                                       // a fraction in an INTEGER column
      {"massnahme", "wartezeit_tage", 3000000000LL},                               // beyond the 32 bits of a local save
      {"massnahme", "notizen", 5},                                                 // a number in a TEXT column
      {"massnahme", "created_at", true},                                           // a boolean in a TEXT column
      {"duengebedarf", "nmin_kg_ha", "12"},
      {"bodenprobe", "labor", 7},
      {"schlag_jahr", "ertrag_dt_ha", "viel"},
      {"schlag_jahr", "kultur", 12},
      {"schlag_jahr", "jahr", 3000000000LL},
  };
  const int year = demo_year();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + "." + c.member + " = " + c.value.dump());
    Peer peer("device-p" + std::to_string(++n));
    const std::string id = c.type + "-" + std::to_string(n);
    // The year rows of new fields years ahead; the others on the demo year.
    SortedJson good = c.type == "massnahme"      ? measure_payload(id, kDemoSchlagJahr, "gut", peer.device())
                      : c.type == "duengebedarf" ? need_payload(id, "sj-need-" + std::to_string(n))
                      : c.type == "bodenprobe"   ? sample_payload(id, kDemoSchlag)
                                                 : year_payload(id, kDemoSchlag, year + 10 + n, "Gerste");
    std::vector<sync::OplogEntry> entries;
    if (c.type == "duengebedarf") {
      const std::string year_row = "sj-need-" + std::to_string(n);
      entries.push_back(peer.upsert("schlag_jahr", year_row, year_payload(year_row, kDemoSchlag, year + 40 + n)));
    }
    entries.push_back(peer.upsert(c.type, id, good));
    SortedJson bad = good;
    bad[c.member] = c.value;
    entries.push_back(peer.upsert(c.type, id, bad));
    auto report = imported(peer.bundle(entries));
    EXPECT_EQ(report["warnings"], SortedJson::array({"Ungültige Payload für " + c.type + "/" + id + " übersprungen."}));
    // The good row is written, with nothing of the bad one.
    const auto row = b.with_db([&](db::Connection& conn) {
      return conn.query_row("SELECT * FROM " + c.type + " WHERE id = ?1", {id},
                            [](const db::Row& r) -> Result<SortedJson> { return db::row_to_json(r); });
    });
    ASSERT_TRUE(row) << row.error();
    EXPECT_EQ((*row)[c.member], good.value(c.member, SortedJson()));
  }
  EXPECT_EQ(failing_read(), std::nullopt);
}

TEST_F(Arrivals, AWaitingTimeALocalSaveRefusesIsRefusedAsItArrives) {
  auto local = save_measure("Spritzen", 3000000000LL);
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error(),
            "invalid args `input` for command `save_massnahme`: invalid value: integer `3000000000`, expected i32");
  ASSERT_TRUE(save_measure("Spritzen", 2147483647LL));

  SortedJson p = testing::psm_payload("psm-1");
  Peer peer;
  int n = 0;
  for (const auto& [wartezeit, written] : {std::pair{SortedJson(3000000000LL), false},
                                           {SortedJson(-2147483649LL), false},
                                           {SortedJson(2147483647), true}}) {
    const std::string id = "psm-" + std::to_string(++n);
    p["id"] = id;
    p["wartezeit_tage"] = wartezeit;
    auto report = imported(peer.bundle({peer.upsert("massnahme", id, p)}));
    EXPECT_EQ(report["appliedUpserts"], written ? 1 : 0) << wartezeit;
    EXPECT_EQ(count("SELECT COUNT(*) FROM massnahme WHERE id = ?1", {id}), written ? 1 : 0);
    if (!written) {
      EXPECT_EQ(report["warnings"], SortedJson::array({"Ungültige Payload für massnahme/" + id + " übersprungen."}));
    }
  }
  EXPECT_EQ(failing_read(), std::nullopt);
}

// The engine refuses a value beyond its length limit (about a gigabyte);
// the server is started again with a lower limit so that a small file
// reaches the same refusal.
TEST_F(Arrivals, AValueBeyondTheDatabasesLengthLimitIsRefusedInGerman) {
  b.restart({"--database-length-limit", "100000"});
  const auto ops_before = count("SELECT COUNT(*) FROM oplog");
  struct Case {
    std::string name;
    std::function<void(sync::OplogEntry&)> enlarge;
  };
  const std::string huge(200000, 'x');
  const Case cases[] = {
      {"payload",
       [&](sync::OplogEntry& e) {
         auto p = SortedJson::parse(*e.payload);
         p["notizen"] = huge;
         e.payload = write_json(p);
       }},
      {"op id", [&](sync::OplogEntry& e) { e.op_id = huge; }},
      {"entity id", [&](sync::OplogEntry& e) { e.entity_id = huge; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    auto e = peer.upsert("massnahme", "m-big", measure_payload("m-big"));
    c.enlarge(e);
    auto answer = import(peer.bundle({peer.upsert("massnahme", "m-1", measure_payload("m-1")), e}));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Ein Wert ist zu groß für die Datenbank.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM oplog"), ops_before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM massnahme WHERE id = 'm-1'"), 0);
  }
}

}  // namespace
}  // namespace tessavon
