// The operation log: device id, the hybrid logical clock and row payloads.
#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "core/clock.h"
#include "database/oplog.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

using db::Hlc;
using db::OplogEntity;

// Gives a test its own in-memory database with an empty log, an empty sync_meta and one row, 'm1'.
// That row mixes integer, real, text, NULL and blob columns, and the quoted capital in "Z_gross"
// makes key sorting visible in the payload. The checks use EXPECT because gtest's ASSERT macros
// return without a value and so need a void function.
db::Connection oplog_tables() {
  auto c = db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
  EXPECT_TRUE(c);
  EXPECT_TRUE(c->execute_batch(R"(
    CREATE TABLE sync_meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
    CREATE TABLE oplog (op_id TEXT PRIMARY KEY NOT NULL, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL,
      op TEXT NOT NULL CHECK (op IN ('UPSERT', 'DELETE')), payload TEXT, device_id TEXT NOT NULL, hlc TEXT NOT NULL,
      created_at TEXT NOT NULL DEFAULT (datetime('now')));
    CREATE TABLE massnahme (id TEXT PRIMARY KEY NOT NULL, zahl INTEGER, menge REAL, leer TEXT, text TEXT,
      blob_col BLOB, "Z_gross" INTEGER);
    INSERT INTO massnahme VALUES ('m1', 3, 1.5, NULL, 'Rindergülle', x'00ff', 1);
  )"));
  return std::move(*c);
}

// The first star unwraps the call's result, the second the stored value, so the key must already
// be in sync_meta.
std::string meta(db::Connection& c, const char* key) { return **db::get_sync_meta(c, key); }

// The rule under test takes the later of the wall clock and the last stored time. If the wall
// clock is later the counter restarts at 0, otherwise the stored time stays and the counter goes
// up by one, so a new value is above the last one even when the wall clock jumps back.
TEST(Hlc, NextValueFollowsTheWallClockOrCountsOn) {
  struct Case {
    // Empty stands for a device that has not stored a clock yet.
    std::optional<Hlc> last;
    std::int64_t now;
    Hlc expected;
  };
  const Case cases[] = {
      {std::nullopt, 1000, {1000, 0}},
      {Hlc{999, 7}, 1000, {1000, 0}},
      {Hlc{1000, 0}, 1000, {1000, 1}},    // same millisecond
      {Hlc{11000, 4}, 1000, {11000, 5}},  // stored clock ahead of the wall clock
      {Hlc{1000, 99998}, 1000, {1000, 99999}},
      {Hlc{1000, 99999}, 1000, {1001, 0}},  // past the counter's end: the next millisecond
  };
  for (const auto& c : cases) {
    auto n = db::next_hlc(c.last, c.now);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->millis, c.expected.millis);
    EXPECT_EQ(n->counter, c.expected.counter);
  }
}

TEST(Hlc, TextFormSortsLikeTheClockAndParsesBack) {
  // Time is padded to 15 characters and the counter to 5, which lets SQL and plain string
  // comparison order the stamps.
  EXPECT_EQ(db::format_hlc({1733011200000, 7}), "001733011200000:00007");
  // Without padding "999:99999" would sort after "1000:0", because '9' is greater than '1'.
  EXPECT_LT(db::format_hlc({999, 99999}), db::format_hlc({1000, 0}));
  // Values wider than the fixed width, and a clock before 1970, keep every digit.
  const std::pair<db::Hlc, std::string_view> forms[] = {
      {{0, 0}, "000000000000000:00000"},
      {{999999999999999, 99999}, "999999999999999:99999"},
      {{1000000000000000, 100000}, "1000000000000000:100000"},
      {{-5, 3}, "-00000000000005:00003"},
  };
  // The minus sign takes one of the 15 places, so -5 becomes the sign and 14 digits. At 16 digits
  // the text no longer sorts by time: "1000000000000000" comes before "999999999999999".
  for (const auto& [hlc, text] : forms) EXPECT_EQ(db::format_hlc(hlc), text) << text;
  auto p = db::parse_hlc("001733011200000:00007");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->millis, 1733011200000);
  EXPECT_EQ(p->counter, 7u);
  EXPECT_TRUE(db::parse_hlc("-5:+3"));
  // Covers missing parts, a negative counter, a third part, an inner space and a time too large
  // for 64 bits. The message must repeat the input unchanged.
  for (const char* bad : {"", "12", "12:", ":5", "a:1", "1:-1", "1:2:3", "1 :2", "99999999999999999999:0"}) {
    EXPECT_EQ(db::parse_hlc(bad).error(), std::string("Ungültiger HLC-Zeitstempel: ") + bad) << bad;
  }
}

