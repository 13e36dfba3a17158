// A strict pull reader of JSON text, for readers of outside documents that
// must see every member as it was written: a key given twice, an integer
// apart from a real, the exact end of the document.
//
// Contract:
// - Never throws; every failure is an error text that says what was wrong
//   and where ("… at line 3, column 17"). After a failure the reader must
//   not be used further.
// - Whitespace between tokens is space, tab, line feed and carriage return;
//   a byte-order mark, comments and trailing commas are syntax errors.
// - Strings must be well-formed UTF-8; escapes are decoded, and a lone
//   surrogate escape is refused.
// - Containers opened with `begin_object`/`begin_array`, and those inside a
//   value taken with `read_value`, count against the nesting limit (the
//   document's outer container is level 1). `skip_value` skips a value of
//   any depth without recursion and without that limit, so a hostile
//   document cannot exhaust the stack.
// - The reader only borrows the text; it must outlive the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace tessavon {

class JsonReader {
 public:
  enum class Kind { object, array, string, number, boolean, null };

  struct Number {
    enum class Type { int64, uint64, real };
    Type type = Type::int64;
    std::int64_t int64 = 0;    // set for Type::int64
    std::uint64_t uint64 = 0;  // set for Type::uint64 (non-negative integers beyond int64)
    double real = 0.0;         // set for every type
    std::string_view text;     // the number as written
  };

  static constexpr int kDefaultMaxDepth = 127;

  explicit JsonReader(std::string_view text, int max_depth = kDefaultMaxDepth)
      : text_(text), max_depth_(max_depth) {}

  // The kind of the next value, without consuming it.
  Result<Kind> peek();

  // Opens an object; then `next_key` until it answers none.
  Status begin_object();
  // The key of the next member (its ':' consumed, its value next), or none
  // when the object ends (the '}' consumed).
  Result<std::optional<std::string>> next_key();

  // Opens an array; then `next_element` until it answers false.
  Status begin_array();
  // True when another element follows (its value next), false when the
  // array ends (the ']' consumed).
  Result<bool> next_element();

  Result<std::string> read_string();
  Result<Number> read_number();
  Result<bool> read_boolean();
  Status read_null();

  // The next value as a tree: integers as integers (unsigned beyond the
  // signed range), other numbers as reals; a key given twice in an object
  // keeps its last value.
  Result<SortedJson> read_value();

  // Passes over the next value, whatever it holds; still checks its syntax.
  Status skip_value();

  // Succeeds when only whitespace is left.
  Status finish();

  // "{what} at line L, column C" for the position of the next unread byte.
  std::string error_at(std::string_view what) const;
  // How a value of this kind is named in messages ("a string", "an object").
  static std::string_view kind_name(Kind kind);

 private:
  void skip_whitespace();
  bool at_end() const { return pos_ >= text_.size(); }
  char current() const { return text_[pos_]; }
  Status open(char bracket);
  Status expect_key_separator(std::string& key);
  Status scan_string(std::string* out);
  Status scan_number(Number* out);
  Status scan_literal(std::string_view word);
  Status skip_scalar();

  std::string_view text_;
  std::size_t pos_ = 0;
  int max_depth_;
  std::vector<bool> first_;  // per open container: no member or element read yet
};

}  // namespace tessavon
