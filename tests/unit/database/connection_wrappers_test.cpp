// The connection slot and its two wrappers: logging, the active farm, an
// emptied slot that cannot be reopened.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "database/pool.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

// GoogleTest builds a fresh fixture for each test, so log counts start anew and one test's broken
// database file cannot reach another.
class WrapperTest : public ::testing::Test {
 protected:
  db::DbState& state() { return *backend.backend.db; }

  // Empties the slot and replaces the database file by a directory, so the
  // next lock must reopen and cannot.
  void break_database() {
    {
      // The guard lives in this inner block only. The lock must be free again before the wrappers
      // under test try to take it.
      auto guard = db::lock_connection(state());
      ASSERT_TRUE(guard);
      guard->slot().reset();
    }
    std::filesystem::remove(state().path());
    // The path now exists but is a directory, which SQLite cannot open as a database. It is empty,
    // so a plain remove can take it away later.
    std::filesystem::create_directory(state().path());
  }

  testing::Backend backend;
};

TEST_F(WrapperTest, LoggedFormWritesOneEntryPerFailureUnloggedNone) {
  // The misspelt keyword makes SQLite refuse the statement, which gives an error with a known
  // text.
  auto logged = db::with_connection(state(), [](db::Connection& c) { return c.query_value<std::int64_t>("SELEKT 1"); });
  ASSERT_FALSE(logged);
  EXPECT_EQ(logged.error(), "near \"SELEKT\": syntax error");
  EXPECT_EQ(backend.log_entries(), 1u);
  EXPECT_NE(backend.log_text().find("backend/command: near \"SELEKT\": syntax error"), std::string::npos);

  auto unlogged = db::with_connection_unlogged(
      state(), [](db::Connection& c, const std::string&) { return c.query_value<std::int64_t>("SELEKT 1"); });
  ASSERT_FALSE(unlogged);
  EXPECT_EQ(unlogged.error(), "near \"SELEKT\": syntax error");
  // Still the one entry of the logged call above: the unlogged form returned the same error and
  // wrote nothing.
  EXPECT_EQ(backend.log_entries(), 1u);

  auto ok = db::with_connection(state(), [](db::Connection&) -> Result<int> { return 7; });
  EXPECT_EQ(*ok, 7);
  EXPECT_EQ(backend.log_entries(), 1u);
}

TEST_F(WrapperTest, WithoutAnyFarmTheFarmFormsFailWithNoRows) {
  backend.with_db([](db::Connection& c) {
    // With foreign keys off the delete touches only betrieb. With them on it would cascade into
    // the rows that refer to the farm.
    ASSERT_TRUE(c.execute_batch("PRAGMA foreign_keys = OFF; DELETE FROM betrieb; PRAGMA foreign_keys = ON;"));
  });
  auto logged = db::with_connection(
      state(), [](db::Connection&, const std::string& farm) -> Result<std::string> { return farm; });
  // The callback itself cannot fail, so the error must come from looking up the active farm before
  // the callback runs.
  ASSERT_FALSE(logged);
  EXPECT_EQ(logged.error(), "Query returned no rows");
  EXPECT_EQ(backend.log_entries(), 1u);
  auto unlogged = db::with_connection_unlogged(
      state(), [](db::Connection&, const std::string& farm) -> Result<std::string> { return farm; });
  ASSERT_FALSE(unlogged);
  EXPECT_EQ(unlogged.error(), "Query returned no rows");
  EXPECT_EQ(backend.log_entries(), 1u);
  // Work that needs no farm still runs.
  EXPECT_TRUE(db::with_connection(state(), [](db::Connection&) -> Result<int> { return 1; }));
}

TEST_F(WrapperTest, YearFormResolvesAfterTheFarm) {
  // The year asked for is 1999, but the callback receives the current UTC year: the wrapper
  // resolves the year instead of passing it through.
  auto r = db::with_connection_year(state(), 1999,
                                    [](db::Connection&, const std::string& farm, int jahr) -> Result<std::string> {
                                      return farm + "/" + std::to_string(jahr);
                                    });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "betrieb-default/" + std::to_string(current_utc_year()));
}

TEST_F(WrapperTest, AnEmptySlotThatCannotBeReopenedKeepsTryingAndReportsByForm) {
  break_database();
  auto logged = db::with_connection(state(), [](db::Connection&) -> Result<int> { return 1; });
  ASSERT_FALSE(logged);
  EXPECT_EQ(logged.error(), "unable to open database file");
  EXPECT_NE(backend.log_text().find("backend/database: unable to open database file"), std::string::npos);
  EXPECT_EQ(backend.log_entries(), 1u);

  auto unlogged =
      db::with_connection_unlogged(state(), [](db::Connection&, const std::string&) -> Result<int> { return 1; });
  ASSERT_FALSE(unlogged);
  // The same failed reopening reads differently here: the unlogged form gives a fixed text, where
  // the logged form passes on SQLite's message.
  EXPECT_EQ(unlogged.error(), "database lock poisoned");
  EXPECT_EQ(backend.log_entries(), 1u);
  // The failed attempts left the slot empty, which is what makes the next lock try again.
  EXPECT_FALSE(db::has_connection(state()));

  // Once the file can be opened again, the next lock reopens it.
  std::filesystem::remove(state().path());
  EXPECT_TRUE(db::with_connection(state(), [](db::Connection&) -> Result<int> { return 1; }));
  EXPECT_TRUE(db::has_connection(state()));
}

TEST_F(WrapperTest, CommandsIssuedTogetherRunOneAfterTheOther) {
  backend.with_db([](db::Connection& c) { ASSERT_TRUE(c.execute_batch("CREATE TABLE counter (n INTEGER)")); });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([this] {
      for (int k = 0; k < 25; ++k) {
        auto r = db::with_connection(state(), [](db::Connection& c) -> Result<std::int64_t> {
          // Count and insert are two statements that need one lock around both. If another thread
          // came between them, both would read the same count and insert the same number.
          auto n = c.query_value<std::int64_t>("SELECT COUNT(*) FROM counter");
          if (!n) return n;
          return c.execute("INSERT INTO counter VALUES (?1)", {*n});
        });
        EXPECT_TRUE(r);
      }
    });
  }
  for (auto& t : threads) t.join();
  // Every insert saw all earlier ones: the values are 0..199 without repeats.
  auto distinct = backend.with_db(
      [](db::Connection& c) { return *c.query_value<std::int64_t>("SELECT COUNT(DISTINCT n) FROM counter"); });
  // 8 threads with 25 rounds each make 200 inserts. A single repeated value would bring the
  // distinct count down to 199.
  EXPECT_EQ(distinct, 200);
}

}  // namespace
}  // namespace tessavon
