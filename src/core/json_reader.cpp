#include "core/json_reader.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/text.h"

namespace tessavon {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string shown(char c) {
  const auto u = static_cast<unsigned char>(c);
  char buf[16];
  if (u >= 0x20 && u < 0x7F) {
    std::snprintf(buf, sizeof buf, "'%c'", c);
  } else {
    std::snprintf(buf, sizeof buf, "byte 0x%02X", u);
  }
  return buf;
}

// The `arguments` words for a control character inside a string.
std::string control_character_text(unsigned char c) {
  static constexpr const char* kNames[32] = {
      "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
      "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};
  const char* shorter = c == '\b'   ? " or \\b"
                        : c == '\t' ? " or \\t"
                        : c == '\n' ? " or \\n"
                        : c == '\f' ? " or \\f"
                        : c == '\r' ? " or \\r"
                                    : "";
  char buf[128];
  std::snprintf(buf, sizeof buf, "invalid string: control character U+%04X (%s) must be escaped to \\u%04X%s", c,
                kNames[c], c, shorter);
  return buf;
}

// The value of a number that `from_chars` finds out of range, read in the C
// locale whatever the program's locale says about the decimal point.
double read_out_of_range(std::string_view text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string terminated(text);
  return c_locale ? strtod_l(terminated.c_str(), nullptr, c_locale) : HUGE_VAL;
}

constexpr std::string_view kValueExpected = "'[', '{', or a literal";

// What a byte inside a string is to the scanner: part of a run of plain
// ASCII, the end of a run (the closing quote, a backslash, a control
// character), or a byte beyond ASCII, which the run's UTF-8 check covers.
constexpr unsigned char kPlainAscii = 0;
constexpr unsigned char kRunEnd = 1;
constexpr unsigned char kBeyondAscii = 2;
constexpr std::array<unsigned char, 256> kStringByte = [] {
  std::array<unsigned char, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    kinds[static_cast<std::size_t>(c)] = c < 0x20 || c == '"' || c == '\\' ? kRunEnd
                                         : c >= 0x80                       ? kBeyondAscii
                                                                           : kPlainAscii;
  }
  return kinds;
}();

// The four whitespace bytes JSON allows between tokens.
constexpr std::array<bool, 256> kWhitespace = [] {
  std::array<bool, 256> space{};
  for (const char c : {' ', '\t', '\n', '\r'}) space[static_cast<unsigned char>(c)] = true;
  return space;
}();

// A streamed reading pulls at least this much at a time, and tops its
// window up before a step when less than the low water is left.
constexpr std::size_t kStreamChunk = 64 << 10;
constexpr std::size_t kStreamLowWater = 16 << 10;

}  // namespace

