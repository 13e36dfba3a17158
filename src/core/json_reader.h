// The one JSON tokenizer of the program, as a pull reader: strict for
// readers of outside documents that must see every member as it was written
// (a key given twice, an integer apart from a real, the exact end of the
// document), and with `JsonReadOptions` as lenient as command arguments have
// always been read (`parse_json` reads them through it).
//
// Contract:
// - Never throws; every failure is an error text that says what was wrong
//   and where ("… at line 3, column 17"). After a failure the reader must
//   not be used further.
// - Whitespace between tokens is space, tab, line feed and carriage return;
//   a byte-order mark, comments and trailing commas are syntax errors
//   (a leading byte-order mark is skipped with `byte_order_mark`).
// - Strings must be well-formed UTF-8; escapes are decoded, and a lone
//   surrogate escape is refused.
// - Containers opened with `begin_object`/`begin_array`, and those inside a
//   value taken with `read_value`, count against the nesting limit (the
//   document's outer container is level 1). `skip_value` skips a value of
//   any depth without recursion and without that limit, so a hostile
//   document cannot exhaust the stack.
// - The reader only borrows the text; it must outlive the reader.
// - Streamed (`JsonReader(JsonSource, …)`): the document's bytes are pulled
//   from the source as the reading needs them and dropped once read, so a
//   document of any length is read in the memory of its largest step. A
//   step (one call) needs its bytes at once: a token, a key with its ':',
//   a value taken whole by `read_value`, `check_value` or `skip_value`;
//   one that needs more than `stream_step_limit` refuses the document and
//   `too_long()` tells so. Views a call hands out (`WrittenString`,
//   `Number::text`) hold only until the next call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace tessavon {

// How the reader's error texts are worded. Both name the fault and the line
// and column; they differ in words and, for a fault inside a token, in the
// byte they point at.
enum class JsonErrorWords {
  // "expected ':' after a key at line 1, column 6", at the start of the
  // token or run of bytes that is wrong.
  reader,
  // The texts the page and the test server have always shown for command
  // arguments: "syntax error while parsing object separator - unexpected
  // number literal; expected ':' at line 1, column 6", at the byte where
  // reading stopped (a token met where another was due is read whole
  // first); "number out of range at …" at the number's first byte;
  // "nested deeper than 127 levels" without a place. A number ends after a
  // leading zero, so "01" is a zero with a stray "1" behind it.
  arguments,
};

struct JsonReadOptions {
  int max_depth = 127;
  // A UTF-8 byte-order mark at the very start is skipped.
  bool byte_order_mark = false;
  // A NUL byte where a token may start ends the text, as at the end of a C
  // string: what follows it is not read.
  bool nul_ends_text = false;
  // A number too small for a double reads as zero (keeping its sign)
  // instead of being out of range.
  bool underflow_to_zero = false;
  // `read_value` gives every integer written without a minus sign as an
  // unsigned number (as the JSON library's own parser does).
  bool unsigned_integers = false;
  // An object that names a key twice is refused by `read_value` and
  // `check_value` ("duplicate key `k` at …"): two readers of such an object
  // could take different values of it. Command arguments keep the last.
  bool unique_keys = true;
  JsonErrorWords words = JsonErrorWords::reader;
  // Streamed only: the most bytes one step may need at once.
  std::size_t stream_step_limit = std::size_t{16} << 20;
};

