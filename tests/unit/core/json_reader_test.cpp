// The strict pull reader: what it refuses, how it tells integers from
// reals, the nesting limit, the skipping of values of any depth, and the
// streamed reading that must read every document as the whole text does.
#include <gtest/gtest.h>

#include <algorithm>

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
  auto v = read_document(R"({"i":-7,"big":18446744073709551615,"huge":18446744073709551616,"r":29.0,"e":1e2,)"
                         R"("s":"\u00e4\ud83d\ude00\t\/","z":"a\u0000b"})");
  ASSERT_TRUE(v) << v.error();
  EXPECT_TRUE((*v)["i"].is_number_integer());
  EXPECT_EQ((*v)["i"], -7);
  EXPECT_TRUE((*v)["big"].is_number_unsigned());
  EXPECT_TRUE((*v)["huge"].is_number_float());
  EXPECT_TRUE((*v)["r"].is_number_float());
  EXPECT_TRUE((*v)["e"].is_number_float());
  EXPECT_EQ((*v)["s"], "\xC3\xA4\xF0\x9F\x98\x80\t/");
  EXPECT_EQ((*v)["z"].get<std::string>(), std::string("a\0b", 3));
  // An object that names a key twice could be read two ways: refused, at
  // any depth; command arguments keep the last value as they always have.
  for (const std::string_view doc :
       {R"({"dup":1,"dup":2})", R"({"a":[{"x":1,"b":2,"x":3}]})", R"({"k":1,"\u006b":2})", R"({"b":1,"a":2,"b":3})",
        R"({"b":1,"c":2,"a":3,"b":4})", R"({"a":1,"b":2,"c":3,"a":4})"}) {
    auto twice = read_document(doc);
    ASSERT_FALSE(twice) << doc;
    EXPECT_TRUE(twice.error().starts_with("duplicate key `")) << twice.error();
    JsonReader check(doc);
    EXPECT_FALSE(check.check_value()) << doc;
  }
  EXPECT_EQ((*parse_json(R"({"dup":1,"dup":2})"))["dup"], 2);
}

// A string is read in runs between the bytes that end one: a byte that
// ends the run, escapes or lies beyond ASCII counts wherever it stands, in
// a long string as in a short one.
TEST(JsonReader, EveryByteOfAStringCountsWhereverItStands) {
  struct Case {
    const char* name;
    std::string put;    // written into the string
    std::string text;   // the text read back (when it reads)
    std::string error;  // else the fault, "{col}" for the column of the byte
  };
  const Case cases[] = {
      {"escape", "\\n", "\n", ""},
      {"quote escaped", "\\\"", "\"", ""},
      {"two-byte character", "\xC3\xA4", "\xC3\xA4", ""},
      {"four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", ""},
      {"delete is plain", "\x7F", "\x7F", ""},
      {"space is plain", " ", " ", ""},
      {"control character", "\x01", "", "control character in a string at line 1, column {col}"},
      {"unit separator", "\x1F", "", "control character in a string at line 1, column {col}"},
      {"tab", "\t", "", "control character in a string at line 1, column {col}"},
      {"ill-formed UTF-8", "\xC3(", "", "ill-formed UTF-8 in a string at line 1, column 2"},
      {"a lone continuation byte", "\x80", "", "ill-formed UTF-8 in a string at line 1, column 2"},
      {"the quote ends it", "\"", "", "unexpected text after the document at line 1, column {next}"},
      {"invalid escape", "\\x", "", "invalid escape in a string at line 1, column {col+1}"},
      {"ill-formed UTF-8 after an escape", "\\n\xC3(", "", "ill-formed UTF-8 in a string at line 1, column {col+2}"},
      {"control character after an escape", "\\t\x02", "", "control character in a string at line 1, column {col+2}"},
      {"escapes side by side", "\\\\\\/\\b\\f\\r", "\\/\b\f\r", ""},
      {"escaped character", "\\u00e4", "\xC3\xA4", ""},
  };
  for (const Case& c : cases) {
    for (std::size_t before = 0; before < 20; ++before) {
      for (const std::size_t after : {std::size_t{0}, std::size_t{3}, std::size_t{17}}) {
        SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(before) + " bytes, " + std::to_string(after) +
                     " follow");
        const std::string doc = "\"" + std::string(before, 'a') + c.put + std::string(after, 'b') + "\"";
        auto r = read_document(doc);
        // Checked only, and kept as written to be decoded later: the same
        // verdict, text and fault.
        JsonReader check_in(doc);
        Status checked = check_in.check_value();
        if (checked) checked = check_in.finish();
        JsonReader written_in(doc);
        auto written = written_in.read_string_as_written();
        if (c.error.empty()) {
          ASSERT_TRUE(r) << r.error();
          const std::string text = std::string(before, 'a') + c.text + std::string(after, 'b');
          EXPECT_EQ(r->get<std::string>(), text);
          EXPECT_TRUE(checked) << checked.error();
          ASSERT_TRUE(written) << written.error();
          std::string decoded;
          JsonReader::append_string_text(*written, decoded);
          EXPECT_EQ(decoded, text);
          continue;
        }
        ASSERT_FALSE(r);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), r.error());
        std::string error = c.error;
        for (const auto& [mark, column] :
             {std::pair{"{col}", before + 2}, std::pair{"{col+1}", before + 3}, std::pair{"{col+2}", before + 4}}) {
          if (const auto at = error.find(mark); at != std::string::npos) {
            error.replace(at, std::string_view(mark).size(), std::to_string(column));
          }
        }
        if (const auto at = error.find("{next}"); at != std::string::npos) {
          error.replace(at, 6, std::to_string(before + 3));
        }
        EXPECT_EQ(r.error(), error);
      }
    }
  }
}