JsonReader::JsonReader(std::string_view text, const JsonReadOptions& options) : text_(text), options_(options) {
  if (options_.byte_order_mark && text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

JsonReader::JsonReader(JsonSource source, const JsonReadOptions& options)
    : source_(std::move(source)), source_done_(false), options_(options) {}

// A streamed step runs on the window of the bytes pulled so far, which
// never ends inside a token. A step that runs into the window's end needs
// bytes that have not come yet: it is undone and run again on a longer
// window. A step that fails before the end has seen every byte it judged,
// so its error stands.
template <class Step>
auto JsonReader::streamed(Step&& step) -> decltype(step()) {
  if (!source_ || step_depth_ > 0) return step();
  ++step_depth_;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{step_depth_};
  // Whitespace before a step is no part of it: it is passed over (and
  // dropped) however long it runs.
  skip_whitespace();
  while (!source_done_ && pos_ >= text_.size()) {
    if (auto more = pull(); !more) return fail(std::move(more.error()));
    skip_whitespace();
  }
  if (!source_done_ && text_.size() - pos_ < kStreamLowWater) {
    if (auto more = pull(); !more) return fail(std::move(more.error()));
  }
  for (;;) {
    const std::size_t pos = pos_;
    const std::size_t key_start = key_start_;
    const std::size_t key_end = key_end_;
    const bool escaped = escaped_;
    saved_first_ = first_;
    auto result = step();
    if (result && pos_ - pos > options_.stream_step_limit) {
      // Judged alike however the bytes came.
      auto refused = refuse_too_long("a step of the document", options_.stream_step_limit);
      return fail(std::move(refused.error()));
    }
    if (result || source_done_ || pos_ < text_.size()) return result;
    pos_ = pos;
    key_start_ = key_start;
    key_end_ = key_end;
    escaped_ = escaped;
    first_ = saved_first_;
    if (text_.size() - pos_ > options_.stream_step_limit) {
      auto refused = refuse_too_long("a step of the document", options_.stream_step_limit);
      return fail(std::move(refused.error()));
    }
    if (auto more = pull(); !more) return fail(std::move(more.error()));
  }
}

std::string_view JsonReader::ObjectKeys::key_at(std::size_t at) const {
  std::uint32_t n;
  std::memcpy(&n, held_.data() + at, sizeof n);
  return std::string_view(held_).substr(at + sizeof n, n);
}

bool JsonReader::ObjectKeys::add(std::string_view key) {
  const bool after_last = held_.size() == base_ || key_at(last_) < key;
  if (!ascending_ || !after_last) {
    ascending_ = false;
    for (std::size_t at = base_; at < held_.size();) {
      const std::string_view before = key_at(at);
      if (before == key) return false;
      at += sizeof(std::uint32_t) + before.size();
    }
  }
  last_ = held_.size();
  const auto n = static_cast<std::uint32_t>(key.size());
  held_.append(reinterpret_cast<const char*>(&n), sizeof n);
  held_.append(key);
  return true;
}

Result<bool> JsonReader::pull() {
  if (source_done_) return false;
  if (pos_ > 0 && buffer_.size() - have_ < kStreamChunk) {
    // Drop what was read once the room behind is short, keeping the count
    // of its lines for the places that errors name: the bytes are counted
    // and moved a window at a time, not at every step.
    const char* const gone = buffer_.data();
    const auto* last_newline = static_cast<const char*>(::memrchr(gone, '\n', pos_));
    if (last_newline == nullptr) {
      dropped_column_ += pos_;
    } else {
      dropped_lines_ += static_cast<std::size_t>(std::count(gone, last_newline + 1, '\n'));
      dropped_column_ = pos_ - static_cast<std::size_t>(last_newline - gone) - 1;
    }
    std::memmove(buffer_.data(), buffer_.data() + pos_, have_ - pos_);
    have_ -= pos_;
    dropped_ += pos_;
    classified_ -= pos_;
    safe_end_ -= pos_;
    key_start_ = key_start_ > pos_ ? key_start_ - pos_ : 0;
    key_end_ = key_end_ > pos_ ? key_end_ - pos_ : 0;
    pos_ = 0;
  }
  // At least doubles the unread window (or reaches the end), so that a step
  // run again is run again only a few times however the bytes trickle in.
  const std::size_t unread = safe_end_ - pos_;
  const std::size_t wanted = safe_end_ + std::min(std::max(kStreamChunk, unread), options_.stream_step_limit);
  for (;;) {
    // A run of bytes no token boundary ends, longer than any step may be.
    if (have_ - safe_end_ > options_.stream_step_limit + kStreamChunk) {
      auto refused = refuse_too_long("a step of the document", options_.stream_step_limit);
      return fail(std::move(refused.error()));
    }
    // Room for a chunk at least, growing with what is held so that a long
    // step is pulled in few reads.
    if (buffer_.size() - have_ < kStreamChunk) buffer_.resize(std::max(buffer_.size() * 2, have_ + kStreamChunk));
    const std::size_t room = buffer_.size() - have_;
    auto got = source_(buffer_.data() + have_, room);
    if (!got) {
      text_ = std::string_view(buffer_.data(), safe_end_);
      return fail(std::move(got.error()));
    }
    have_ += std::min(*got, room);
    if (*got == 0) {
      source_done_ = true;
      safe_end_ = have_;
      text_ = std::string_view(buffer_.data(), have_);
      return true;
    }
    classify_pulled();
    text_ = std::string_view(buffer_.data(), safe_end_);
    if (safe_end_ >= wanted) return true;
  }
}

namespace {

// Outside a string: the bytes after which a token boundary lies.
constexpr std::array<bool, 256> kBoundary = [] {
  std::array<bool, 256> boundary{};
  for (const char c : {' ', '\t', '\n', '\r', '{', '}', '[', ']', ',', ':'}) {
    boundary[static_cast<unsigned char>(c)] = true;
  }
  return boundary;
}();

// Inside a string: the bytes that end it or escape the next.
constexpr std::array<bool, 256> kStringStop = [] {
  std::array<bool, 256> stop{};
  stop[static_cast<unsigned char>('"')] = true;
  stop[static_cast<unsigned char>('\\')] = true;
  return stop;
}();

}  // namespace

void JsonReader::classify_pulled() {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
  const std::size_t end = have_;
  std::size_t i = classified_;
  while (i < end) {
    if (in_string_) {
      if (after_backslash_) {
        after_backslash_ = false;
        ++i;
        continue;
      }
      // The string's bytes up to its quote or next backslash at once.
      while (i < end && !kStringStop[bytes[i]]) ++i;
      if (i == end) break;
      if (bytes[i] == '\\') {
        after_backslash_ = true;
      } else {
        in_string_ = false;
        safe_end_ = i + 1;
      }
      ++i;
      continue;
    }
    const unsigned char c = bytes[i++];
    if (c == '"') {
      in_string_ = true;
    } else if (kBoundary[c]) {
      safe_end_ = i;
    }
  }
  classified_ = end;
}

Status JsonReader::refuse_too_long(std::string_view what, std::size_t limit) {
  too_long_ = true;
  return fail(std::string(what) + " longer than " + std::to_string(limit) + " bytes " + place_text(pos_));
}

std::string_view JsonReader::kind_name(Kind kind) {
  switch (kind) {
    case Kind::object: return "an object";
    case Kind::array: return "an array";
    case Kind::string: return "a string";
    case Kind::number: return "a number";
    case Kind::boolean: return "a boolean";
    case Kind::null: return "null";
  }
  return "a value";
}

std::string JsonReader::place_text(std::size_t offset) const {
  const std::size_t end = offset < text_.size() ? offset : text_.size();
  std::size_t line = 1 + dropped_lines_;
  std::size_t line_start = 0;
  bool new_line = false;
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
      new_line = true;
    }
  }
  const std::size_t column = new_line ? end - line_start : dropped_column_ + end;
  return "at line " + std::to_string(line) + ", column " + std::to_string(column + 1);
}

