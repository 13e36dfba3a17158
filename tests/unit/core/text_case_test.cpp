// Full Unicode case mapping: ASCII texts are cased without ICU, every other
// text by ICU's root locale; both must give the same mapping.
#include <gtest/gtest.h>

#include "core/text.h"

namespace tessavon {
namespace {

TEST(UnicodeCase, AsciiAndOtherTextsMapAlike) {
  struct Case {
    const char* text;
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {
      // The characters next to the letter ranges stay as they are.
      {"@AZ[`az{", "@az[`az{", "@AZ[`AZ{"},
      {"Winterweizen 2024", "winterweizen 2024", "WINTERWEIZEN 2024"},
      {"", "", ""},
      {"Äcker", "äcker", "ÄCKER"},
      {"Straße", "straße", "STRASSE"},
      {"ÖLBERG ölberg", "ölberg ölberg", "ÖLBERG ÖLBERG"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lower_unicode(c.text), c.lower) << c.text;
    EXPECT_EQ(upper_unicode(c.text), c.upper) << c.text;
  }
}

}  // namespace
}  // namespace tessavon

namespace tessavon {
namespace {

TEST(GermanForms, NumbersDatesAndCounts) {
  const std::pair<const char*, const char*> numbers[] = {
      {"180.00", "180,00"},  {"0.75", "0,75"}, {"1234.50", "1.234,50"}, {"-1234567.5", "-1.234.567,5"},
      {"100000", "100.000"}, {"999", "999"},   {"-0.5", "-0,5"},        {"12,5", "12,5"},
      {"1e16", "1e16"},      {"", ""},         {"abc", "abc"},
  };
  for (const auto& [plain, german] : numbers) EXPECT_EQ(german_decimal(plain), german) << plain;
  EXPECT_EQ(german_date("2026-02-20"), "20.02.2026");
  EXPECT_EQ(german_date("2026-2-20"), "2026-2-20");
  EXPECT_EQ(german_date(""), "");
  EXPECT_EQ(count_noun(0, "Datensatz", "Datensätze"), "0 Datensätze");
  EXPECT_EQ(count_noun(1, "Datensatz", "Datensätze"), "1 Datensatz");
  EXPECT_EQ(count_noun(2, "Datensatz", "Datensätze"), "2 Datensätze");
  EXPECT_EQ(count_noun(29393, "Datensatz", "Datensätze"), "29.393 Datensätze");
}

}  // namespace
}  // namespace tessavon