// A string kept as written and decoded later gives the text the reader
// gives at once, whatever escapes it holds and wherever they stand.
TEST(JsonReader, WrittenStringDecodesLaterAsReadAtOnce) {
  for (const std::string_view doc :
       {R"("plain")", R"("")", R"("\\")", R"("a\"b\\c\/d")", R"("\b\f\n\r\t")", R"("\u00e4x\u20ac")",
        R"("\ud83d\ude00")", R"("x\ud83d\ude00y\u0000z\n")", "\"\xC3\xA4 \\u00e4\""}) {
    JsonReader now(doc);
    auto text = now.read_string();
    ASSERT_TRUE(text) << doc << ": " << text.error();
    JsonReader later(doc);
    auto written = later.read_string_as_written();
    ASSERT_TRUE(written) << doc << ": " << written.error();
    std::string out = "pre";
    JsonReader::append_string_text(*written, out);
    EXPECT_EQ(out, "pre" + *text) << doc;
  }
}

// The keys of every object in the value that comes next, depth first
// (objects inside arrays skipped), and the first refusal.
template <class Next>
void collect_keys(JsonReader& in, const Next& next, std::vector<std::string>& keys, std::string& fault) {
  auto kind = in.peek();
  if (!kind) {
    fault = kind.error();
    return;
  }
  if (*kind != JsonReader::Kind::object) {
    if (auto s = in.skip_value(); !s) fault = s.error();
    return;
  }
  if (auto s = in.begin_object(); !s) {
    fault = s.error();
    return;
  }
  for (;;) {
    auto key = next(in);
    if (!key) {
      fault = key.error();
      return;
    }
    if (!*key) return;
    keys.push_back(std::move(**key));
    collect_keys(in, next, keys, fault);
    if (!fault.empty()) return;
  }
}