std::string JsonReader::error_at(std::string_view what) const { return std::string(what) + " " + place_text(pos_); }

bool JsonReader::refuse(std::string_view reader_what, std::size_t reader_at, std::string arguments_what,
                        std::size_t at) {
  if (arguments()) {
    fault_ = Fault{std::move(arguments_what), at};
  } else {
    fault_ = Fault{std::string(reader_what), reader_at};
  }
  return false;
}

std::string JsonReader::fault_text(std::string_view context) const {
  if (!arguments() || !fault_.syntax) return fault_.what + " " + place_text(fault_.at);
  return "syntax error while parsing " + std::string(context) + " - " + fault_.what + " " + place_text(fault_.at);
}

// The `arguments` text for the token at `pos_` where `place` wanted another:
// the token is read whole, so a broken one is named by its own fault.
std::string JsonReader::unexpected(const Place& place) {
  const auto said = [&](std::string_view token, std::size_t at) {
    return "syntax error while parsing " + std::string(place.context) + " - unexpected " + std::string(token) +
           "; expected " + std::string(place.expected) + " " + place_text(at);
  };
  if (pos_ == 0 && options_.byte_order_mark && !at_end() && current() == '\xEF') {
    // A byte-order mark that breaks off.
    const std::size_t at = text_.size() < 2 || text_[1] != '\xBB' ? 1 : 2;
    refuse("", 0, "invalid BOM; must be 0xEF 0xBB 0xBF if given", at);
    return fault_text(place.context);
  }
  if (at_text_end()) return said("end of input", pos_);
  const char c = current();
  const std::size_t start = pos_;
  switch (c) {
    case '[':
    case ']':
    case '{':
    case '}':
    case ':':
    case ',': return said(std::string{'\'', c, '\''}, start);
    case '"':
      if (!scan_string(nullptr)) return fault_text(place.context);
      return said("string literal", pos_ - 1);
    case 't':
    case 'f':
    case 'n': {
      const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (!scan_literal(word)) return fault_text(place.context);
      return said(std::string(word) + " literal", pos_ - 1);
    }
    default:
      if (c == '-' || is_digit(c)) {
        if (!scan_number(nullptr)) return fault_text(place.context);
        return said("number literal", pos_ - 1);
      }
      refuse("", 0, "invalid literal", start);
      return fault_text(place.context);
  }
}

void JsonReader::skip_whitespace() {
  // One look-up a byte, the position kept in a register: the pretty layout
  // puts a line break and its indentation before every member.
  const char* const bytes = text_.data();
  const std::size_t end = text_.size();
  std::size_t at = pos_;
  while (at < end && kWhitespace[static_cast<unsigned char>(bytes[at])]) ++at;
  pos_ = at;
}

