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
