// Settings, the active farm with its fallback, the area sums and the year rule.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "database/open.h"
#include "database/settings.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

// A bare connection with just the tables these services read.
db::Connection farm_tables() {
  auto c = db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
  EXPECT_TRUE(c);
  // 'b-new' comes first both in insertion order and by id, so only a choice by created_at can pick
  // 'b-old' as the oldest farm.
  EXPECT_TRUE(c->execute_batch(R"(
    CREATE TABLE betrieb (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, created_at TEXT NOT NULL);
    CREATE TABLE app_settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
    CREATE TABLE flaeche (id TEXT PRIMARY KEY NOT NULL, betrieb_id TEXT NOT NULL, groesse_ha REAL NOT NULL,
                          bewirtschaftungsart TEXT NOT NULL, deleted_at TEXT);
    INSERT INTO betrieb VALUES ('b-new', 'Neu', '2024-05-01 00:00:00'), ('b-old', 'Alt', '2023-01-01 00:00:00');
  )"));
  return std::move(*c);
}

// The star unwraps the call's result; the optional stays empty when no farm was ever stored.
std::optional<std::string> stored_active(db::Connection& c) { return *db::get_app_setting(c, db::kActiveBetriebIdKey); }

TEST(ActiveFarm, FallsBackToTheOldestFarmAndStoresIt) {
  auto c = farm_tables();
  // Nothing is stored yet, so this load both picks the oldest farm and writes it. The next line
  // reads the setting directly to prove the write.
  EXPECT_EQ(*db::load_active_betrieb_id(c), "b-old");
  EXPECT_EQ(stored_active(c), "b-old");

  ASSERT_TRUE(db::set_active_betrieb_id(c, "b-new"));
  EXPECT_EQ(*db::load_active_betrieb_id(c), "b-new");

  // The stored farm is deleted: the oldest remaining one takes its place.
  ASSERT_TRUE(c.execute("DELETE FROM betrieb WHERE id = 'b-new'"));
  // The setting still names 'b-new' at this point. A stored id therefore has to be checked against
  // betrieb on loading, and the replacement is written back.
  EXPECT_EQ(*db::load_active_betrieb_id(c), "b-old");
  EXPECT_EQ(stored_active(c), "b-old");

  ASSERT_TRUE(c.execute("DELETE FROM betrieb"));
  auto none = db::load_active_betrieb_id(c);
  ASSERT_FALSE(none);
  // With no farm left the two functions differ: find reports an empty value and succeeds, while
  // load returns an error. Callers that can live without a farm need the first.
  EXPECT_EQ(db::find_active_betrieb_id(c).value(), std::nullopt);
  EXPECT_EQ(none.error(), "Query returned no rows");
}

TEST(ActiveFarm, SettingAnUnknownFarmIsRefusedWithoutWriting) {
  auto c = farm_tables();
  ASSERT_TRUE(db::set_active_betrieb_id(c, "b-new"));
  // The id is checked before the write, so the earlier choice survives a refused one.
  auto r = db::set_active_betrieb_id(c, "b-missing");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Betrieb nicht gefunden.");
  EXPECT_EQ(stored_active(c), "b-new");
}

TEST(Settings, UpsertKeepsOneRowWithTheLastValue) {
  auto c = farm_tables();
  // A key that was never set is an empty value, not an error.
  EXPECT_EQ(*db::get_app_setting(c, "k"), std::nullopt);
  ASSERT_TRUE(db::set_app_setting(c, "k", "1"));
  // The key is the primary key, so a plain second INSERT would fail; setting has to replace the
  // value in place.
  ASSERT_TRUE(db::set_app_setting(c, "k", "2"));
  EXPECT_EQ(*db::get_app_setting(c, "k"), "2");
  EXPECT_EQ(*c.query_value<std::int64_t>("SELECT COUNT(*) FROM app_settings WHERE key = 'k'"), 1);
}

TEST(AreaSums, FarmedAreaCountsOwnLeasedAndSwappedInLiveParcelsOnly) {
  auto c = farm_tables();
  // In SQL a SUM over no rows is NULL, so a farm without parcels needs its own answer of 0.0.
  EXPECT_EQ(*db::sum_flaeche_ha(c, "b-old"), 0.0);
  EXPECT_EQ(*db::sum_bewirtschaftete_flaeche_ha(c, "b-old"), 0.0);
  // The areas add up differently for any choice of parcels, so a wrong total tells which one
  // slipped in: 16 too much is the deleted f6, 32 too much the other farm's f7.
  ASSERT_TRUE(c.execute_batch(R"(
    INSERT INTO flaeche VALUES ('f1', 'b-old', 1.5, 'EIGEN', NULL), ('f2', 'b-old', 2, 'GEPACHTET', NULL),
      ('f3', 'b-old', 0.25, 'GETAUSCHT', NULL), ('f4', 'b-old', 4, 'VERPACHTET', NULL),
      ('f5', 'b-old', 8, 'VERTAUSCHT', NULL), ('f6', 'b-old', 16, 'EIGEN', '2024-01-01 00:00:00'),
      ('f7', 'b-new', 32, 'EIGEN', NULL);
  )"));
  // 1.5 + 2 + 0.25 = 3.75; land leased out (4) or swapped away (8) is not farmed by this farm.
  EXPECT_DOUBLE_EQ(*db::sum_bewirtschaftete_flaeche_ha(c, "b-old"), 3.75);
  // The plain sum adds those two, 3.75 + 4 + 8 = 15.75, but still leaves out deleted parcels and
  // other farms.
  EXPECT_DOUBLE_EQ(*db::sum_flaeche_ha(c, "b-old"), 15.75);
}

TEST(YearRule, GivenYearOnlyBetween2000AndNextYear) {
  const int y = 2026;
  struct Case {
    std::optional<int> given;
    int expected;
  };
  // Both ends of the range are included: 2000 and 2027 are kept for y = 2026, while 1999 and 2028
  // fall back to y. A year out of range is replaced silently, not reported.
  const Case cases[] = {{std::nullopt, y}, {1999, y}, {2000, 2000}, {y + 1, y + 1}, {y + 2, y}, {-5, y}, {2024, 2024}};
  for (const auto& c : cases) EXPECT_EQ(db::resolve_jahr(c.given, y), c.expected);
  EXPECT_EQ(db::resolve_jahr(std::nullopt), current_utc_year());
}

TEST(YearRule, NextYearOfWhicheverCalendarIsAhead) {
  // The page's chips follow the local calendar. At 00:30 on 1 January 2027 in
  // Germany UTC is still in 2026: 2028 is next year on the page and must not
  // be swapped for 2026. West of UTC the UTC year is the one ahead.
  struct Case {
    std::optional<int> given;
    int utc, local, expected;
  };
  // The upper limit is the larger of the two years plus one, but the fallback stays the UTC year.
  // With UTC 2026 and local 2027, 2028 is kept and 2029 becomes 2026, not 2027.
  const Case cases[] = {
      {2028, 2026, 2027, 2028}, {2029, 2026, 2027, 2026}, {std::nullopt, 2026, 2027, 2026}, {2027, 2026, 2027, 2027},
      {2028, 2027, 2026, 2028}, {2027, 2026, 2026, 2027}, {2028, 2026, 2026, 2026},         {1999, 2026, 2027, 2026},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db::resolve_jahr(c.given, c.utc, c.local), c.expected)
        << c.given.value_or(0) << " " << c.utc << "/" << c.local;
  }
}

TEST(Schema, GuardsCountOnlyTablesAndExactColumnNames) {
  auto c = farm_tables();
  // SQLite lists indexes and views in the same schema table as tables, so a lookup by name alone
  // would find these two as well.
  ASSERT_TRUE(c.execute_batch("CREATE INDEX idx_x ON flaeche(betrieb_id); CREATE VIEW v_x AS SELECT 1;"));
  EXPECT_TRUE(*db::table_exists(c, "flaeche"));
  EXPECT_FALSE(*db::table_exists(c, "idx_x"));
  EXPECT_FALSE(*db::table_exists(c, "v_x"));
  EXPECT_TRUE(*db::column_exists(c, "flaeche", "groesse_ha"));
  // SQLite itself ignores case in column names; this guard is stricter and compares them exactly.
  EXPECT_FALSE(*db::column_exists(c, "flaeche", "GROESSE_HA"));
  // A missing table answers false, so callers need no table check first.
  EXPECT_FALSE(*db::column_exists(c, "missing_table", "id"));
}

}  // namespace
}  // namespace tessavon
