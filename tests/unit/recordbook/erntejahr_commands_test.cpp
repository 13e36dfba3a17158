// Closing and reopening harvest years, per farm.
#include <gtest/gtest.h>

#include "recordbook/erntejahr.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

// Expected answer for one year. As a sorted object it says nothing about key order, which is why
// one call below compares the raw text instead.
SortedJson status(int jahr, bool geschlossen) { return {{"geschlossen", geschlossen}, {"jahr", jahr}}; }

TEST(ErntejahrCommands, CloseReopenAndListNewestFirst) {
  testing::Backend b;
  // A year without a row reads as open, so callers need not create years first.
  EXPECT_EQ(b.ok("get_erntejahr_status", {{"jahr", 2023}}), status(2023, false));
  EXPECT_EQ(b.with_db([](db::Connection& c) {
    return *c.query_value<std::int64_t>("SELECT COUNT(*) FROM erntejahr_status");
  }),
            0)
      << "reading creates no row";

  EXPECT_EQ(b.call("set_erntejahr_geschlossen", {{"jahr", 2024}, {"geschlossen", true}}).value(),
            R"({"jahr":2024,"geschlossen":true})");
  // Backdates the closing time, because two closings within the same second would otherwise leave
  // equal stamps and the renewal could not be seen.
  b.with_db([](db::Connection& c) {
    ASSERT_TRUE(c.execute("UPDATE erntejahr_status SET geschlossen_am = '2000-01-01 00:00:00'"));
  });
  EXPECT_EQ(b.ok("set_erntejahr_geschlossen", {{"jahr", 2024}, {"geschlossen", true}}), status(2024, true));
  EXPECT_NE(b.with_db([](db::Connection& c) {
    return *c.query_value<std::string>("SELECT geschlossen_am FROM erntejahr_status WHERE jahr = 2024");
  }),
            "2000-01-01 00:00:00")
      << "closing again renews the closing time";

  // Reopening a year that was never closed succeeds; 2023 must then be missing from the list of
  // closed years.
  EXPECT_EQ(b.ok("set_erntejahr_geschlossen", {{"jahr", 2023}, {"geschlossen", false}}), status(2023, false));
  EXPECT_EQ(b.ok("set_erntejahr_geschlossen", {{"jahr", 2022}, {"geschlossen", true}}), status(2022, true));
  EXPECT_EQ(b.ok("set_erntejahr_geschlossen", {{"jahr", 1990}, {"geschlossen", true}}), status(1990, true));
  // The years were closed in the order 2024, 2022, 1990, and an open 2023 was written between
  // them, so this also shows that the list filters by state.
  EXPECT_EQ(b.ok("list_geschlossene_erntejahre"), SortedJson::parse("[2024, 2022, 1990]"));
  EXPECT_EQ(b.ok("set_erntejahr_geschlossen", {{"jahr", 2022}, {"geschlossen", false}}), status(2022, false));
  EXPECT_EQ(b.ok("list_geschlossene_erntejahre"), SortedJson::parse("[2024, 1990]"));
  EXPECT_EQ(b.log_entries(), 0u);
}

TEST(ErntejahrCommands, StateBelongsToTheActiveFarm) {
  testing::Backend b;
  // No farm is chosen here, so the closing goes to the default farm, as the direct lookup further
  // down confirms.
  ASSERT_TRUE(b.call("set_erntejahr_geschlossen", {{"jahr", 2024}, {"geschlossen", true}}));
  b.with_db([](db::Connection& c) {
    ASSERT_TRUE(c.execute("INSERT INTO betrieb (id, name) VALUES ('betrieb-zwei', 'Zweiter Hof')"));
    ASSERT_TRUE(db::set_active_betrieb_id(c, "betrieb-zwei"));
  });
  EXPECT_EQ(b.ok("list_geschlossene_erntejahre"), SortedJson::array());
  EXPECT_EQ(b.ok("get_erntejahr_status", {{"jahr", 2024}}), status(2024, false));
  // These functions take the farm as an argument and ignore which one is active: the default
  // farm's 2024 is still closed, while the second farm may change the same year.
  b.with_db([](db::Connection& c) {
    EXPECT_TRUE(*recordbook::is_erntejahr_geschlossen(c, "betrieb-default", 2024));
    // The guard reports a closed year as an error whose text is meant for the user, so callers can
    // pass it on unchanged.
    auto guard = recordbook::ensure_erntejahr_offen(c, "betrieb-default", 2024);
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error(), "Erntejahr 2024 ist abgeschlossen — Änderungen sind nicht möglich.");
    EXPECT_TRUE(recordbook::ensure_erntejahr_offen(c, "betrieb-zwei", 2024));
  });
}

TEST(ErntejahrCommands, ArgumentsAreCheckedInOrderAndFailuresLogged) {
  testing::Backend b;
  // Both arguments are wrong here, the year a string and the flag absent; the error names the
  // year, which fixes the order of checking.
  EXPECT_EQ(b.err("set_erntejahr_geschlossen", {{"jahr", "2024"}}),
            "invalid args `jahr` for command `set_erntejahr_geschlossen`: invalid type: string \"2024\", expected i32");
  EXPECT_EQ(b.err("set_erntejahr_geschlossen", {{"jahr", 2024}}),
            "invalid args `geschlossen` for command `set_erntejahr_geschlossen`: command set_erntejahr_geschlossen "
            "missing required key geschlossen");
  // With the table gone, a call with valid arguments fails in the database.
  b.with_db([](db::Connection& c) { ASSERT_TRUE(c.execute_batch("DROP TABLE erntejahr_status;")); });
  EXPECT_EQ(b.err("list_geschlossene_erntejahre"), "no such table: erntejahr_status");
  // The one entry comes from the database failure; the two refused calls before it add none.
  EXPECT_EQ(b.log_entries(), 1u);
}

}  // namespace
}  // namespace tessavon