// Keys kept as written give the keys `next_key` gives, and the same
// refusals.
TEST(JsonReader, KeysAsWrittenAreTheKeysReadAtOnce) {
  const auto as_written = [](JsonReader& in) -> Result<std::optional<std::string>> {
    auto key = in.next_key_as_written();
    if (!key) return fail(std::move(key.error()));
    if (!*key) return std::optional<std::string>{};
    std::string text;
    JsonReader::append_string_text(**key, text);
    return std::optional(std::move(text));
  };
  const auto at_once = [](JsonReader& in) { return in.next_key(); };
  for (const std::string_view doc :
       {R"({})", R"({"a":1,"b":{"c":[1,{"d":2}],"e":{}}})", R"( { "x\u00e4\"y" : null , "" : true } )",
        R"({"\ud83d\ude00":1,"plain":"\"v\""})", R"({"a":1,})", R"({"a" 1})", R"({"a\x":1})", R"({"a":1)", R"({1:2})",
        "{\"\xC3\xA4\":1}", "{\"\xC3\":1}"}) {
    std::vector<std::string> keys, written_keys;
    std::string fault, written_fault;
    JsonReader now(doc);
    collect_keys(now, at_once, keys, fault);
    JsonReader later(doc);
    collect_keys(later, as_written, written_keys, written_fault);
    EXPECT_EQ(written_keys, keys) << doc;
    EXPECT_EQ(written_fault, fault) << doc;
  }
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

