// The values of a shape set as its reader hands them on: a dBase row's
// character, numeric and logical values, looked up by alternative column
// names, and polygon rings taken out of a shape record.
//
// Contract: pure functions, callable from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "register/geometry.h"

namespace tessavon::importexport {

inline constexpr std::string_view kRingTooShort = "Polygonring hat zu wenige Punkte.";

// One value of a dBase row, of the three column kinds the import reads.
struct DbfValue {
  enum class Kind { character, numeric, logical };
  Kind kind = Kind::character;
  std::optional<std::string> text;  // character: the stored text (UTF-8)
  std::optional<double> number;     // numeric: none when the field is blank
  std::optional<bool> logical;      // logical: none when unset ("?" or blank)
};

// A dBase row: its character, numeric and logical columns by exact name, in
// table order (columns of other kinds are left out).
using DbfRecord = std::vector<std::pair<std::string, DbfValue>>;

// The first of `names` (exact spelling) whose column holds a value with a
// non-empty text: a character value trimmed, a number in its shortest plain
// form ("3" for 3.0), a logical as "true" or "false".
std::optional<std::string> dbf_text_by_aliases(const DbfRecord& record, std::span<const std::string_view> names);

// The column of exactly this name, or null.
const DbfValue* dbf_field(const DbfRecord& record, std::string_view name);

// The points of one ring (x and y only, in order, nothing closed or
// removed). Fewer than four points: "Polygonring hat zu wenige Punkte.".
Result<registry::Ring> ring_to_points(std::span<const double> xs, std::span<const double> ys);

}  // namespace tessavon::importexport