Result<JsonReader::Kind> JsonReader::peek() {
  return streamed([&]() -> Result<JsonReader::Kind> {
    skip_whitespace();
    if (!at_text_end()) {
      switch (current()) {
        case '{': return Kind::object;
        case '[': return Kind::array;
        case '"': return Kind::string;
        case 't':
        case 'f': return Kind::boolean;
        case 'n': return Kind::null;
        default:
          if (current() == '-' || is_digit(current())) return Kind::number;
      }
    }
    if (arguments()) return fail(unexpected({"value", kValueExpected}));
    if (at_end()) return fail(error_at("unexpected end of the document, expected a value"));
    return fail(error_at("unexpected " + shown(current()) + ", expected a value"));
  });
}

Status JsonReader::open(char bracket) {
  skip_whitespace();
  if (at_end() || current() != bracket) {
    return fail(error_at(bracket == '{' ? "expected an object" : "expected an array"));
  }
  if (first_.size() >= static_cast<std::size_t>(options_.max_depth)) {
    const std::string what = "nested deeper than " + std::to_string(options_.max_depth) + " levels";
    return fail(arguments() ? what : error_at(what));
  }
  ++pos_;
  first_.push_back(1);
  return {};
}

Status JsonReader::begin_object() {
  return streamed([&] { return open('{'); });
}
Status JsonReader::begin_array() {
  return streamed([&] { return open('['); });
}

Status JsonReader::expect_key_separator(std::string* key) {
  skip_whitespace();
  if (at_end() || current() != '"') {
    return fail(arguments() ? unexpected({"object key", "string literal"}) : error_at("expected a key"));
  }
  key_start_ = pos_ + 1;
  if (!scan_string(key)) return fail(fault_text("object key"));
  key_end_ = pos_ - 1;
  skip_whitespace();
  if (at_end() || current() != ':') {
    return fail(arguments() ? unexpected({"object separator", "':'"}) : error_at("expected ':' after a key"));
  }
  ++pos_;
  return {};
}

Result<bool> JsonReader::next_member(std::string* key) {
  skip_whitespace();
  if (at_end() && !arguments()) return fail(error_at("unexpected end of the document inside an object"));
  if (!at_end() && current() == '}') {
    ++pos_;
    first_.pop_back();
    return false;
  }
  if (!first_.back()) {
    if (at_end() || current() != ',') {
      return fail(arguments() ? unexpected({"object", "'}'"}) : error_at("expected ',' or '}' after a member"));
    }
    ++pos_;
  }
  first_.back() = 0;
  if (auto s = expect_key_separator(key); !s) return fail(std::move(s.error()));
  return true;
}

Result<std::optional<std::string>> JsonReader::next_key() {
  return streamed([&]() -> Result<std::optional<std::string>> {
    std::string key;
    auto more = next_member(&key);
    if (!more) return fail(std::move(more.error()));
    if (!*more) return std::optional<std::string>{};
    return std::optional<std::string>(std::move(key));
  });
}

Result<std::optional<JsonReader::WrittenString>> JsonReader::next_key_as_written() {
  return streamed([&]() -> Result<std::optional<JsonReader::WrittenString>> {
    auto more = next_member(nullptr);
    if (!more) return fail(std::move(more.error()));
    if (!*more) return std::optional<WrittenString>{};
    return std::optional(WrittenString{text_.substr(key_start_, key_end_ - key_start_), escaped_});
  });
}

Result<bool> JsonReader::next_element() {
  return streamed([&]() -> Result<bool> {
    skip_whitespace();
    if (at_end() && !arguments()) return fail(error_at("unexpected end of the document inside an array"));
    if (!at_end() && current() == ']') {
      ++pos_;
      first_.pop_back();
      return false;
    }
    if (!first_.back()) {
      if (at_end() || current() != ',') {
        return fail(arguments() ? unexpected({"array", "']'"}) : error_at("expected ',' or ']' after an element"));
      }
      ++pos_;
    }
    // Whatever stands where the first element is due is the value reader's
    // to refuse.
    first_.back() = 0;
    return true;
  });
}