TEST(Oplog, FirstChangeCreatesDeviceIdAndClockAndRecordsThePayload) {
  auto c = oplog_tables();
  // Taken before the write, so the recorded time can be equal or later but not earlier.
  const auto before = now_unix_millis();
  ASSERT_TRUE(db::record_row_upsert(c, OplogEntity::massnahme, "m1"));
  const auto device = meta(c, "device_id");
  // The prefix "device-" takes 7 of the 43 characters, which leaves 36 for the id itself.
  EXPECT_EQ(device.size(), 43u);
  EXPECT_EQ(device.rfind("device-", 0), 0u);
  const auto clock = db::parse_hlc(meta(c, "last_hlc"));
  ASSERT_TRUE(clock);
  EXPECT_GE(clock->millis, before);
  // With no earlier clock to count on from, the counter starts at 0.
  EXPECT_EQ(clock->counter, 0u);

  auto row = c.query_row("SELECT op_id, entity_type, entity_id, op, payload, device_id, hlc FROM oplog", {},
                         [](const db::Row& r) -> Result<std::vector<std::string>> {
                           std::vector<std::string> v;
                           // The index follows the order of the SELECT list, and the checks below
                           // use the same positions. Reading payload as a plain string works here
                           // because an upsert stores one.
                           for (int i = 0; i < 7; ++i) v.push_back(*r.get<std::string>(i));
                           return v;
                         });
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)[0].rfind("op-", 0), 0u);
  EXPECT_EQ((*row)[1], "massnahme");
  EXPECT_EQ((*row)[2], "m1");
  EXPECT_EQ((*row)[3], "UPSERT");
  // Keys come in byte order, so the capital Z stands before the lower-case names. The blob is
  // written as null, and the NULL column keeps its key instead of being dropped.
  EXPECT_EQ((*row)[4],
            R"({"Z_gross":1,"blob_col":null,"id":"m1","leer":null,"menge":1.5,"text":"Rindergülle","zahl":3})");
  EXPECT_EQ((*row)[5], device);
  // The stamp in the log row and the stored clock must be the same value, or the next change would
  // count on from the wrong point.
  EXPECT_EQ((*row)[6], meta(c, "last_hlc"));
}

