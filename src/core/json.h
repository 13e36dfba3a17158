// The one JSON writer of the program, and the JSON types used everywhere.
//
// `Json` (insertion-ordered) is the value every result record is built as,
// so that keys come out in the order the record defines. `SortedJson` keeps
// object keys in ascending byte order; it is used for free-form objects such
// as database rows in operation-log payloads, and it is also what incoming
// JSON text is parsed into (a key given twice keeps its last value).
//
// `write_json` is compact (no whitespace); `write_json_pretty` indents by a
// given number of spaces. Both write whole numbers as integers, reals in the
// shortest text that reads back to the same double (plain notation with at
// least one digit after the point for decimal exponents -5..15, exponent
// notation otherwise, e.g. 12.0, 0.1, 1e16, 1e-7), non-finite reals as null,
// and text as UTF-8 with every invalid byte sequence replaced by U+FFFD.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tessavon {

using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

std::string write_json(const Json& value);
std::string write_json(const SortedJson& value);
std::string write_json_pretty(const Json& value, int indent);
std::string write_json_pretty(const SortedJson& value, int indent);

// Appends `text` as a JSON string (quoted, escaped, invalid UTF-8 replaced
// by U+FFFD), exactly as the writers above write every string.
void append_json_string(std::string& out, std::string_view text);

// Shortest round-trip text of a finite double in the program's JSON form
// ("12.0", "0.1", "1e16", "1e-7"). For a non-finite value it returns "null".
std::string format_real(double value);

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

// Parses JSON text. Errors carry the parser's message.
Result<SortedJson> parse_json(std::string_view text);

// Converts between the two JSON kinds (object key order follows the target).
Json to_ordered(const SortedJson& value);
SortedJson to_sorted(const Json& value);

}  // namespace tessavon
