// A date as its ISO text: four digits of the year (a sign and more where it
// has them), two of the month and two of the day, and back again.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/clock.h"

namespace tessavon {
namespace {

TEST(IsoDate, EveryDateIsWrittenWithItsDigitsInPlace) {
  struct Case {
    Date date;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{2026, 3, 12}, "2026-03-12"},  {{1900, 1, 1}, "1900-01-01"}, {{2100, 12, 31}, "2100-12-31"},
      {{7, 2, 9}, "0007-02-09"},      {{0, 10, 10}, "0000-10-10"},  {{9999, 99, 99}, "9999-99-99"},
      {{10000, 1, 1}, "10000-01-01"}, {{-5, 1, 1}, "-005-01-01"},   {{2026, 100, 7}, "2026-100-07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_iso_date(c.date), c.text);
  }
  for (const char* text : {"2026-03-12", "2024-02-29", "1900-01-01"}) {
    const auto date = parse_iso_date(text);
    ASSERT_TRUE(date);
    EXPECT_EQ(format_iso_date(*date), text);
  }
}

TEST(UtcStamps, EachStampOfNowHasItsForm) {
  struct Case {
    const char* name;
    std::function<std::string()> stamp;
    const char* form;
  };
  const Case cases[] = {
      {"utc_timestamp_iso", utc_timestamp_iso, R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"},
      {"utc_timestamp_db", utc_timestamp_db, R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"},
      {"utc_date_today", utc_date_today, R"(\d{4}-\d\d-\d\d)"},
      {"local_date_today", local_date_today, R"(\d{4}-\d\d-\d\d)"},
  };
  for (const Case& c : cases) {
    const std::string text = c.stamp();
    EXPECT_TRUE(std::regex_match(text, std::regex(c.form))) << c.name << ": " << text;
  }
}

}  // namespace
}  // namespace tessavon