// Where a streamed reader's bytes come from: fills up to `room` bytes at
// `into` and answers how many, 0 at the document's end; an error ends the
// reading with its text.
using JsonSource = std::function<Result<std::size_t>(char* into, std::size_t room)>;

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
      : JsonReader(text, JsonReadOptions{.max_depth = max_depth}) {}
  JsonReader(std::string_view text, const JsonReadOptions& options);
  // Reads the document from `source` as it comes (see above).
  JsonReader(JsonSource source, const JsonReadOptions& options);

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

  // The next string as it stands in the document, between its quotes,
  // checked as `read_string` checks it: for readers that keep views into a
  // document that outlives them. `escaped` when it holds an escape, so that
  // its text differs from what is written; without one, `written` is the
  // text.
  struct WrittenString {
    std::string_view written;
    bool escaped = false;
  };
  Result<WrittenString> read_string_as_written();
  // `next_key` with the key as it stands in the document, checked the same
  // way: for a reader that only compares keys and keeps none.
  Result<std::optional<WrittenString>> next_key_as_written();
  // The text of a string `read_string_as_written` read, appended to `out`.
  // An escaped one is decoded from the document, which must still be alive.
  static void append_string_text(const WrittenString& s, std::string& out);
  // The text of such a string: as it is written when it holds no escape,
  // else decoded into `scratch` (cleared first), which it then views.
  static std::string_view string_text(const WrittenString& s, std::string& scratch);
  Result<Number> read_number();
  Result<bool> read_boolean();
  Status read_null();

  // The next value as a tree: integers as integers (unsigned beyond the
  // signed range, or whenever written without a minus sign with
  // `unsigned_integers`), other numbers as reals; a key given twice in an
  // object refuses it (with `unique_keys` off: keeps its last value).
  Result<SortedJson> read_value();
  // Reads the next value, which must be an object, with every check and
  // error text of `read_value` and in one step as it does, but hands its
  // members to `member` as they are read (the key decoded, valid for the
  // call; the value as `read_value` gives it) instead of building the
  // object: for a reader that keeps the members in a form of its own. A
  // streamed step that is run again on a longer window starts over, and
  // `start` is called before every try, so that the caller drops what an
  // undone try handed it. With `unique_keys` off a key given twice is handed
  // twice. Another kind of value: "expected an object".
  Status read_object_members(const std::function<void()>& start,
                             const std::function<void(std::string_view key, SortedJson&& value)>& member);
  // Reads the next value with every check of `read_value` (the nesting
  // limit and numbers within range included) and the same error texts, but
  // keeps nothing of it.
  Status check_value();

  // Passes over the next value, whatever it holds; still checks its syntax.
  Status skip_value();

  // Succeeds when only whitespace is left (up to a NUL with `nul_ends_text`).
  Status finish();

  // "{what} at line L, column C" for the position of the next unread byte.
  std::string error_at(std::string_view what) const;

  // How many bytes of the document lie before the next unread one.
  std::uint64_t offset() const { return dropped_ + pos_; }
  // Refuses the document because a part of it (`what`, "an entry") is
  // longer than its reader allows; `too_long()` holds from then on.
  Status refuse_too_long(std::string_view what, std::size_t limit);
  // Whether the reading failed because a step or a part was too long.
  bool too_long() const { return too_long_; }
  // How a value of this kind is named in messages ("a string", "an object").
  static std::string_view kind_name(Kind kind);

 private:
  // A fault met inside a token, in the caller's words and at the byte those
  // words point at; `syntax` is false for the one fault of a well-formed
  // token (a number out of range).
  struct Fault {
    std::string what;
    std::size_t at = 0;
    bool syntax = true;
  };
  // Where a token was due, as the `arguments` words name it.
  struct Place {
    std::string_view context;   // "value", "object key", …
    std::string_view expected;  // "string literal", …
  };

  void skip_whitespace();
  bool at_end() const { return pos_ >= text_.size(); }
  char current() const { return text_[pos_]; }
  bool at_text_end() const { return at_end() || (options_.nul_ends_text && current() == '\0'); }
  bool arguments() const { return options_.words == JsonErrorWords::arguments; }
  std::string place_text(std::size_t offset) const;
  bool refuse(std::string_view reader_what, std::size_t reader_at, std::string arguments_what, std::size_t at);
  std::string fault_text(std::string_view context) const;
  std::string unexpected(const Place& place);
  Status open(char bracket);
  Status expect_key_separator(std::string* key);
  // `next_key`, keeping the key only when `key` is given.
  Result<bool> next_member(std::string* key);
  bool scan_string(std::string* out);
  bool scan_number(Number* out);
  bool scan_literal(std::string_view word);
  Status skip_scalar();

  // The keys of one object read so far, held in `checked_keys_` after
  // those of the objects around it and dropped again when it is done, to
  // refuse one given twice. While they come in byte order (as this program
  // writes them), one after the last is new without a search.
  class ObjectKeys {
   public:
    explicit ObjectKeys(std::string& held) : held_(held), base_(held.size()), last_(base_) {}
    ~ObjectKeys() { held_.resize(base_); }
    ObjectKeys(const ObjectKeys&) = delete;
    ObjectKeys& operator=(const ObjectKeys&) = delete;
    // False when `key` came before in this object.
    bool add(std::string_view key);

   private:
    std::string_view key_at(std::size_t at) const;
    std::string& held_;
    const std::size_t base_;
    std::size_t last_;
    bool ascending_ = true;
  };

  // Runs one public step; streamed, with the bytes it needs pulled in.
  template <class Step>
  auto streamed(Step&& step) -> decltype(step());
  // Streamed: pulls more bytes and moves the window onto them, dropping
  // what was read once the room behind the bytes held runs short. False
  // when the source ended; an error when it failed or the step needs more
  // than its limit.
  Result<bool> pull();
  // Streamed: extends the window to the last point no token crosses.
  void classify_pulled();

  std::string_view text_;
  std::size_t pos_ = 0;
  // Streamed reading: the bytes pulled and not yet dropped (`text_` is the
  // part of them no token crosses the end of), how far they were
  // classified, whether that point is inside a string (after a backslash),
  // and where the dropped bytes left the line count.
  JsonSource source_;
  std::string buffer_;
  std::size_t have_ = 0;  // the bytes of `buffer_` pulled
  std::size_t classified_ = 0;
  std::size_t safe_end_ = 0;
  bool in_string_ = false;
  bool after_backslash_ = false;
  bool source_done_ = true;
  bool too_long_ = false;
  int step_depth_ = 0;
  std::uint64_t dropped_ = 0;
  std::size_t dropped_lines_ = 0;
  std::size_t dropped_column_ = 0;
  std::vector<unsigned char> saved_first_;
  // The last key read: where it stands between its quotes.
  std::size_t key_start_ = 0;
  std::size_t key_end_ = 0;
  // Whether the last string scanned held an escape.
  bool escaped_ = false;
  JsonReadOptions options_;
  Fault fault_;  // the last fault of a scan that answered false
  // Per open container: no member or element read yet (a byte each, which
  // is cheaper to read and set than a bit).
  std::vector<unsigned char> first_;
  // The keys of the objects `check_value` has open, one after the other
  // (each its length in four bytes, then its bytes): one buffer for all
  // instead of a text each.
  std::string checked_keys_;
  // The key `read_object_members` hands on, kept for its room.
  std::string member_key_;
};

}  // namespace tessavon
