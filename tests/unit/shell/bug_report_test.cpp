/*
 * Checks how a problem report is put together from version, system, description and log, held to
 * its size limits and turned into a mailto link. The first tests call the builders directly with
 * logs of equally long lines, whose width decides where a cut falls, and decode the link again to
 * compare it with the body. Cutting has stages: the log is cut to what the head leaves over, a
 * body that is still too long is cut as a whole, and a link that is too long shrinks the body
 * further. The last tests run the commands on a Backend, with the log in a file and the opened
 * links collected.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/text.h"
#include "shell/bug_report.h"
#include "shell/shell_support_commands.h"
#include "support/test_support.h"

namespace tessavon::shell {
namespace {

// The marker is 33 bytes long, which the tail budget does not allow for; the cut tests below turn
// on this. A hex escape takes in any hex digits that follow it, so the letter after one must not
// be a to f.
const std::string kMarker = "\xE2\x80\xA6 (\xC3\xA4ltere Eintr\xC3\xA4ge gek\xC3\xBCrzt)\n";

// Each line is exactly `width` bytes with its newline. The text before the filling takes 58 bytes
// with a three-digit number, so a width of at least 60 keeps the number whole and ends the line in
// an x.
std::string log_lines(std::size_t count, std::size_t width) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = "2025-01-01T00:00:00Z [ERROR] backend/command: Eintrag " + std::to_string(i) + " ";
    line.resize(width - 1, 'x');
    out += line + "\n";
  }
  return out;
}

// Undoes percent_encode, for comparing the link's body with the draft.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A percent sign without two characters after it is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string body_in_link(const std::string& link) {
  // Subject and body are percent-encoded, so a bare `&body=` can only be the separator, and what
  // follows its 6 characters is the body to the end.
  const auto at = link.find("&body=");
  return percent_decode(std::string_view(link).substr(at + 6));
}

TEST(BugReport, BodyLayoutWithAndWithoutDescription) {
  struct Case {
    std::optional<std::string> description;
    std::string expected_body;
  };
  const std::string head = "Tessavon Problembericht\n\nVersion: 0.15.1\nSystem: Debian GNU/Linux 12 (x86_64)\n";
  const std::string tail = "\n--- Log ---\nZEILE\n\n--- Ende ---";
  // No description, an empty one and one of nothing but white space, the no-break space included,
  // give the same body without the section.
  const Case cases[] = {
      {std::nullopt, head + tail},
      {"", head + tail},
      {" \t\n\u00A0", head + tail},
      {"  Absturz beim Export \n", head + "\nBeschreibung:\nAbsturz beim Export\n" + tail},
  };
  for (const auto& c : cases) {
    const auto r =
        build_bug_report("0.15.1", "Debian GNU/Linux 12 (x86_64)", c.description, "ZEILE\n", "support@example.org");
    EXPECT_EQ(r.subject, "Tessavon Problembericht v0.15.1");
    EXPECT_EQ(r.body, c.expected_body) << c.description.value_or("(none)");
    EXPECT_EQ(r.body.find('\r'), std::string::npos);
    EXPECT_EQ(body_in_link(r.mailto), r.body);
  }
}

TEST(BugReport, EmptyLogGivesEmptyLineBetweenMarkers) {
  const auto r = build_bug_report("0.15.1", "Linux (x86_64)", std::nullopt, "", "s@x.de");
  EXPECT_TRUE(r.body.ends_with("\n--- Log ---\n\n--- Ende ---")) << r.body;
}

// A log of equal lines of `width` bytes whose cut to the tail budget drops
// `dropped` bytes of a partial line; picks the width for the wanted case.
std::size_t width_dropping(std::size_t budget, bool at_least_marker) {
  for (std::size_t width = 60; width < 200; ++width) {
    // The log is a whole number of lines, so a tail of `budget` bytes starts with budget % width
    // bytes of a broken line. For the budget of 2410 in the next two tests, width 62 drops 54
    // bytes, more than the 33 of the marker, and width 60 drops 10, fewer than that.
    if ((budget % width >= kMarker.size()) == at_least_marker && budget % width != 0) return width;
  }
  return 0;
}

TEST(BugReport, LongLogIsCutToTheTailBudgetAtAWholeEntry) {
  const std::string head = "Tessavon Problembericht\n\nVersion: 0.15.1\nSystem: Linux (x86_64)\n";
  // The budget is 2500 - 26 - 64 = 2410, where 26 is the length of the two lines around the log.
  // Dropping 54 and adding the marker gives 2500 - 54 + 33 = 2479 bytes, which fits.
  const std::size_t budget = kBugReportBodyBytes - kBugReportMarkerBytes - head.size();
  const std::string log = log_lines(200, width_dropping(budget, true));
  const auto r = build_bug_report("0.15.1", "Linux (x86_64)", std::nullopt, log, "s@x.de");
  EXPECT_LE(r.body.size(), kBugReportBodyBytes);
  EXPECT_TRUE(r.body.starts_with(head + "\n--- Log ---\n" + kMarker + "2025-01-01T00:00:00Z")) << r.body.substr(0, 200);
  EXPECT_TRUE(r.body.ends_with("x\n\n--- Ende ---"));
  EXPECT_NE(r.body.find("Eintrag 199 "), std::string::npos);  // the newest entry is kept
}

TEST(BugReport, MarkerOfACutCloseToAnEntryStartTipsTheBodyOverAndItLosesItsHead) {
  const std::string head = "Tessavon Problembericht\n\nVersion: 0.15.1\nSystem: Linux (x86_64)\n";
  const std::size_t budget = kBugReportBodyBytes - kBugReportMarkerBytes - head.size();
  // Here the cut drops 10 bytes and the marker adds 33, so the body comes to 2523 bytes. That is
  // over 2500, and the second cut takes the beginning away.
  const std::string log = log_lines(200, width_dropping(budget, false));
  const auto r = build_bug_report("0.15.1", "Linux (x86_64)", std::nullopt, log, "s@x.de");
  EXPECT_TRUE(r.body.starts_with(kMarker)) << r.body.substr(0, 80);
  EXPECT_EQ(r.body.find("Tessavon Problembericht"), std::string::npos);
  EXPECT_LE(r.body.size(), kBugReportBodyBytes + kMarker.size());
  EXPECT_TRUE(r.body.ends_with("x\n\n--- Ende ---"));
}

TEST(BugReport, LongHeadLeavesTheSmallestTailAndTheWholeBodyIsCut) {
  // Head of exactly 2300 bytes: 2500 - 26 - 2300 = 174 is below 256.
  const std::string fixed = "Tessavon Problembericht\n\nVersion: 0.15.1\nSystem: Linux (x86_64)\n\nBeschreibung:\n\n";
  // The fixed text has 80 bytes, which leaves 2220 for the description. A tail of 256 bytes holds
  // two whole lines of 100, so the body would have 2300 + 26 + 33 + 200 = 2559 bytes and has to be
  // cut.
  const std::string description(2300 - fixed.size(), 'a');
  const auto r = build_bug_report("0.15.1", "Linux (x86_64)", description, log_lines(50, 100), "s@x.de");
  // Cut as a whole to its last 2500 bytes, behind the marker line.
  EXPECT_LE(r.body.size(), kBugReportBodyBytes + kMarker.size());
  EXPECT_GT(r.body.size(), kBugReportBodyBytes - 100);
  EXPECT_TRUE(r.body.starts_with(kMarker)) << r.body.substr(0, 80);
  EXPECT_EQ(r.body.find("Tessavon Problembericht"), std::string::npos);
  EXPECT_TRUE(r.body.ends_with("\n--- Ende ---"));
}

TEST(BugReport, LinkThatWouldPass6000CharactersShrinksTheBody) {
  std::string umlauts;  // 100 lines of 10 "ä": 2100 bytes, 6300 characters encoded
  for (int line = 0; line < 100; ++line) {
    for (int i = 0; i < 10; ++i) umlauts += "\xC3\xA4";
    umlauts += "\n";
  }
  // The body stays below 2500 bytes before any cut, at about 2200, so it is the length of the link
  // that forces the shrinking.
  const auto r = build_bug_report("0.15.1", "Linux (x86_64)", umlauts, "", "s@x.de");
  EXPECT_LE(r.mailto.size(), kBugReportLinkChars);
  EXPECT_GT(r.mailto.size(), kBugReportLinkChars / 2);  // shrunk by a quarter, not to nothing
  EXPECT_TRUE(r.body.starts_with(kMarker));
  // The draft has to carry the shrunk text too, so that what is shown and what is sent agree.
  EXPECT_EQ(body_in_link(r.mailto), r.body);
  EXPECT_TRUE(r.body.ends_with("--- Ende ---"));
}

TEST(BugReport, PercentEncodingKeepsOnlyUnreservedCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A space becomes %20 and not a plus sign, a character of several bytes is encoded byte by byte,
  // and the percent sign is encoded itself so that decoding is unambiguous.
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {" ", "%20"},
      {"\n", "%0A"},
      {"\xC3\xA4", "%C3%A4"},
      {"a+b&c=d?e/f#g", "a%2Bb%26c%3Dd%3Fe%2Ff%23g"},
      {"%", "%25"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
  EXPECT_EQ(build_bug_report_mailto("support@example.org", "a b", "x\ny"),
            "mailto:support@example.org?subject=a%20b&body=x%0Ay");
}

TEST(BugReport, SystemTextFromOsReleaseOrUname) {
  struct Case {
    std::optional<std::string> os_release;
    std::string expected;
  };
  // Name and version number are preferred to PRETTY_NAME, which leaves the code name out. Without
  // a VERSION_ID the kernel release stands in for it, and without the file the system name is used
  // as well.
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
       "Debian GNU/Linux 12 (x86_64)"},
      {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40 (x86_64)"},
      {"NAME=\"Arch Linux\"\nID=arch\n", "Arch Linux 6.1.0-18-amd64 (x86_64)"},
      {std::nullopt, "Linux 6.1.0-18-amd64 (x86_64)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(system_text_from(c.os_release, "Linux", "6.1.0-18-amd64", "x86_64"), c.expected);
  }
}

class BugReportCommands : public ::testing::Test {
 protected:
  void write_log(const std::string& text) {
    // Opening the stream empties the file first, so the text replaces what was logged before.
    // Binary mode keeps the byte counts exact.
    std::ofstream(h.dir.path() / "logs" / "app.log", std::ios::binary) << text;
  }
  testing::Backend h;
};

TEST_F(BugReportCommands, PrepareReadsTheLogAfresh) {
  (void)log_error("backend", "command", "Schlag nicht gefunden.");
  auto draft = h.ok("prepare_bug_report", {{"description", nullptr}});
  EXPECT_EQ(draft["subject"], "Tessavon Problembericht v0.15.1");
  const std::string body = draft["body"];
  EXPECT_NE(body.find("backend/command: Schlag nicht gefunden."), std::string::npos);
  EXPECT_NE(body.find("\nSystem: "), std::string::npos);
  EXPECT_EQ(body.find("Beschreibung:"), std::string::npos);

  (void)log_error("frontend", "unhandled", "Neuer Fehler");
  draft = h.ok("prepare_bug_report", {{"description", "Hilfe"}});
  EXPECT_NE(draft["body"].get<std::string>().find("frontend/unhandled: Neuer Fehler"), std::string::npos);
  EXPECT_NE(draft["body"].get<std::string>().find("Beschreibung:\nHilfe\n"), std::string::npos);
}

TEST_F(BugReportCommands, ReportReadsOnlyTheLastPartOfABigLog) {
  write_log(log_lines(400, 100));  // 40000 bytes
  auto draft = h.ok("prepare_bug_report", SortedJson::object());
  const std::string body = draft["body"];
  EXPECT_LE(body.size(), kBugReportBodyBytes + kMarker.size());
  // This searches the whole body because the marker may stand behind the head or, after a second
  // cut, at the very start.
  EXPECT_NE(body.find(kMarker + "2025-01-01T00:00:00Z"), std::string::npos);
}

TEST_F(BugReportCommands, MailtoOpensTheLinkOrNamesTheOpenersError) {
  EXPECT_EQ(h.ok("open_bug_report_mailto", {{"description", "Test"}}), nullptr);
  ASSERT_EQ(h.app.opened.size(), 1u);
  const std::string link = h.app.opened[0];
  EXPECT_TRUE(link.starts_with("mailto:support@tessavon.example?subject=Tessavon%20Problembericht%20v0.15.1&body="))
      << link;
  // The second call must give the same body, which holds as long as opening the link adds nothing
  // to the log.
  const auto draft = h.ok("prepare_bug_report", {{"description", "Test"}});
  EXPECT_EQ(body_in_link(link), draft["body"].get<std::string>());

  h.app.open_error = "Operation not supported";
  auto failed = h.call("open_bug_report_mailto", {{"description", nullptr}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), std::string(kMailtoFailedPrefix) + "Operation not supported");
}

TEST_F(BugReportCommands, UninitialisedLogFailsBothCommands) {
  // The fixture has set up its Backend by now, so the log is taken away afterwards. Both commands
  // then fail before a link is opened.
  reset_error_log_for_tests();
  for (const char* name : {"prepare_bug_report", "open_bug_report_mailto"}) {
    auto a = h.call(name, SortedJson::object());
    ASSERT_FALSE(a) << name;
    EXPECT_EQ(a.error(), "error log not initialized");
  }
  EXPECT_TRUE(h.app.opened.empty());
}

}  // namespace
}  // namespace tessavon::shell
