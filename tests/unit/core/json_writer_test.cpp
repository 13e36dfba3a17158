#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/json.h"

namespace tessavon {
namespace {

TEST(FormatReal, ShortestRoundTripInTheProgramsForm) {
  struct Case {
    double value;
    const char* expected;
  };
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
    EXPECT_EQ(std::strtod(format_real(c.value).c_str(), nullptr), c.value) << c.expected;
  }
}

// The program's form built from the shortest digits in exponent form, the
// standard's own: plain from 1e-5 up to below 1e16 (".0" after a whole
// number), "d.ddde±x" beyond.
std::string expected_form(double value) {
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string text(buf, r.ptr);
  const bool negative = text[0] == '-';
  const std::size_t e = text.find('e');
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
    if (text[i] != '.') digits += text[i];
  }
  const int exponent = std::stoi(text.substr(e + 1));
  std::string out = negative ? "-" : "";
  if (exponent < -5 || exponent > 15) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "e" + std::to_string(exponent);
  }
  if (exponent < 0) return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0') + ".0";
  return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

TEST(FormatReal, EveryMagnitudeAgreesWithItsShortestDigits) {
  std::vector<double> values = {0.001, 0.0015, 0.002,  0.01,   0.5,    1.0,     9.0,      10.0,    99.5,
                                100.0, 1000.0, 9999.0, 9999.5, 9999.9, 10000.0, 10000.5,  52.5200, 13.4049,
                                1e-4,  1e-5,   1e5,    1e6,    1.5e15, 1e16,    12345.678};
  for (const double edge : {1e-5, 1e-3, 1.0, 1e4, 1e16}) {
    values.push_back(std::nextafter(edge, 0.0));
    values.push_back(std::nextafter(edge, 1e300));
  }
  for (double whole = 1.0; whole < 2e4; whole = whole * 3 + 1) values.push_back(whole);
  std::mt19937_64 random(20240101);
  std::uniform_real_distribution<double> exponent(-9.0, 19.0), mantissa(1.0, 10.0);
  for (int i = 0; i < 4000; ++i) {
    values.push_back(mantissa(random) * std::pow(10.0, std::floor(exponent(random))));
    // Outline coordinates: degrees with many digits.
    values.push_back(std::uniform_real_distribution<double>(5.0, 60.0)(random));
  }
  for (const double v : values) {
    for (const double signed_value : {v, -v}) {
      const std::string text = format_real(signed_value);
      ASSERT_EQ(text, expected_form(signed_value));
      ASSERT_EQ(std::strtod(text.c_str(), nullptr), signed_value) << text;
    }
  }
}

TEST(WriteJson, CompactOrderedWithIntegersRealsAndNull) {
  Json v = Json::object();
  v["b"] = 1;
  v["a"] = 2.0;
  v["nan"] = std::numeric_limits<double>::quiet_NaN();
  v["inf"] = std::numeric_limits<double>::infinity();
  v["list"] = Json::array({true, nullptr, "x\"\n"});
  v["u"] = std::uint64_t{18446744073709551615ull};
  EXPECT_EQ(write_json(v),
            R"({"b":1,"a":2.0,"nan":null,"inf":null,"list":[true,null,"x\"\n"],"u":18446744073709551615})");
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
  Json v = std::string(
      "a\xFF"
      "b\xC3");
  EXPECT_EQ(write_json(v),
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"");
}

// Texts are scanned eight bytes at a time: a character to escape (or one
// beyond ASCII, or invalid UTF-8) must be found wherever it stands in a
// word, also next to the characters around the ones the scan looks for.
TEST(WriteJson, EveryCharacterToEscapeIsFoundWhereverItStands) {
  struct Special {
    std::string text;
    std::string written;
  };
  const Special specials[] = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\n", "\\n"},
      {"\x01", "\\u0001"},
      {"\x1f", "\\u001f"},
      {"\xC3\xA4", "\xC3\xA4"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"!", "!"},
      {"#", "#"},
      {"[", "["},
      {"]", "]"},
      {" ", " "},
      {"\x7f", "\x7f"},
  };
  for (const auto& sp : specials) {
    for (std::size_t at = 0; at <= 17; ++at) {
      const std::string before(at, 'a'), after(17 - at, 'z');
      EXPECT_EQ(write_json(Json(before + sp.text + after)), "\"" + before + sp.written + after + "\"")
          << "at " << at << ": " << sp.written;
    }
  }
}

TEST(WriteJson, PrettyIndentsByTheGivenWidth) {
  Json v = {{"a", Json::array({1, 2})}, {"b", Json::object()}};
  EXPECT_EQ(write_json_pretty(v, 2), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");
}

// Keys, texts and the words true, false and null are written whole with
// their comma in the compact layout and through the separators in the
// pretty one: each kind of value after another, in an object and in an
// array, in both layouts.
TEST(WriteJson, EveryKindOfValueFollowsAnotherInBothLayouts) {
  const Json items = Json::array({"eins", true, false, nullptr, 2, 2.5, "t\"x", Json::object()});
  Json v = Json::object();
  v["text"] = "eins";
  v["yes"] = true;
  v["no"] = false;
  v["none"] = nullptr;
  v["k\"ey"] = "x";
  v["items"] = items;
  EXPECT_EQ(write_json(v), R"({"text":"eins","yes":true,"no":false,"none":null,"k\"ey":"x",)"
                           R"("items":["eins",true,false,null,2,2.5,"t\"x",{}]})");
  EXPECT_EQ(write_json_pretty(v, 1),
            "{\n \"text\": \"eins\",\n \"yes\": true,\n \"no\": false,\n \"none\": null,\n \"k\\\"ey\": \"x\",\n"
            " \"items\": [\n  \"eins\",\n  true,\n  false,\n  null,\n  2,\n  2.5,\n  \"t\\\"x\",\n  {}\n ]\n}");
  EXPECT_EQ(write_json(Json("allein")), "\"allein\"");
  EXPECT_EQ(write_json(Json(nullptr)), "null");
}