bool JsonReader::scan_string(std::string* out) {
  ++pos_;  // the opening quote
  escaped_ = false;
  for (;;) {
    const std::size_t run = pos_;
    // One look-up a byte; the UTF-8 check only for a run that holds a byte
    // beyond ASCII (payloads and most texts hold none, or few).
    bool wide = false;
    const char* const bytes = text_.data();
    std::size_t next = pos_;
    for (const std::size_t end = text_.size(); next < end; ++next) {
      const unsigned char kind = kStringByte[static_cast<unsigned char>(bytes[next])];
      if (kind == kPlainAscii) continue;
      if (kind == kRunEnd) break;
      wide = true;
    }
    pos_ = next;
    // A run ends only at an ASCII byte, so it never splits a well-formed
    // multi-byte sequence.
    const std::string_view piece = text_.substr(run, pos_ - run);
    if (const auto bad = wide ? utf8_fault_offset(piece) : std::nullopt) {
      return refuse("ill-formed UTF-8 in a string", run, "invalid string: ill-formed UTF-8 byte", run + *bad);
    }
    if (out) out->append(piece);
    if (at_end()) return refuse("unterminated string", pos_, "invalid string: missing closing quote", pos_);
    const char c = current();
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c != '\\') {
      return refuse("control character in a string", pos_, control_character_text(static_cast<unsigned char>(c)), pos_);
    }
    escaped_ = true;
    ++pos_;
    if (at_end())
      return refuse("unterminated string", pos_, "invalid string: forbidden character after backslash", pos_);
    const char e = text_[pos_++];
    char plain = 0;
    switch (e) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': break;
      default:
        --pos_;
        return refuse("invalid escape in a string", pos_, "invalid string: forbidden character after backslash", pos_);
    }
    if (e != 'u') {
      if (out) *out += plain;
      continue;
    }
    // Four hex digits from `pos_`, or where they stop.
    std::size_t stop = 0;
    const auto hex4 = [&]() -> std::optional<std::uint32_t> {
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        const int h = pos_ + i < text_.size() ? hex_value(text_[pos_ + i]) : -1;
        if (h < 0) {
          stop = std::min(pos_ + i, text_.size());
          return std::nullopt;
        }
        v = (v << 4) | static_cast<std::uint32_t>(h);
      }
      pos_ += 4;
      return v;
    };
    constexpr std::string_view kNoHex = "invalid string: '\\u' must be followed by 4 hex digits";
    constexpr std::string_view kLoneHigh =
        "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF";
    auto cp = hex4();
    if (!cp) return refuse("invalid \\u escape in a string", pos_, std::string(kNoHex), stop);
    if (*cp >= 0xDC00 && *cp <= 0xDFFF) {
      return refuse("lone surrogate in a string", pos_,
                    "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF", pos_ - 1);
    }
    if (*cp >= 0xD800 && *cp <= 0xDBFF) {
      if (text_.size() - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
        const std::size_t at = pos_ < text_.size() && text_[pos_] == '\\' ? pos_ + 1 : pos_;
        return refuse("lone surrogate in a string", pos_, std::string(kLoneHigh), at);
      }
      pos_ += 2;
      auto low = hex4();
      if (!low) return refuse("lone surrogate in a string", pos_, std::string(kNoHex), stop);
      if (*low < 0xDC00 || *low > 0xDFFF)
        return refuse("lone surrogate in a string", pos_, std::string(kLoneHigh), pos_ - 1);
      *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    if (out) append_utf8(*out, *cp);
  }
}

bool JsonReader::scan_number(Number* out) {
  const std::size_t start = pos_;
  const auto digits = [&] {
    const std::size_t from = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    return pos_ > from;
  };
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (at_end() || !is_digit(current())) {
    return refuse("invalid number", pos_, "invalid number; expected digit after '-'", pos_);
  }
  if (current() == '0') {
    ++pos_;
    // In the `arguments` words the number ends here and the digit after it
    // is a token of its own.
    if (!at_end() && is_digit(current()) && !arguments()) {
      return refuse("invalid number: leading zero", pos_, "", pos_);
    }
  } else {
    digits();
  }
  bool integer = true;
  if (!at_end() && current() == '.') {
    ++pos_;
    integer = false;
    if (!digits()) {
      return refuse("invalid number: no digit after the point", pos_, "invalid number; expected digit after '.'", pos_);
    }
  }
  if (!at_end() && (current() == 'e' || current() == 'E')) {
    ++pos_;
    integer = false;
    const bool sign = !at_end() && (current() == '+' || current() == '-');
    if (sign) ++pos_;
    if (!digits()) {
      return refuse("invalid number: no digit in the exponent", pos_,
                    sign ? "invalid number; expected digit after exponent sign"
                         : "invalid number; expected '+', '-', or digit after exponent",
                    pos_);
    }
  }
  const std::string_view text = text_.substr(start, pos_ - start);
  if (!out) return true;
  Number n;
  n.text = text;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (integer) {
    std::int64_t i = 0;
    if (auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last) {
      n.type = Number::Type::int64;
      n.int64 = i;
      n.real = static_cast<double>(i);
      *out = n;
      return true;
    }
    std::uint64_t u = 0;
    if (!negative) {
      if (auto r = std::from_chars(first, last, u); r.ec == std::errc() && r.ptr == last) {
        n.type = Number::Type::uint64;
        n.uint64 = u;
        n.real = static_cast<double>(u);
        *out = n;
        return true;
      }
    }
  }
  double d = 0.0;
  const auto r = std::from_chars(first, last, d);
  if (r.ec == std::errc::result_out_of_range && options_.underflow_to_zero) {
    // Out of range either way; only a number too large stays refused.
    d = read_out_of_range(text);
    if (std::isfinite(d)) {
      n.type = Number::Type::real;
      n.real = d;
      *out = n;
      return true;
    }
  }
  if (r.ec != std::errc() || r.ptr != last) {
    fault_ = Fault{"number out of range", start, false};
    pos_ = start;
    return false;
  }
  n.type = Number::Type::real;
  n.real = d;
  *out = n;
  return true;
}

