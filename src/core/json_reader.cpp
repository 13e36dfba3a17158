#include "core/json_reader.h"

#include <charconv>
#include <cstdio>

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

}  // namespace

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

std::string JsonReader::error_at(std::string_view what) const {
  const std::size_t end = pos_ < text_.size() ? pos_ : text_.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return std::string(what) + " at line " + std::to_string(line) + ", column " + std::to_string(end - line_start + 1);
}

void JsonReader::skip_whitespace() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

Result<JsonReader::Kind> JsonReader::peek() {
  skip_whitespace();
  if (at_end()) return fail(error_at("unexpected end of the document, expected a value"));
  const char c = current();
  switch (c) {
    case '{': return Kind::object;
    case '[': return Kind::array;
    case '"': return Kind::string;
    case 't':
    case 'f': return Kind::boolean;
    case 'n': return Kind::null;
    default:
      if (c == '-' || is_digit(c)) return Kind::number;
      return fail(error_at("unexpected " + shown(c) + ", expected a value"));
  }
}

Status JsonReader::open(char bracket) {
  skip_whitespace();
  if (at_end() || current() != bracket) {
    return fail(error_at(bracket == '{' ? "expected an object" : "expected an array"));
  }
  if (first_.size() >= static_cast<std::size_t>(max_depth_)) {
    return fail(error_at("nested deeper than " + std::to_string(max_depth_) + " levels"));
  }
  ++pos_;
  first_.push_back(true);
  return {};
}

Status JsonReader::begin_object() { return open('{'); }
Status JsonReader::begin_array() { return open('['); }

Status JsonReader::expect_key_separator(std::string& key) {
  skip_whitespace();
  if (at_end() || current() != '"') return fail(error_at("expected a key"));
  if (auto s = scan_string(&key); !s) return s;
  skip_whitespace();
  if (at_end() || current() != ':') return fail(error_at("expected ':' after a key"));
  ++pos_;
  return {};
}

Result<std::optional<std::string>> JsonReader::next_key() {
  skip_whitespace();
  if (at_end()) return fail(error_at("unexpected end of the document inside an object"));
  if (current() == '}') {
    ++pos_;
    first_.pop_back();
    return std::optional<std::string>{};
  }
  if (!first_.back()) {
    if (current() != ',') return fail(error_at("expected ',' or '}' after a member"));
    ++pos_;
  }
  first_.back() = false;
  std::string key;
  if (auto s = expect_key_separator(key); !s) return fail(std::move(s.error()));
  return std::optional<std::string>(std::move(key));
}

Result<bool> JsonReader::next_element() {
  skip_whitespace();
  if (at_end()) return fail(error_at("unexpected end of the document inside an array"));
  if (current() == ']') {
    ++pos_;
    first_.pop_back();
    return false;
  }
  if (!first_.back()) {
    if (current() != ',') return fail(error_at("expected ',' or ']' after an element"));
    ++pos_;
  }
  first_.back() = false;
  return true;
}

Status JsonReader::scan_string(std::string* out) {
  ++pos_;  // the opening quote
  for (;;) {
    const std::size_t run = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    // A run ends only at an ASCII byte, so it never splits a well-formed
    // multi-byte sequence.
    const std::string_view piece = text_.substr(run, pos_ - run);
    if (!is_valid_utf8(piece)) {
      pos_ = run;
      return fail(error_at("ill-formed UTF-8 in a string"));
    }
    if (out) out->append(piece);
    if (at_end()) return fail(error_at("unterminated string"));
    const char c = current();
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c != '\\') return fail(error_at("control character in a string"));
    ++pos_;
    if (at_end()) return fail(error_at("unterminated string"));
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
      default: --pos_; return fail(error_at("invalid escape in a string"));
    }
    if (e != 'u') {
      if (out) *out += plain;
      continue;
    }
    const auto hex4 = [&]() -> std::optional<std::uint32_t> {
      if (text_.size() - pos_ < 4) return std::nullopt;
      std::uint32_t v = 0;
      for (int i = 0; i < 4; ++i) {
        const int h = hex_value(text_[pos_ + i]);
        if (h < 0) return std::nullopt;
        v = (v << 4) | static_cast<std::uint32_t>(h);
      }
      pos_ += 4;
      return v;
    };
    auto cp = hex4();
    if (!cp) return fail(error_at("invalid \\u escape in a string"));
    if (*cp >= 0xDC00 && *cp <= 0xDFFF) return fail(error_at("lone surrogate in a string"));
    if (*cp >= 0xD800 && *cp <= 0xDBFF) {
      if (text_.size() - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
        return fail(error_at("lone surrogate in a string"));
      }
      pos_ += 2;
      auto low = hex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return fail(error_at("lone surrogate in a string"));
      *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    if (out) append_utf8(*out, *cp);
  }
}

