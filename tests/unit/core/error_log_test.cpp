// The rotating error log, its tail reader and the cutting rule.
#include <gtest/gtest.h>

#include "core/error_log.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

namespace fs = std::filesystem;

// The log is state of the whole process, so each test opens it in a fresh folder and resets it
// afterwards. TearDown runs before the members are destroyed, so the log is reset while its folder
// still exists.
class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(init_error_log(dir.path())); }
  void TearDown() override { reset_error_log_for_tests(); }
  fs::path logs() const { return dir / "logs"; }
  testing::TempDir dir;
};

TEST_F(ErrorLogTest, EntryLineFormat) {
  ASSERT_TRUE(log_error("backend", "command", "Schlag nicht gefunden."));
  const auto text = testing::read_file(logs() / "app.log");
  // The time varies, so only the length is compared with a sample line. The stamp up to its
  // seconds is 19 characters long, so the fixed part of the line starts at the "Z".
  ASSERT_EQ(text.size(), std::string("2025-03-07T14:05:09Z [ERROR] backend/command: Schlag nicht gefunden.\n").size());
  EXPECT_EQ(text.substr(4, 1), "-");
  EXPECT_EQ(text.substr(19), "Z [ERROR] backend/command: Schlag nicht gefunden.\n");
}

TEST_F(ErrorLogTest, RotatesOnceTheActiveFileReachedTheLimit) {
  // One byte below the limit: the first entry is still appended and takes the file past it, so the
  // second one rotates before it is written.
  testing::write_file(logs() / "app.log", std::string(kLogRotateBytes - 1, 'a'));
  ASSERT_TRUE(log_error("backend", "command", "first"));
  EXPECT_FALSE(fs::exists(logs() / "app.log.1")) << "524287 bytes take one more entry";

  testing::write_file(logs() / "app.log.3", "oldest\n");
  testing::write_file(logs() / "app.log.1", "newer\n");
  ASSERT_TRUE(log_error("backend", "command", "second"));
  // The missing file reads as empty text here, so the exists check below is what shows that it is
  // gone.
  EXPECT_EQ(testing::read_file(logs() / "app.log.3"), "") << "old .3 deleted, .2 was missing";
  EXPECT_FALSE(fs::exists(logs() / "app.log.3"));
  EXPECT_EQ(testing::read_file(logs() / "app.log.2"), "newer\n");
  EXPECT_EQ(testing::read_file(logs() / "app.log.1").substr(0, 3), "aaa");
  const auto active = testing::read_file(logs() / "app.log");
  EXPECT_NE(active.find("backend/command: second\n"), std::string::npos);
  EXPECT_EQ(active.find("first"), std::string::npos);
}

TEST_F(ErrorLogTest, TailJoinsFilesOldestFirstAndSkipsUnreadableOnes) {
  testing::write_file(logs() / "app.log.3", "drei\n");
  // The byte FF never occurs in UTF-8, so this file is left out as a whole.
  testing::write_file(logs() / "app.log.2", "kaputt \xFF\n");
  testing::write_file(logs() / "app.log.1", "eins\n");
  testing::write_file(logs() / "app.log", "aktiv\n");
  EXPECT_EQ(*read_error_log_tail(32768), "drei\neins\naktiv\n");
}

TEST_F(ErrorLogTest, FrontendEntriesUseDetailOrUnhandled) {
  log_frontend_error("boom", std::nullopt);
  log_frontend_error("bang", std::string("Error: x\n    at f (app.js:1:2)"));
  const auto text = testing::read_file(logs() / "app.log");
  EXPECT_NE(text.find("[ERROR] frontend/unhandled: boom\n"), std::string::npos);
  EXPECT_NE(text.find("[ERROR] frontend/Error: x\n    at f (app.js:1:2): bang\n"), std::string::npos);
}

TEST(ErrorLogState, UninitialisedLogRefusesBothOperations) {
  // An earlier test in the same process may have left the log open.
  reset_error_log_for_tests();
  EXPECT_EQ(log_error("backend", "command", "x").error(), "error log not initialized");
  EXPECT_EQ(read_error_log_tail(10).error(), "error log not initialized");
}

TEST(ErrorLogState, LogFolderThatCannotBeCreatedFailsInit) {
  testing::TempDir dir;
  // A file where the folder should be blocks it even for root.
  testing::write_file(dir / "logs", "kein Ordner");
  auto r = init_error_log(dir.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("log directory: ", 0), 0u) << r.error();
  reset_error_log_for_tests();
}

TEST(TruncateLogText, KeepsWholeEntriesBehindTheMarker) {
  const std::string marker = "… (ältere Einträge gekürzt)\n";
  struct Case {
    std::string text;
    // Counts bytes of kept text; the marker comes on top, so even a limit of 0 yields the marker's
    // 33 bytes.
    std::size_t limit;
    std::string expected;
  };
  // For "eins, zwei, drei" the last 8 bytes are "ei", a line feed and "drei" with its own; the
  // partial line goes and "drei" stays. In the last case the cut falls on the second byte of "ä"
  // and moves on to "bc". The literals are split because a "b" directly after \xA4 would be read
  // as another hex digit.
  const Case cases[] = {
      {"abc\n", 4, "abc\n"},
      {"abc\n", 100, "abc\n"},
      {"abc\n", 0, marker},
      {"eins\nzwei\ndrei\n", 8, marker + "drei\n"},
      // Only line feed is the last byte: the partial line stays.
      {"xxxxxxxxxxpartial\n", 5, marker + "tial\n"},
      {"no line feed at all", 4, marker + " all"},
      // A cut inside "ä" moves forward to the next character first.
      {"aa\xC3\xA4"
       "b\nc\n",
       4, marker + "c\n"},
      {"aa\xC3\xA4"
       "bc",
       3, marker + "bc"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_log_text(c.text, c.limit), c.expected) << c.text << " / " << c.limit;
  EXPECT_EQ(marker.size(), 33u);
}

}  // namespace
}  // namespace tessavon