bool JsonReader::scan_literal(std::string_view word) {
  const std::size_t start = pos_;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (pos_ + i >= text_.size() || text_[pos_ + i] != word[i]) {
      return refuse("invalid literal", start, "invalid literal", std::min(pos_ + i, text_.size()));
    }
  }
  pos_ += word.size();
  return true;
}

Result<std::string> JsonReader::read_string() {
  return streamed([&]() -> Result<std::string> {
    skip_whitespace();
    if (at_end() || current() != '"') return fail(error_at("expected a string"));
    std::string out;
    if (!scan_string(&out)) return fail(fault_text("value"));
    return out;
  });
}

Result<JsonReader::WrittenString> JsonReader::read_string_as_written() {
  return streamed([&]() -> Result<JsonReader::WrittenString> {
    skip_whitespace();
    if (at_end() || current() != '"') return fail(error_at("expected a string"));
    const std::size_t start = pos_ + 1;
    if (!scan_string(nullptr)) return fail(fault_text("value"));
    return WrittenString{text_.substr(start, pos_ - 1 - start), escaped_};
  });
}

std::string_view JsonReader::string_text(const WrittenString& s, std::string& scratch) {
  if (!s.escaped) return s.written;
  scratch.clear();
  append_string_text(s, scratch);
  return scratch;
}

void JsonReader::append_string_text(const WrittenString& s, std::string& out) {
  const std::string_view w = s.written;
  if (!s.escaped) {
    out.append(w);
    return;
  }
  // It was checked when it was read: every backslash starts a whole
  // escape, a high surrogate is followed by its low one. The text is never
  // longer than it is written: it is written byte by byte into room for
  // that much, then cut to its length (a payload's escapes lie a few bytes
  // apart, too close for a search from one to the next to pay).
  const auto hex4 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 4) | static_cast<std::uint32_t>(hex_value(w[at + i]));
    return v;
  };
  const std::size_t start = out.size();
  out.resize(start + w.size());
  char* const first = out.data() + start;
  char* o = first;
  const auto put = [&](std::uint32_t c) { *o++ = static_cast<char>(c); };
  const std::size_t size = w.size();
  for (std::size_t at = 0; at < size;) {
    const char c = w[at];
    if (c != '\\') {
      *o++ = c;
      ++at;
      continue;
    }
    const char e = w[at + 1];
    at += 2;
    switch (e) {
      case 'b': put('\b'); break;
      case 'f': put('\f'); break;
      case 'n': put('\n'); break;
      case 'r': put('\r'); break;
      case 't': put('\t'); break;
      case 'u': {
        std::uint32_t cp = hex4(at);
        at += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4(at + 2) - 0xDC00);
          at += 6;
        }
        if (cp < 0x80) {
          put(cp);
        } else if (cp < 0x800) {
          put(0xC0 | (cp >> 6));
          put(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
          put(0xE0 | (cp >> 12));
          put(0x80 | ((cp >> 6) & 0x3F));
          put(0x80 | (cp & 0x3F));
        } else {
          put(0xF0 | (cp >> 18));
          put(0x80 | ((cp >> 12) & 0x3F));
          put(0x80 | ((cp >> 6) & 0x3F));
          put(0x80 | (cp & 0x3F));
        }
        break;
      }
      default: put(static_cast<unsigned char>(e));  // '"', '\\' or '/'
    }
  }
  out.resize(start + static_cast<std::size_t>(o - first));
}

Result<JsonReader::Number> JsonReader::read_number() {
  return streamed([&]() -> Result<JsonReader::Number> {
    skip_whitespace();
    if (at_end() || (current() != '-' && !is_digit(current()))) return fail(error_at("expected a number"));
    Number n;
    if (!scan_number(&n)) return fail(fault_text("value"));
    return n;
  });
}

