/*
 * Drives the commands that store, read and dismiss the notes of an update, and checks both their
 * answers and what they leave in the settings. Two settings carry the state:
 * `pending_update_changelog` holds the stored notes as JSON, and `last_seen_release_version` holds
 * the version last dismissed. A read answers with the notes while their version equals the running
 * one and has not been seen. Dismissing clears the notes and records the version.
 */
#include <gtest/gtest.h>

#include "database/settings.h"
#include "support/test_support.h"

namespace tessavon::shell {
namespace {

class UpdateChangelogCommands : public ::testing::Test {
 protected:
  // Reads past the commands, straight from the database; an absent key gives nullopt. The guard
  // ends with the call, so no lock is held when the next command runs.
  std::optional<std::string> setting(std::string_view key) {
    auto guard = db::lock_connection(*h.backend.db);
    return *db::get_app_setting(guard->connection(), key);
  }
  // Plants values directly, including ones the store command would not write, such as broken JSON.
  void put_setting(std::string_view key, std::string_view value) {
    auto guard = db::lock_connection(*h.backend.db);
    ASSERT_TRUE(db::set_app_setting(guard->connection(), key, value));
  }
  void store(const std::string& version, const std::string& body) {
    EXPECT_EQ(h.ok("set_pending_update_changelog", {{"changelog", {{"version", version}, {"body", body}}}}), nullptr);
  }
  testing::Backend h;
};

TEST_F(UpdateChangelogCommands, StoredAsCompactJsonAndReplaced) {
  store("0.16.0", "Erste");
  store("0.16.0", "Neue Karte\r\n- schneller");
  // In the raw string `\r\n` is four characters, the JSON escapes of the real line break stored
  // above.
  EXPECT_EQ(setting("pending_update_changelog"), R"({"version":"0.16.0","body":"Neue Karte\r\n- schneller"})");
}

TEST_F(UpdateChangelogCommands, ShownOnceForTheRunningVersionThenDismissed) {
  store("0.16.0", "Neu");
  const auto shown = h.ok("get_post_update_changelog", {{"currentVersion", "0.16.0"}});
  // The answer has `body` first, while the stored text has `version` first, so the two strings are
  // not interchangeable.
  EXPECT_EQ(write_json(shown), R"({"body":"Neu","version":"0.16.0"})");
  // Reading does not consume it.
  EXPECT_EQ(h.ok("get_post_update_changelog", {{"currentVersion", "0.16.0"}}), shown);

  EXPECT_EQ(h.ok("dismiss_post_update_changelog", {{"version", "0.16.0"}}), nullptr);
  EXPECT_EQ(setting("pending_update_changelog"), std::nullopt);
  EXPECT_EQ(setting("last_seen_release_version"), "0.16.0");
  EXPECT_EQ(h.ok("get_post_update_changelog", {{"currentVersion", "0.16.0"}}), nullptr);
}

TEST_F(UpdateChangelogCommands, NotesOfAnotherVersionAreDropped) {
  store("0.16.0", "Neu");
  // 0.15.1 is running but the notes are for 0.16.0, so this read itself deletes them.
  EXPECT_EQ(h.ok("get_post_update_changelog", {{"currentVersion", "0.15.1"}}), nullptr);
  EXPECT_EQ(setting("pending_update_changelog"), std::nullopt);
}

TEST_F(UpdateChangelogCommands, AlreadySeenVersionShowsNothingAndKeepsTheRecord) {
  store("0.16.0", "Neu");
  // Set by hand because the dismiss command would also remove the pending record, which must
  // survive here.
  put_setting("last_seen_release_version", "0.16.0");
  EXPECT_EQ(h.ok("get_post_update_changelog", {{"currentVersion", "0.16.0"}}), nullptr);
  EXPECT_TRUE(setting("pending_update_changelog").has_value());
}

TEST_F(UpdateChangelogCommands, NothingStoredGivesNullAndDismissOfNothingIsFine) {
  EXPECT_EQ(h.ok("get_post_update_changelog", {{"currentVersion", "0.15.1"}}), nullptr);
  EXPECT_EQ(h.ok("dismiss_post_update_changelog", {{"version", "0.15.1"}}), nullptr);
  EXPECT_EQ(setting("last_seen_release_version"), "0.15.1");
}

TEST_F(UpdateChangelogCommands, BrokenStoredValueFailsAndStays) {
  put_setting("pending_update_changelog", "{kaputt");
  auto a = h.call("get_post_update_changelog", {{"currentVersion", "0.16.0"}});
  ASSERT_FALSE(a);
  EXPECT_FALSE(a.error().empty());
  EXPECT_EQ(setting("pending_update_changelog"), "{kaputt");

  // Well-formed JSON this time, so the error comes from the missing field and its text can be
  // checked exactly.
  put_setting("pending_update_changelog", R"({"version":"0.16.0"})");
  a = h.call("get_post_update_changelog", {{"currentVersion", "0.16.0"}});
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "missing field `body`");
}

TEST_F(UpdateChangelogCommands, ArgumentErrors) {
  struct Case {
    const char* command;
    SortedJson args;
    std::string error;
  };
  const Case cases[] = {
      {"set_pending_update_changelog",
       {{"changelog", {{"version", "1.0.0"}}}},
       "invalid args `changelog` for command `set_pending_update_changelog`: missing field `body`"},
      {"set_pending_update_changelog", SortedJson::object(),
       "invalid args `changelog` for command `set_pending_update_changelog`: command set_pending_update_changelog "
       "missing required key changelog"},
      {"set_pending_update_changelog",
       {{"changelog", {{"version", 1}, {"body", ""}}}},
       "invalid args `changelog` for command `set_pending_update_changelog`: invalid type: integer `1`, expected "
       "a string"},
      {"get_post_update_changelog",
       {{"currentVersion", nullptr}},
       "invalid args `currentVersion` for command `get_post_update_changelog`: invalid type: null, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    auto a = h.call(c.command, c.args);
    ASSERT_FALSE(a) << c.command;
    EXPECT_EQ(a.error(), c.error);
  }
  // None of the rejected store calls above may have written a record.
  EXPECT_EQ(setting("pending_update_changelog"), std::nullopt);
}

}  // namespace
}  // namespace tessavon::shell