// One tokenizer, two wordings: the options that `parse_json` reads command
// arguments with name each fault in the words the page and the test server
// have always shown, at the byte where reading stopped, while the reader's
// own words stay as they are.
TEST(JsonReader, ArgumentWordsNameTheSameFaultsWhereReadingStopped) {
  const JsonReadOptions arguments{.byte_order_mark = true, .nul_ends_text = true, .words = JsonErrorWords::arguments};
  struct Case {
    std::string text;
    std::string reader;
    std::string arguments;
  };
  const std::string value = "syntax error while parsing value - ";
  const Case cases[] = {
      {"{\"a\" 1}", "expected ':' after a key at line 1, column 6",
       "syntax error while parsing object separator - unexpected number literal; expected ':' at line 1, column 6"},
      {"{\"a\":1 \"b\":2}", "expected ',' or '}' after a member at line 1, column 8",
       "syntax error while parsing object - unexpected string literal; expected '}' at line 1, column 10"},
      {"[1 \"x\"]", "expected ',' or ']' after an element at line 1, column 4",
       "syntax error while parsing array - unexpected string literal; expected ']' at line 1, column 6"},
      {"{\"a\":}", "unexpected '}', expected a value at line 1, column 6",
       value + "unexpected '}'; expected '[', '{', or a literal at line 1, column 6"},
      {"true false", "unexpected text after the document at line 1, column 6",
       value + "unexpected false literal; expected end of input at line 1, column 10"},
      // a leading zero ends the number; the digit after it is the stray token
      {"01", "invalid number: leading zero at line 1, column 2",
       value + "unexpected number literal; expected end of input at line 1, column 2"},
      {"-", "invalid number at line 1, column 2",
       value + "invalid number; expected digit after '-' at line 1, column 2"},
      {"1.", "invalid number: no digit after the point at line 1, column 3",
       value + "invalid number; expected digit after '.' at line 1, column 3"},
      {"1e", "invalid number: no digit in the exponent at line 1, column 3",
       value + "invalid number; expected '+', '-', or digit after exponent at line 1, column 3"},
      {"1e+", "invalid number: no digit in the exponent at line 1, column 4",
       value + "invalid number; expected digit after exponent sign at line 1, column 4"},
      {"tru", "invalid literal at line 1, column 1", value + "invalid literal at line 1, column 4"},
      {"[1 x]", "expected ',' or ']' after an element at line 1, column 4",
       "syntax error while parsing array - invalid literal at line 1, column 4"},
      {"\"a\x01\"", "control character in a string at line 1, column 3",
       value + "invalid string: control character U+0001 (SOH) must be escaped to \\u0001 at line 1, column 3"},
      {"\"\t\"", "control character in a string at line 1, column 2",
       value + "invalid string: control character U+0009 (HT) must be escaped to \\u0009 or \\t at line 1, column 2"},
      {"\"\\x\"", "invalid escape in a string at line 1, column 3",
       value + "invalid string: forbidden character after backslash at line 1, column 3"},
      {"\"\\", "unterminated string at line 1, column 3",
       value + "invalid string: forbidden character after backslash at line 1, column 3"},
      {"\"abc", "unterminated string at line 1, column 5",
       value + "invalid string: missing closing quote at line 1, column 5"},
      {"\"\\u12G4\"", "invalid \\u escape in a string at line 1, column 4",
       value + "invalid string: '\\u' must be followed by 4 hex digits at line 1, column 6"},
      {"\"\\udc00\"", "lone surrogate in a string at line 1, column 8",
       value + "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF at line 1, column 7"},
      {"\"\\ud800\\u0041\"", "lone surrogate in a string at line 1, column 14",
       value + "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF at line 1, column 13"},
      // ill-formed UTF-8: the reader points at the run, the arguments at the byte
      {"\"\xE0\x80\"", "ill-formed UTF-8 in a string at line 1, column 2",
       value + "invalid string: ill-formed UTF-8 byte at line 1, column 3"},
      {"{\"a\xFF\":1}", "ill-formed UTF-8 in a string at line 1, column 3",
       "syntax error while parsing object key - invalid string: ill-formed UTF-8 byte at line 1, column 4"},
      {"\xEF\xBBx", "unexpected byte 0xEF, expected a value at line 1, column 1",
       value + "invalid BOM; must be 0xEF 0xBB 0xBF if given at line 1, column 3"},
      {std::string("[1,\0", 4), "unexpected byte 0x00, expected a value at line 1, column 4",
       value + "unexpected end of input; expected '[', '{', or a literal at line 1, column 4"},
      {"\n[\n 1,\n 1e400]", "number out of range at line 4, column 2", "number out of range at line 4, column 2"},
      {std::string(128, '['), "nested deeper than 127 levels at line 1, column 128", "nested deeper than 127 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto strict = read_document(c.text);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error(), c.reader);
    JsonReader in(c.text, arguments);
    auto lenient = in.read_value();
    const std::string error = lenient ? in.finish().error() : lenient.error();
    EXPECT_EQ(error, c.arguments);
  }
}

// A source that hands out `text` `piece` bytes at a time, and says how far
// the reader has pulled.
struct PieceSource {
  std::string text;
  std::size_t piece = 1;
  std::size_t given = 0;

  JsonSource source() {
    return [this](char* into, std::size_t room) -> Result<std::size_t> {
      const std::size_t n = std::min({piece, room, text.size() - given});
      std::copy_n(text.data() + given, n, into);
      given += n;
      return n;
    };
  }
};

// The document's tree, or the first error, once read through `in`.
std::string read_through(JsonReader& in) {
  auto v = in.read_value();
  if (!v) return "error: " + v.error();
  if (auto end = in.finish(); !end) return "error: " + end.error();
  return v->dump();
}

// Every document reads as a stream as it reads whole, however its bytes
// come: the same tree, or the same error at the same line and column.
TEST(JsonReader, AStreamReadsEveryDocumentAsTheWholeText) {
  const std::string long_text(200000, 'x');
  const std::vector<std::string> documents = {
      "",
      "{}",
      "  [1, 2.5, -3, 1e3, true, false, null, \"a\\\"b\\\\\", {\"k\": [[], {}]}]  ",
      "{\"a\":1,\"b\":{\"c\":[1,2,{\"d\":\"\\u00e4\\ud83d\\ude00\"}]}}",
      "[\"" + long_text + "\", 12345678901234567890, \"" + long_text + "\\\"\"]",
      "{\n  \"a\": [\n    1,\n    x\n  ]\n}",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "[1 2]",
      "01",
      "1.",
      "[123",
      "tru",
      "\"abc",
      "{} x",
      "{\"a\":1,\"a\":2}",
      "\n[\n 1,\n 1e400]",
      std::string(128, '['),
      std::string(3000, '\n') + "[" + std::string(5000, ' ') + "1,\n  nul]",
      // Faults far into a document of many lines and of one long line, so
      // that the bytes before them were dropped a window at a time.
      [] {
        std::string rows = "[\n";
        for (int i = 0; i < 20000; ++i) rows += "  {\"id\": \"row-" + std::to_string(i) + "\", \"n\": 1},\r\n";
        return rows + "  {\"id\": x}\n]";
      }(),
      [] {
        std::string line = "\n\n[";
        for (int i = 0; i < 100000; ++i) line += "1,";
        return line + "\"a\\\"\n\"]";
      }(),
  };
  for (const auto& text : documents) {
    SCOPED_TRACE(text.substr(0, 60));
    JsonReader whole(text);
    const std::string expected = read_through(whole);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, std::size_t{1} << 20}) {
      SCOPED_TRACE(piece);
      PieceSource bytes{text, piece};
      JsonReader streamed(bytes.source(), JsonReadOptions{});
      EXPECT_EQ(read_through(streamed), expected);
    }
  }
}