Result<bool> JsonReader::read_boolean() {
  return streamed([&]() -> Result<bool> {
    skip_whitespace();
    if (!at_end() && current() == 't') {
      if (!scan_literal("true")) return fail(fault_text("value"));
      return true;
    }
    if (!at_end() && current() == 'f') {
      if (!scan_literal("false")) return fail(fault_text("value"));
      return false;
    }
    return fail(error_at("expected a boolean"));
  });
}

Status JsonReader::read_null() {
  return streamed([&]() -> Status {
    skip_whitespace();
    if (at_end() || current() != 'n') return fail(error_at("expected null"));
    if (!scan_literal("null")) return fail(fault_text("value"));
    return {};
  });
}

Result<SortedJson> JsonReader::read_value() {
  return streamed([&]() -> Result<SortedJson> {
    auto kind = peek();
    if (!kind) return fail(std::move(kind.error()));
    switch (*kind) {
      case Kind::object: {
        if (auto s = begin_object(); !s) return fail(std::move(s.error()));
        SortedJson object = SortedJson::object();
        auto& members = object.get_ref<SortedJson::object_t&>();
        for (;;) {
          auto key = next_key();
          if (!key) return fail(std::move(key.error()));
          if (!*key) return object;
          // Keys mostly come in order (this program writes them sorted), so
          // the end is the place to look first.
          const bool in_order = members.empty() || std::prev(members.end())->first < **key;
          if (options_.unique_keys && !in_order && members.contains(**key)) {
            return fail(error_at("duplicate key `" + **key + "`"));
          }
          auto v = read_value();
          if (!v) return v;
          members.insert_or_assign(in_order ? members.end() : members.lower_bound(**key), std::move(**key),
                                   std::move(*v));
        }
      }
      case Kind::array: {
        if (auto s = begin_array(); !s) return fail(std::move(s.error()));
        SortedJson array = SortedJson::array();
        for (;;) {
          auto more = next_element();
          if (!more) return fail(std::move(more.error()));
          if (!*more) return array;
          auto v = read_value();
          if (!v) return v;
          array.push_back(std::move(*v));
        }
      }
      case Kind::string: {
        auto s = read_string();
        if (!s) return fail(std::move(s.error()));
        return SortedJson(std::move(*s));
      }
      case Kind::number: {
        auto n = read_number();
        if (!n) return fail(std::move(n.error()));
        switch (n->type) {
          case Number::Type::int64:
            if (options_.unsigned_integers && n->int64 >= 0 && n->text.front() != '-') {
              return SortedJson(static_cast<std::uint64_t>(n->int64));
            }
            return SortedJson(n->int64);
          case Number::Type::uint64: return SortedJson(n->uint64);
          case Number::Type::real: return SortedJson(n->real);
        }
        return SortedJson(n->real);
      }
      case Kind::boolean: {
        auto b = read_boolean();
        if (!b) return fail(std::move(b.error()));
        return SortedJson(*b);
      }
      case Kind::null:
        if (auto s = read_null(); !s) return fail(std::move(s.error()));
        return SortedJson(nullptr);
    }
    return fail(error_at("expected a value"));
  });
}

Status JsonReader::read_object_members(const std::function<void()>& start,
                                       const std::function<void(std::string_view, SortedJson&&)>& member) {
  return streamed([&]() -> Status {
    start();
    auto kind = peek();
    if (!kind) return fail(std::move(kind.error()));
    if (*kind != Kind::object) return fail(error_at("expected an object"));
    if (auto s = begin_object(); !s) return s;
    // A key given twice is refused as `read_value` refuses it.
    ObjectKeys keys(checked_keys_);
    for (;;) {
      auto more = next_member(nullptr);
      if (!more) return fail(std::move(more.error()));
      if (!*more) return {};
      member_key_.clear();
      append_string_text(WrittenString{text_.substr(key_start_, key_end_ - key_start_), escaped_}, member_key_);
      if (options_.unique_keys && !keys.add(member_key_)) {
        return fail(error_at("duplicate key `" + member_key_ + "`"));
      }
      // Texts and nulls, most of a row's values, read where they stand
      // with the checks and texts of their steps (`read_string`,
      // `read_null`); the rest as `read_value` reads them.
      skip_whitespace();
      if (!at_text_end() && current() == '"') {
        std::string text;
        if (!scan_string(&text)) return fail(fault_text("value"));
        member(member_key_, SortedJson(std::move(text)));
        continue;
      }
      if (!at_text_end() && current() == 'n') {
        if (!scan_literal("null")) return fail(fault_text("value"));
        member(member_key_, SortedJson(nullptr));
        continue;
      }
      auto value = read_value();
      if (!value) return fail(std::move(value.error()));
      member(member_key_, std::move(*value));
    }
  });
}