Status JsonReader::scan_number(Number* out) {
  const std::size_t start = pos_;
  const auto digits = [&] {
    const std::size_t from = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    return pos_ > from;
  };
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (at_end() || !is_digit(current())) return fail(error_at("invalid number"));
  if (current() == '0') {
    ++pos_;
    if (!at_end() && is_digit(current())) return fail(error_at("invalid number: leading zero"));
  } else {
    digits();
  }
  bool integer = true;
  if (!at_end() && current() == '.') {
    ++pos_;
    integer = false;
    if (!digits()) return fail(error_at("invalid number: no digit after the point"));
  }
  if (!at_end() && (current() == 'e' || current() == 'E')) {
    ++pos_;
    integer = false;
    if (!at_end() && (current() == '+' || current() == '-')) ++pos_;
    if (!digits()) return fail(error_at("invalid number: no digit in the exponent"));
  }
  const std::string_view text = text_.substr(start, pos_ - start);
  if (!out) return {};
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
      return {};
    }
    std::uint64_t u = 0;
    if (!negative) {
      if (auto r = std::from_chars(first, last, u); r.ec == std::errc() && r.ptr == last) {
        n.type = Number::Type::uint64;
        n.uint64 = u;
        n.real = static_cast<double>(u);
        *out = n;
        return {};
      }
    }
  }
  double d = 0.0;
  const auto r = std::from_chars(first, last, d);
  if (r.ec != std::errc() || r.ptr != last) {
    pos_ = start;
    return fail(error_at("number out of range"));
  }
  n.type = Number::Type::real;
  n.real = d;
  *out = n;
  return {};
}

Status JsonReader::scan_literal(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return fail(error_at("invalid literal"));
  pos_ += word.size();
  return {};
}

Result<std::string> JsonReader::read_string() {
  skip_whitespace();
  if (at_end() || current() != '"') return fail(error_at("expected a string"));
  std::string out;
  if (auto s = scan_string(&out); !s) return fail(std::move(s.error()));
  return out;
}

Result<JsonReader::Number> JsonReader::read_number() {
  skip_whitespace();
  if (at_end() || (current() != '-' && !is_digit(current()))) return fail(error_at("expected a number"));
  Number n;
  if (auto s = scan_number(&n); !s) return fail(std::move(s.error()));
  return n;
}

Result<bool> JsonReader::read_boolean() {
  skip_whitespace();
  if (!at_end() && current() == 't') {
    if (auto s = scan_literal("true"); !s) return fail(std::move(s.error()));
    return true;
  }
  if (!at_end() && current() == 'f') {
    if (auto s = scan_literal("false"); !s) return fail(std::move(s.error()));
    return false;
  }
  return fail(error_at("expected a boolean"));
}

Status JsonReader::read_null() {
  skip_whitespace();
  if (at_end() || current() != 'n') return fail(error_at("expected null"));
  return scan_literal("null");
}

Result<SortedJson> JsonReader::read_value() {
  auto kind = peek();
  if (!kind) return fail(std::move(kind.error()));
  switch (*kind) {
    case Kind::object: {
      if (auto s = begin_object(); !s) return fail(std::move(s.error()));
      SortedJson object = SortedJson::object();
      for (;;) {
        auto key = next_key();
        if (!key) return fail(std::move(key.error()));
        if (!*key) return object;
        auto v = read_value();
        if (!v) return v;
        object[**key] = std::move(*v);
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
        case Number::Type::int64: return SortedJson(n->int64);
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
}

Status JsonReader::skip_scalar() {
  switch (current()) {
    case '"': return scan_string(nullptr);
    case 't': return scan_literal("true");
    case 'f': return scan_literal("false");
    case 'n': return scan_literal("null");
    default:
      if (current() == '-' || is_digit(current())) return scan_number(nullptr);
      return fail(error_at("unexpected " + shown(current()) + ", expected a value"));
  }
}

Status JsonReader::skip_value() {
  // One bit per open container (true for an object) on the heap instead of
  // one stack frame per level: the depth of a skipped value is unbounded.
  std::vector<bool> open;
  std::string key;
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
          if (auto s = expect_key_separator(key); !s) return s;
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
      if (d != ',') return fail(error_at(object ? "expected ',' or '}' after a member" : "expected ',' or ']' after an element"));
      ++pos_;
      if (object) {
        if (auto s = expect_key_separator(key); !s) return s;
      }
      break;
    }
  }
}

Status JsonReader::finish() {
  skip_whitespace();
  if (!at_end()) return fail(error_at("unexpected text after the document"));
  return {};
}

}  // namespace tessavon