// A stream is read step by step: only what one step needs is held, a step
// that needs more than its limit refuses the document, the reader's place
// counts every byte read, and a source's failure ends the reading.
TEST(JsonReader, AStreamHoldsOneStepAtATime) {
  std::string text = "[";
  for (int i = 0; i < 20000; ++i) text += std::string(i ? "," : "") + "{\"id\":\"entry-" + std::to_string(i) + "\"}";
  text += ",\"" + std::string(5000, 'y') + "\"]";
  PieceSource bytes{text, 1000};
  JsonReader in(bytes.source(), JsonReadOptions{.stream_step_limit = 4096});
  ASSERT_TRUE(in.begin_array());
  std::size_t entries = 0;
  std::size_t most_ahead = 0;
  for (;;) {
    auto more = in.next_element();
    ASSERT_TRUE(more) << more.error();
    ASSERT_TRUE(*more);
    if (auto kind = in.peek(); !kind || *kind != JsonReader::Kind::object) break;
    ASSERT_TRUE(in.read_value());
    ++entries;
    most_ahead = std::max<std::size_t>(most_ahead, bytes.given - in.offset());
  }
  EXPECT_EQ(entries, 20000u);
  EXPECT_LT(most_ahead, 256u << 10) << "the reader pulled far ahead of what it read";
  auto long_string = in.read_string();
  ASSERT_FALSE(long_string);
  EXPECT_TRUE(in.too_long());
  EXPECT_TRUE(long_string.error().starts_with("a step of the document longer than 4096 bytes")) << long_string.error();

  // Whitespace between steps belongs to none of them, however long.
  PieceSource spaced{"[1," + std::string(100000, ' ') + "2" + std::string(100000, '\n') + "]", 5000};
  JsonReader loose(spaced.source(), JsonReadOptions{.stream_step_limit = 4096});
  ASSERT_TRUE(loose.begin_array());
  for (const std::int64_t expected : {1, 2}) {
    ASSERT_EQ(loose.next_element(), true);
    auto n = loose.read_number();
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(n->int64, expected);
  }
  EXPECT_EQ(loose.next_element(), false);
  EXPECT_TRUE(loose.finish());

  PieceSource counted{"[1,\n 22]", 2};
  JsonReader place(counted.source(), JsonReadOptions{});
  ASSERT_TRUE(place.begin_array());
  ASSERT_TRUE(place.next_element());
  ASSERT_TRUE(place.read_number());
  ASSERT_TRUE(place.next_element());
  ASSERT_TRUE(place.read_number());
  EXPECT_EQ(place.offset(), 7u);
  EXPECT_FALSE(place.too_long());

  std::size_t calls = 0;
  JsonReader broken(
      [&](char* into, std::size_t) -> Result<std::size_t> {
        if (calls++ > 0) return fail("connection lost");
        std::copy_n("[1,", 3, into);
        return 3;
      },
      JsonReadOptions{});
  auto tree = broken.read_value();
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error(), "connection lost");
}

}  // namespace
}  // namespace tessavon
