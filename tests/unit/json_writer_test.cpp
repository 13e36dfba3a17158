/*
 * Pins down the exact text that reals and JSON values are written as, by comparing whole strings,
 * and adds a short check of how the parser treats a repeated key and an unfinished object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/json.h"

namespace tessavon {
namespace {

TEST(FormatReal, ShortestRoundTripInTheProgramsForm) {
  struct Case {
    double value;
    const char* expected;
  };
  // The cases sit on both sides of each switch of notation: 1e15 is written out and 1e16 is not,
  // 0.00001 is written out and 0.000001 is not.
  const Case cases[] = {
      {12.0, "12.0"},
      {0.1, "0.1"},
      {1e16, "1e16"},
      {1e-7, "1e-7"},
      {1e15, "1000000000000000.0"},
      {123456789012345.6, "123456789012345.6"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-6, "1.5e-6"},
      {2.5e20, "2.5e20"},
      {-3.25, "-3.25"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {170.0, "170.0"},
      {2.42, "2.42"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_real(c.value), c.expected) << c.expected;
    // The text must read back as the same double. Since -0.0 equals 0.0, only the comparison above
    // covers the sign.
    EXPECT_EQ(std::strtod(format_real(c.value).c_str(), nullptr), c.value) << c.expected;
  }
}

TEST(WriteJson, CompactOrderedWithIntegersRealsAndNull) {
  Json v = Json::object();
  v["b"] = 1;
  v["a"] = 2.0;
  // JSON has no notation for NaN or infinity, so both come out as null.
  v["nan"] = std::numeric_limits<double>::quiet_NaN();
  v["inf"] = std::numeric_limits<double>::infinity();
  v["list"] = Json::array({true, nullptr, "x\"\n"});
  // The largest 64-bit value; a detour through double would change its last digits.
  v["u"] = std::uint64_t{18446744073709551615ull};
  EXPECT_EQ(write_json(v), R"({"b":1,"a":2.0,"nan":null,"inf":null,"list":[true,null,"x\"\n"],"u":18446744073709551615})");
}

TEST(WriteJson, SortedObjectsComeOutInByteOrder) {
  SortedJson v = SortedJson::object();
  v["zeta"] = 1;
  v["Alpha"] = 2;
  v["alpha"] = 3;
  v["\xC3\xA4"] = 4;  // "ä" sorts after every ASCII key
  EXPECT_EQ(write_json(v), "{\"Alpha\":2,\"alpha\":3,\"zeta\":1,\"\xC3\xA4\":4}");
}

TEST(WriteJson, InvalidUtf8BecomesReplacementCharacter) {
  Json v = std::string("a\xFF" "b\xC3");
  // 0xFF never occurs in UTF-8 and 0xC3 lacks its second byte here, so each becomes one U+FFFD.
  EXPECT_EQ(write_json(v), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
}

TEST(WriteJson, PrettyIndentsByTheGivenWidth) {
  Json v = {{"a", Json::array({1, 2})}, {"b", Json::object()}};
  EXPECT_EQ(write_json_pretty(v, 2), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");
}

TEST(ParseJson, DuplicateKeyKeepsTheLastValue) {
  auto v = parse_json(R"({"a":1,"a":2})");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["a"], 2);
  EXPECT_FALSE(parse_json("{"));
}

}  // namespace
}  // namespace tessavon
