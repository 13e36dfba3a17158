// The mobile start screen's command: the active farm with its field list and
// the year's closed state in one answer, the year rule, a farm without
// fields, a database without a farm, and the wait for a connection that is
// not there yet.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/clock.h"
#include "support/field_fixtures.h"
#include "support/test_support.h"
#include "sync/mobile_commands.h"
#include "sync/mobile_home.h"

namespace tessavon {
namespace {

using testing::Backend;

TEST(MobileHome, IsTheActiveFarmAndItsFieldListInOneAnswer) {
  Backend b;
  const auto home = b.call("get_mobile_home");
  ASSERT_TRUE(home) << home.error();
  const auto betrieb = b.call("get_betrieb");
  const auto schlaege = b.call("list_schlaege");
  ASSERT_TRUE(betrieb && schlaege);
  // The same records as the register's commands write them, byte for byte.
  EXPECT_EQ(*home, R"({"betrieb":)" + *betrieb + R"(,"schlaege":)" + *schlaege + R"(,"erntejahrGeschlossen":false})");
  const auto parsed = SortedJson::parse(*home);
  EXPECT_EQ(parsed["betrieb"]["isActive"], true);
  EXPECT_EQ(parsed["schlaege"].size(), 6u);
  EXPECT_EQ(parsed["schlaege"][0]["name"], "Flurstück 16") << "ordered by name";

  // A closed year says so; the year before stays open.
  const int year = current_utc_year();
  b.ok("set_erntejahr_geschlossen", {{"jahr", year}, {"geschlossen", true}});
  EXPECT_EQ(SortedJson::parse(*b.call("get_mobile_home", {{"jahr", year}}))["erntejahrGeschlossen"], true);
  EXPECT_EQ(SortedJson::parse(*b.call("get_mobile_home", {{"jahr", year - 1}}))["erntejahrGeschlossen"], false);
}

TEST(MobileHome, YearOutsideTheRuleFallsBackToTheCurrentYear) {
  Backend b;
  const int now = current_utc_year();
  const auto current = *b.call("list_schlaege", {{"jahr", now}});
  const auto previous = *b.call("list_schlaege", {{"jahr", now - 1}});
  ASSERT_NE(current, previous) << "the demo data has measures in both years";
  const auto schlaege_of = [&](const SortedJson& args) {
    auto home = b.call("get_mobile_home", args);
    EXPECT_TRUE(home) << home.error();
    return home ? write_json(SortedJson::parse(*home)["schlaege"]) : std::string();
  };
  struct Case {
    SortedJson args;
    std::string expected;
  };
  const std::vector<Case> cases{
      {SortedJson::object(), current},
      {{{"jahr", 1999}}, current},
      {{{"jahr", now + 2}}, current},
      {{{"jahr", now - 1}}, previous},
      {{{"jahr", now + 1}}, *b.call("list_schlaege", {{"jahr", now + 1}})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(schlaege_of(c.args), write_json(SortedJson::parse(c.expected))) << c.args.dump();
  }
}

TEST(MobileHome, FarmWithoutFieldsOrParcels) {
  Backend b;
  testing::TestFarm farm(b, "betrieb-leer", "Leerhof");
  const auto home = b.call("get_mobile_home");
  ASSERT_TRUE(home) << home.error();
  EXPECT_EQ(*home, R"({"betrieb":{"id":"betrieb-leer","name":"Leerhof","flaecheHa":0.0,"eigentumFlaecheHa":0.0,)"
                   R"("defaultRegion":null,"strasse":null,"plz":null,"ort":null,"zusatz":null,"isActive":true},)"
                   R"("schlaege":[],"erntejahrGeschlossen":false})");
}

TEST(MobileHome, NoFarmAtAllIsAnErrorInTheLog) {
  Backend b;
  b.with_db([](db::Connection& c) { return c.execute("DELETE FROM betrieb"); });
  const auto text = b.err("get_mobile_home");
  EXPECT_FALSE(text.empty());
  EXPECT_NE(b.log_text().find("backend/command: " + text), std::string::npos) << b.log_text();
}

TEST(MobileHome, WaitsForTheConnectionAndGivesUpAfterItsLastSleep) {
  Backend b;
  db::DbState& state = *b.backend.db;
  int sleeps = 0;
  EXPECT_TRUE(sync::wait_for_connection(
      state, [&] { ++sleeps; }, 10));
  EXPECT_EQ(sleeps, 0) << "an open connection is used at once";

  // An empty slot: the file cannot be reopened while its path is a folder.
  const auto file = state.path();
  const auto aside = file.string() + ".aside";
  ASSERT_FALSE(db::reopen_around(state, [&](const std::filesystem::path& p) -> Status {
    std::filesystem::rename(p, aside);
    std::filesystem::create_directory(p);
    return {};
  }));
  ASSERT_FALSE(db::has_connection(state));

  sleeps = 0;
  EXPECT_FALSE(sync::wait_for_connection(
      state, [&] { ++sleeps; }, 4));
  EXPECT_EQ(sleeps, 4);

  // Another user opens the file during the sixth sleep: the wait ends at the
  // next test.
  sleeps = 0;
  EXPECT_TRUE(sync::wait_for_connection(
      state,
      [&] {
        if (++sleeps == 6) {
          std::filesystem::remove(file);
          std::filesystem::rename(aside, file);
          ASSERT_TRUE(db::lock_connection(state));
        }
      },
      sync::kConnectionWaitSteps));
  EXPECT_EQ(sleeps, 6);
  EXPECT_TRUE(b.call("get_mobile_home"));
}

}  // namespace
}  // namespace tessavon