TEST(ParseJson, DuplicateKeyKeepsTheLastValue) {
  auto v = parse_json(R"({"a":1,"a":2})");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["a"], 2);
}

// Arguments arrive as JSON text from the page or over HTTP; no text may
// make the reader throw (the window would end inside a GTK signal handler,
// the server would answer 500 without a word).
TEST(ParseJson, EveryFailureIsAnErrorTextNeverAnException) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string syntax = "syntax error while parsing value - ";
  const Case cases[] = {
      // beyond the range of a double: located at the number's first digit
      {"1e400", "number out of range at line 1, column 1"},
      {R"({"jahr":-1e400})", "number out of range at line 1, column 9"},
      {"[1,\n 2e999]", "number out of range at line 2, column 2"},
      // ill-formed UTF-8 and lone surrogates; the text never quotes the raw bytes
      {"\"a\xC3\"", syntax + "invalid string: ill-formed UTF-8 byte at line 1, column 4"},
      {"[\"\xFF\xFE\"]", syntax + "invalid string: ill-formed UTF-8 byte at line 1, column 3"},
      {"\"\\ud800\"",
       syntax + "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF at line 1, column 8"},
      {"\xFF", syntax + "invalid literal at line 1, column 1"},
      // syntax
      {"", syntax + "unexpected end of input; expected '[', '{', or a literal at line 1, column 1"},
      {"{",
       "syntax error while parsing object key - unexpected end of input; expected string literal at line 1, column 2"},
      {"[1,]", syntax + "unexpected ']'; expected '[', '{', or a literal at line 1, column 4"},
      {"{} x", syntax + "invalid literal at line 1, column 4"},
      // depth: the outermost container is level 1
      {std::string(128, '[') + std::string(128, ']'), "nested deeper than 127 levels"},
      // far beyond any stack a recursive walk could take
      {std::string(1000000, '['), "nested deeper than 127 levels"},
  };
  for (const auto& c : cases) {
    Result<SortedJson> r;
    ASSERT_NO_THROW(r = parse_json(c.text)) << c.text.substr(0, 40);
    ASSERT_FALSE(r) << c.text.substr(0, 40);
    EXPECT_EQ(r.error(), c.error) << c.text.substr(0, 40);
  }
}

TEST(ParseJson, ReadsTheLimitsThatAreStillValid) {
  EXPECT_TRUE(parse_json(std::string(127, '[') + std::string(127, ']')));
  auto big = parse_json(R"([1.7976931348623157e308,-1e-400,18446744073709551615,"\u00e4"])");
  ASSERT_TRUE(big) << big.error();
  EXPECT_EQ((*big)[0], 1.7976931348623157e308);
  EXPECT_EQ((*big)[1], 0.0);  // underflow is no error: it reads as zero
  EXPECT_TRUE((*big)[2].is_number_unsigned());
  EXPECT_EQ((*big)[3], "\xC3\xA4");
  // a byte-order mark before the value is skipped
  auto bom = parse_json("\xEF\xBB\xBF{\"a\":[{}]}");
  ASSERT_TRUE(bom) << bom.error();
  EXPECT_EQ(write_json(*bom), R"({"a":[{}]})");
}

// What command arguments have always been allowed beyond strict JSON, and
// the number kinds they have always come out as.
TEST(ParseJson, KeepsTheLenienceAndNumberKindsOfCommandArguments) {
  // A NUL byte between tokens ends the text.
  auto cut = parse_json(std::string("{\"a\":1}\0 not read", 17));
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(write_json(*cut), R"({"a":1})");
  EXPECT_EQ(parse_json(std::string("12\0x", 4)).value(), 12);

  auto v = parse_json(R"([5,-5,-0,0,9223372036854775808,-9223372036854775809,-1e-400,2.5e-324])");
  ASSERT_TRUE(v) << v.error();
  const auto& n = *v;
  EXPECT_TRUE(n[0].is_number_unsigned());  // no minus sign: unsigned
  EXPECT_TRUE(n[1].is_number_integer() && !n[1].is_number_unsigned());
  EXPECT_TRUE(n[2].is_number_integer() && !n[2].is_number_unsigned());
  EXPECT_TRUE(n[3].is_number_unsigned());
  EXPECT_TRUE(n[4].is_number_unsigned());
  EXPECT_TRUE(n[5].is_number_float());
  EXPECT_TRUE(n[6].is_number_float());
  EXPECT_TRUE(std::signbit(n[6].get<double>()));           // underflow keeps its sign
  EXPECT_EQ(n[7].get<double>(), 4.9406564584124654e-324);  // the smallest subnormal still reads
}

}  // namespace
}  // namespace tessavon
