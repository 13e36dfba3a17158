// The strict pull reader: what it refuses, how it tells integers from
// reals, the nesting limit and the skipping of values of any depth.
#include <gtest/gtest.h>

#include "core/json_reader.h"

namespace tessavon {
namespace {

// Reads one whole document as a tree.
Result<SortedJson> read_document(std::string_view text) {
  JsonReader in(text);
  auto v = in.read_value();
  if (!v) return v;
  if (auto end = in.finish(); !end) return fail(end.error());
  return v;
}

TEST(JsonReader, RefusesWhatIsNotStrictJson) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "unexpected end of the document, expected a value at line 1, column 1"},
      {"\xEF\xBB\xBF{}", "unexpected byte 0xEF, expected a value at line 1, column 1"},
      {"{} x", "unexpected text after the document at line 1, column 4"},
      {"[1,]", "unexpected ']', expected a value at line 1, column 4"},
      {"{\"a\":1,}", "expected a key at line 1, column 8"},
      {"{\"a\" 1}", "expected ':' after a key at line 1, column 6"},
      {"[1 2]", "expected ',' or ']' after an element at line 1, column 4"},
      {"01", "invalid number: leading zero at line 1, column 2"},
      {"1.", "invalid number: no digit after the point at line 1, column 3"},
      {"-", "invalid number at line 1, column 2"},
      {"1e400", "number out of range at line 1, column 1"},
      {"tru", "invalid literal at line 1, column 1"},
      {"\"a\x01\"", "control character in a string at line 1, column 3"},
      {"\"a\xC3\"", "ill-formed UTF-8 in a string at line 1, column 2"},
      {"\"\\ud800\"", "lone surrogate in a string at line 1, column 8"},
      {"\"\\udc00\"", "lone surrogate in a string at line 1, column 8"},
      {"\"\\x\"", "invalid escape in a string at line 1, column 3"},
      {"\"abc", "unterminated string at line 1, column 5"},
      {"// c\n{}", "unexpected '/', expected a value at line 1, column 1"},
      {"{\n  \"a\": [\n    1,\n    x\n  ]\n}", "unexpected 'x', expected a value at line 4, column 5"},
  };
  for (const auto& c : cases) {
    auto r = read_document(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(JsonReader, KeepsIntegersApartFromRealsAndDecodesStrings) {
  auto v = read_document(
      R"({"i":-7,"big":18446744073709551615,"huge":18446744073709551616,"r":29.0,"e":1e2,)"
      R"("s":"\u00e4\ud83d\ude00\t\/","z":"a\u0000b","dup":1,"dup":2})");
  ASSERT_TRUE(v) << v.error();
  EXPECT_TRUE((*v)["i"].is_number_integer());
  EXPECT_EQ((*v)["i"], -7);
  EXPECT_TRUE((*v)["big"].is_number_unsigned());
  EXPECT_TRUE((*v)["huge"].is_number_float());
  EXPECT_TRUE((*v)["r"].is_number_float());
  EXPECT_TRUE((*v)["e"].is_number_float());
  EXPECT_EQ((*v)["s"], "\xC3\xA4\xF0\x9F\x98\x80\t/");
  EXPECT_EQ((*v)["z"].get<std::string>(), std::string("a\0b", 3));
  EXPECT_EQ((*v)["dup"], 2);  // a free-form object keeps the last value
}

TEST(JsonReader, NestingLimitCountsTheOuterContainerAsLevelOne) {
  const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(read_document(nested(127)));
  auto deep = read_document(nested(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "nested deeper than 127 levels at line 1, column 128");
}

TEST(JsonReader, SkipsValuesOfAnyDepthWithoutRecursion) {
  // A million levels would exhaust the stack of a recursive reader.
  const int levels = 1000000;
  std::string doc = "{\"skip\":" + std::string(levels, '[') + "{\"k\":\"v\"}" + std::string(levels, ']') + ",\"x\":1}";
  JsonReader in(doc);
  ASSERT_TRUE(in.begin_object());
  auto key = in.next_key();
  ASSERT_TRUE(key && *key && **key == "skip");
  ASSERT_TRUE(in.skip_value());
  key = in.next_key();
  ASSERT_TRUE(key && *key && **key == "x");
  ASSERT_TRUE(in.read_number());
  key = in.next_key();
  ASSERT_TRUE(key && !*key);
  EXPECT_TRUE(in.finish());

  // Skipping still checks the syntax of what it passes over.
  for (std::string bad : {"[1,{\"a\":]}]", "[1}", "{\"a\":1,}", "[\"\xFF\"]", "[[[", "{\"a\"}"}) {
    JsonReader skipper(bad);
    EXPECT_FALSE(skipper.skip_value()) << bad;
  }
}

}  // namespace
}  // namespace tessavon
