// The one JSON writer of the program, and the JSON types used everywhere.
//
// `Json` (insertion-ordered) is the tree for the few values that are built
// whole before they are written, its keys in the order they were added: the
// plant-protection export's document, the updater's records, the problem
// report's draft, small nested values inside a record. Every other command
// result, file and message goes straight into its text without a tree: each
// record by its `write_record` through `JsonStream` (json_stream.h), or
// with `JsonWriter` itself. `SortedJson` keeps object keys in ascending
// byte order; it is used for free-form objects such as database rows in
// operation-log payloads, and it is what `parse_json` reads JSON text into
// (a key given twice keeps its last value).
//
// `write_json` is compact (no whitespace); `write_json_pretty` indents by a
// given number of spaces. `JsonWriter` is the same writer as a stream of
// calls, for large documents that are written in one pass without building
// a tree first. All write whole numbers as integers, reals in the
// shortest text that reads back to the same double (plain notation with at
// least one digit after the point for decimal exponents -5..15, exponent
// notation otherwise, e.g. 12.0, 0.1, 1e16, 1e-7), non-finite reals as null,
// and text as UTF-8 with every invalid byte sequence replaced by U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tessavon {

using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

// Writes one JSON document into a growing text buffer. Pretty layout
// (indent > 0): each member or element on its own line, `indent` spaces per
// level, ": " between key and value, empty containers as [] and {}, no
// newline at the end. Compact layout (indent 0): no whitespace at all.
// The caller keeps the calls well-formed (a key before every member value,
// containers closed in order); the writer does not check.
class JsonWriter {
 public:
  explicit JsonWriter(int indent = 0) : indent_(indent), out_(own_) {}
  // Writes onto the end of `out` instead of a buffer of its own.
  explicit JsonWriter(std::string& out, int indent = 0) : indent_(indent), out_(out) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The key of the next member of the open object.
  void key(std::string_view name);

  void string(std::string_view text);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void real(double value);
  void boolean(bool value);
  void null();
  // A whole value, containers included.
  void value(const Json& value);
  void value(const SortedJson& value);
  // A whole value this writer wrote before in the compact layout, as it
  // stands: for records kept as their text until they are written again.
  void raw(std::string_view compact_text) {
    before_value();
    out_ += compact_text;
  }

  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  std::string take() { return std::move(out_); }

 private:
  template <class J>
  void write_value(const J& value);
  void open(char bracket);
  void close(char bracket);
  void before_value();
  // before_value() for the compact layout: whether a comma goes first.
  bool compact_comma();
  // A value written as it is (true, false, null).
  void word(std::string_view text);
  void newline();

  int indent_;
  std::string own_;
  std::string& out_;
  // One entry per open container, nonzero once it has an item (bytes, not
  // std::vector<bool>: read and set for every value written).
  std::vector<unsigned char> has_items_;
  bool after_key_ = false;
};

std::string write_json(const Json& value);
std::string write_json(const SortedJson& value);
std::string write_json_pretty(const Json& value, int indent);
std::string write_json_pretty(const SortedJson& value, int indent);

// Shortest round-trip text of a finite double in the program's JSON form
// ("12.0", "0.1", "1e16", "1e-7"). For a non-finite value it returns "null".
std::string format_real(double value);
// The same text appended to `out`, for writers of many numbers into one
// text they have reserved.
void append_real(std::string& out, double value);

// The same shortest digits in plain notation only, without a point for a
// whole number ("12", "2.345", "0.0000001", "100000000000000000000"): how a
// number of a spreadsheet cell or a dBase column reads as text. Empty for a
// non-finite value.
std::string format_decimal_plain(double value);

// The value, or null when it is absent (result records write every key).
template <class T>
Json json_or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A JSON array of records, each written by its own `to_json` (found by
// argument-dependent lookup in the record's namespace).
template <class T>
Json json_array(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

// Containers nested deeper than this are refused by `parse_json` (the
// outermost array or object is level 1). No record the program reads comes
// near it; the limit keeps recursive walks of a parsed tree off the end of
// the stack.
inline constexpr std::size_t kMaxJsonDepth = 127;

// Parses JSON text (RFC 8259; a leading UTF-8 byte-order mark is skipped),
// as command arguments are read: through `JsonReader` with the lenient
// options (json_reader.h), so a NUL byte between tokens ends the text, a
// number too small for a double reads as zero and an integer without a
// minus sign comes out unsigned. Never throws: a syntax error, ill-formed
// UTF-8 in a string, a number beyond the range of a double and nesting
// deeper than `kMaxJsonDepth` all come back as an error text naming what
// was wrong and, for all but the nesting, where ("number out of range at
// line 1, column 12").
Result<SortedJson> parse_json(std::string_view text);

// Converts between the two JSON kinds (object key order follows the target).
Json to_ordered(const SortedJson& value);
SortedJson to_sorted(const Json& value);

}  // namespace tessavon