// The payload is written straight from the row's columns; it must be the
// text of the row's JSON tree, whatever the values and the names.
TEST(Oplog, PayloadWrittenFromTheColumnsIsTheTextOfTheRowsTree) {
  auto c = oplog_tables();
  std::string wide = "CREATE TABLE breit (";
  // Builds c59 to c0 with defaults 0 to 59, so c59 holds 0 and c0 holds 59. Text order is c0, c1,
  // c10 and so on, which is neither the table's order nor the numeric one, so a writer that
  // skipped sorting would show up.
  for (int i = 0; i < 60; ++i)
    wide += (i ? ", c" : "c") + std::to_string(59 - i) + " INTEGER DEFAULT " + std::to_string(i);
  ASSERT_TRUE(c.execute_batch(wide + "); INSERT INTO breit DEFAULT VALUES;"));
  // The values are picked for where two JSON writers may part: a whole REAL (20.0), an infinity
  // (9e999 overflows), text that is not valid UTF-8 (x'ff41'), a quote and a line break to escape,
  // and 2^53 + 1, which a double cannot hold.
  ASSERT_TRUE(c.execute_batch(R"(
    CREATE TABLE werte (id TEXT, "zahl" REAL, "äpfel" TEXT, "Zeit" TEXT, b BLOB, n INTEGER);
    INSERT INTO werte VALUES ('ganz', 20.0, 'Gülle', NULL, x'00', -7);
    INSERT INTO werte VALUES ('unendlich', 9e999, CAST(x'ff41' AS TEXT), '', NULL, 0);
    INSERT INTO werte VALUES ('klein', -0.000001, '"', 'a' || char(10) || 'b', x'', 9007199254740993);
  )"));
  for (const char* sql : {"SELECT * FROM werte", "SELECT * FROM breit", "SELECT * FROM massnahme"}) {
    auto r = c.query_each(sql, {}, [&](const db::Row& row) -> Result<void> {
      // Starting from "[" shows that the function appends and leaves what the string already holds
      // in place.
      std::string direct = "[";
      db::append_row_json(direct, row);
      EXPECT_EQ(direct, "[" + write_json(db::row_to_json(row))) << sql;
      return {};
    });
    ASSERT_TRUE(r) << r.error();
  }
}

TEST(Oplog, DeleteHasNullPayloadAndReusesTheDeviceId) {
  auto c = oplog_tables();
  ASSERT_TRUE(db::record_row_upsert(c, OplogEntity::massnahme, "m1"));
  // The last two arguments mark the change as a delete and give it no payload.
  ASSERT_TRUE(db::record_oplog_op(c, OplogEntity::massnahme, "m1", true, std::nullopt));
  EXPECT_EQ(*c.query_value<std::int64_t>("SELECT COUNT(*) FROM oplog WHERE op = 'DELETE' AND payload IS NULL"), 1);
  EXPECT_EQ(*c.query_value<std::int64_t>("SELECT COUNT(DISTINCT device_id) FROM oplog"), 1);
  // Both changes may fall in the same millisecond; the counter still keeps their stamps apart.
  EXPECT_EQ(*c.query_value<std::int64_t>("SELECT COUNT(DISTINCT hlc) FROM oplog"), 2);
}

TEST(Oplog, ClockAheadKeepsItsTimeAndCounts) {
  auto c = oplog_tables();
  // Ten seconds ahead leaves the wall clock no chance to catch up during three quick writes, so
  // only the counter moves, from 1 to 3.
  const auto ahead = now_unix_millis() + 10000;
  ASSERT_TRUE(db::set_sync_meta(c, "last_hlc", db::format_hlc({ahead, 0})));
  for (std::uint32_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(db::record_row_upsert(c, OplogEntity::massnahme, "m1"));
    EXPECT_EQ(meta(c, "last_hlc"), db::format_hlc({ahead, i}));
  }
}

TEST(Oplog, FailuresLeaveRowAndLogUnchangedInsideTheCallersTransaction) {
  auto c = oplog_tables();
  struct Case {
    std::string stored;
    std::string error;
  };
  const Case cases[] = {
      {"kein-takt", "Ungültiger HLC-Zeitstempel: kein-takt"},
  };
  for (const auto& cs : cases) {
    // Written before the transaction begins, so the rollback does not take the unreadable clock
    // away and the last check can still find it.
    ASSERT_TRUE(db::set_sync_meta(c, "last_hlc", cs.stored));
    {
      auto tx = db::Transaction::begin(c);
      ASSERT_TRUE(tx);
      // Changes the row first, as a caller would, so that there is something to undo when the log
      // entry fails.
      ASSERT_TRUE(c.execute("UPDATE massnahme SET zahl = 99 WHERE id = 'm1'"));
      auto r = db::record_row_upsert(c, OplogEntity::massnahme, "m1");
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), cs.error);
    }  // not committed: rolled back
    // 3 is the value from the fixture; 99 here would mean a changed row without a log entry.
    EXPECT_EQ(*c.query_value<std::int64_t>("SELECT zahl FROM massnahme WHERE id = 'm1'"), 3);
    EXPECT_EQ(*c.query_value<std::int64_t>("SELECT COUNT(*) FROM oplog"), 0);
    EXPECT_EQ(meta(c, "last_hlc"), cs.stored);
  }
}

TEST(Oplog, EntityTypesAreAClosedSet) {
  for (const OplogEntity e :
       {OplogEntity::schlag_jahr, OplogEntity::massnahme, OplogEntity::duengebedarf, OplogEntity::bodenprobe}) {
    // The two functions must be inverses, so a new entity needs its table name in both directions.
    EXPECT_EQ(db::oplog_entity_from_table(db::entity_table(e)), e);
  }
  // Only the exact table name matches: no trimming, no case folding and no prefix match. A table
  // that exists, such as flaeche, is still refused when it is not a logged entity.
  for (const char* other : {"flaeche", "Massnahme", "massnahme ", "", "massnahme WHERE 1=1 --", "sqlite_master"}) {
    EXPECT_FALSE(db::oplog_entity_from_table(other)) << other;
  }
}

TEST(Oplog, MissingRowIsTheNoRowsError) {
  auto c = oplog_tables();
  auto r = db::record_row_upsert(c, OplogEntity::massnahme, "nope");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Query returned no rows");
  // The failed read must not leave a log entry for a row that does not exist.
  EXPECT_EQ(*c.query_value<std::int64_t>("SELECT COUNT(*) FROM oplog"), 0);
}

}  // namespace
}  // namespace tessavon