Status JsonReader::check_value() {
  return streamed([&]() -> Status {
    // A scalar, most of a document, is checked where it stands, with the
    // checks and texts of the step of its kind below.
    skip_whitespace();
    if (!at_text_end()) {
      const char c = current();
      if (c == '"') {
        if (!scan_string(nullptr)) return fail(fault_text("value"));
        return {};
      }
      if (c == 'n' || c == 't' || c == 'f') {
        if (!scan_literal(c == 'n' ? "null" : c == 't' ? "true" : "false")) return fail(fault_text("value"));
        return {};
      }
    }
    auto kind = peek();
    if (!kind) return fail(std::move(kind.error()));
    switch (*kind) {
      case Kind::object: {
        if (auto s = begin_object(); !s) return s;
        // The keys as written (decoded only where they hold an escape), to
        // refuse one given twice as `read_value` does.
        ObjectKeys keys(checked_keys_);
        std::string key;
        for (;;) {
          auto more = next_member(nullptr);
          if (!more) return fail(std::move(more.error()));
          if (!*more) return {};
          if (options_.unique_keys) {
            key.clear();
            append_string_text(WrittenString{text_.substr(key_start_, key_end_ - key_start_), escaped_}, key);
            if (!keys.add(key)) return fail(error_at("duplicate key `" + key + "`"));
          }
          if (auto s = check_value(); !s) return s;
        }
      }
      case Kind::array: {
        if (auto s = begin_array(); !s) return s;
        for (;;) {
          auto more = next_element();
          if (!more) return fail(std::move(more.error()));
          if (!*more) return {};
          if (auto s = check_value(); !s) return s;
        }
      }
      case Kind::string: {
        auto s = read_string_as_written();
        if (!s) return fail(std::move(s.error()));
        return {};
      }
      case Kind::number: {
        auto n = read_number();
        if (!n) return fail(std::move(n.error()));
        return {};
      }
      case Kind::boolean: {
        auto b = read_boolean();
        if (!b) return fail(std::move(b.error()));
        return {};
      }
      case Kind::null: return read_null();
    }
    return fail(error_at("expected a value"));
  });
}

Status JsonReader::skip_scalar() {
  bool scanned = false;
  switch (current()) {
    case '"': scanned = scan_string(nullptr); break;
    case 't': scanned = scan_literal("true"); break;
    case 'f': scanned = scan_literal("false"); break;
    case 'n': scanned = scan_literal("null"); break;
    default:
      if (current() != '-' && !is_digit(current())) {
        return fail(error_at("unexpected " + shown(current()) + ", expected a value"));
      }
      scanned = scan_number(nullptr);
  }
  if (!scanned) return fail(fault_text("value"));
  return {};
}

Status JsonReader::skip_value() {
  return streamed([&]() -> Status {
    // One bit per open container (true for an object) on the heap instead of
    // one stack frame per level: the depth of a skipped value is unbounded.
    std::vector<bool> open;
    for (;;) {
      // At the start of a value.
      skip_whitespace();
      if (at_end()) return fail(error_at("unexpected end of the document, expected a value"));
      const char c = current();
      if (c == '{' || c == '[') {
        ++pos_;
        skip_whitespace();
        const char closing = c == '{' ? '}' : ']';
        if (!at_end() && current() == closing) {
          ++pos_;
        } else {
          open.push_back(c == '{');
          if (c == '{') {
            if (auto s = expect_key_separator(nullptr); !s) return s;
          }
          continue;
        }
      } else if (auto s = skip_scalar(); !s) {
        return s;
      }
      // After a value: close what ends here, or go on to the next member.
      for (;;) {
        if (open.empty()) return {};
        skip_whitespace();
        if (at_end()) return fail(error_at("unexpected end of the document inside a value"));
        const bool object = open.back();
        const char d = current();
        if (d == (object ? '}' : ']')) {
          ++pos_;
          open.pop_back();
          continue;
        }
        if (d != ',')
          return fail(error_at(object ? "expected ',' or '}' after a member" : "expected ',' or ']' after an element"));
        ++pos_;
        if (object) {
          if (auto s = expect_key_separator(nullptr); !s) return s;
        }
        break;
      }
    }
  });
}

Status JsonReader::finish() {
  skip_whitespace();
  while (source_ && !source_done_ && pos_ >= text_.size()) {
    if (auto more = pull(); !more) return fail(std::move(more.error()));
    skip_whitespace();
  }
  if (at_text_end()) return {};
  if (arguments()) return fail(unexpected({"value", "end of input"}));
  return fail(error_at("unexpected text after the document"));
}

}  // namespace tessavon
