#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/json_reader.h"
#include "core/text.h"

namespace tessavon {
namespace {

bool needs_escape(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// True when every byte of `raw` is copied as it is: ASCII, no control
// character, no quote, no backslash. Eight bytes are looked at a time, the
// last eight of a text of eight or more once more instead of one by one:
// every text and key of every answer passes here.
bool is_plain(std::string_view raw) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  // The high bit of each byte of `v` that is below `n` (n ≤ 0x80), or above
  // a byte that is; exact for the first such byte, which is all the scan
  // needs to know that there is one.
  const auto below = [](std::uint64_t v, std::uint64_t n) { return (v - kOnes * n) & ~v & kHigh; };
  const auto special = [&](const char* at) {
    std::uint64_t v;
    std::memcpy(&v, at, 8);
    return ((v & kHigh) | below(v, 0x20) | below(v ^ (kOnes * '"'), 1) | below(v ^ (kOnes * '\\'), 1)) != 0;
  };
  const std::size_t n = raw.size();
  if (n < 8) {
    for (const char ch : raw) {
      const auto c = static_cast<unsigned char>(ch);
      if (c >= 0x80 || needs_escape(c)) return false;
    }
    return true;
  }
  for (std::size_t at = 0; at + 8 < n; at += 8) {
    if (special(raw.data() + at)) return false;
  }
  return !special(raw.data() + n - 8);
}

// Copies `n` bytes: a key or a short text in a few fixed-size moves rather
// than a call.
void copy_bytes(char* to, const char* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
}

// Appends `size` bytes that `fill` writes from the pointer it is given: the
// text grows (and checks its room) once for a piece made of several parts.
template <class Fill>
void append_written(std::string& out, std::size_t size, const Fill& fill) {
  const std::size_t at = out.size();
  // The new length is returned as computed here: when the text grows, the
  // standard library of GCC 12 hands the operation its new capacity as the
  // length instead of the length asked for.
  out.resize_and_overwrite(at + size, [&](char* data, std::size_t) {
    fill(data + at);
    return at + size;
  });
}

// `raw` quoted, after a comma when `comma` and followed by a colon when
// `colon`: for a text that `is_plain` has found plain.
void write_plain_string(std::string& out, std::string_view raw, bool comma, bool colon = false) {
  append_written(out, raw.size() + 2 + (comma ? 1 : 0) + (colon ? 1 : 0), [&](char* p) {
    if (comma) *p++ = ',';
    *p++ = '"';
    copy_bytes(p, raw.data(), raw.size());
    p += raw.size();
    *p++ = '"';
    if (colon) *p = ':';
  });
}

void write_string(std::string& out, std::string_view raw) {
  // Most texts (keys, ids, names, outlines) are ASCII without a character
  // to escape: one pass finds that, and the text is copied whole.
  if (is_plain(raw)) {
    write_plain_string(out, raw, false);
    return;
  }
  std::string repaired;
  if (!is_valid_utf8(raw)) {
    repaired = utf8_lossy(raw);
    raw = repaired;
  }
  out += '"';
  // Runs of plain characters are copied whole: long texts (outlines as
  // GeoJSON) are mostly such runs.
  std::size_t start = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (!needs_escape(c)) continue;
    out.append(raw, start, i - start);
    start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      }
    }
  }
  out.append(raw, start, raw.size() - start);
  out += '"';
}

}  // namespace

namespace {

// The shortest digits that read back as `value` (finite, non-zero), without
// trailing zeros, and the decimal exponent of the first digit. Kept in
// fixed buffers: this runs for every real number the program writes.
struct ShortestDigits {
  bool negative = false;
  char digits[24];
  int count = 0;
  int exponent = 0;
};

ShortestDigits shortest_digits(double value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  ShortestDigits out;
  const char* p = buf;
  if (*p == '-') {
    out.negative = true;
    ++p;
  }
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') out.digits[out.count++] = *p;
  }
  // "e+05" / "e-07": skip the sign's plus, which from_chars does not take.
  const char* e = p + 1;
  if (e < res.ptr && *e == '+') ++e;
  std::from_chars(e, res.ptr, out.exponent);
  // to_chars is shortest already, but "0e+00" has one digit that must stay.
  while (out.count > 1 && out.digits[out.count - 1] == '0') --out.count;
  return out;
}

// Plain notation of the digits: "12" or "12.5" or "0.001".
void append_plain(std::string& out, const ShortestDigits& d) {
  const std::string_view digits(d.digits, static_cast<std::size_t>(d.count));
  if (d.exponent >= 0) {
    const auto int_len = static_cast<std::size_t>(d.exponent) + 1;
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
    } else {
      out += digits.substr(0, int_len);
      out += '.';
      out += digits.substr(int_len);
    }
    return;
  }
  out += "0.";
  out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
  out += digits;
}

}  // namespace

void append_real(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  const double magnitude = std::abs(value);
  if (magnitude >= 1e-3 && magnitude < 1e4) {
    // Here the exponent form is never the shorter one ("0.001" against
    // "1e-03", "9999" against "9.999e+03"), and a "." is missing exactly
    // from a whole number, so the text needs no search. Coordinates in
    // degrees, areas and amounts all fall here.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
    if (value == std::trunc(value)) out += ".0";
    return;
  }
  if (magnitude >= 1e-5 && magnitude < 1e16) {
    // Within the plain range to_chars without a format gives the same
    // shortest digits, in plain notation whenever that is no longer than
    // the exponent form: then only a whole number's ".0" is missing. This
    // is the path of the other plain numbers.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    if (text.find('e') == std::string_view::npos) {
      out += text;
      if (text.find('.') == std::string_view::npos) out += ".0";
      return;
    }
  }
  const ShortestDigits d = shortest_digits(value);
  if (d.negative) out += '-';
  if (value == 0.0) {
    out += "0.0";
    return;
  }
  if (d.exponent >= -5 && d.exponent <= 15) {
    append_plain(out, d);
    if (d.exponent >= 0 && d.count <= d.exponent + 1) out += ".0";
    return;
  }
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
  out += 'e';
  char exponent[8];
  out.append(exponent, std::to_chars(exponent, exponent + sizeof exponent, d.exponent).ptr);
}

std::string format_real(double value) {
  std::string out;
  append_real(out, value);
  return out;
}

std::string format_decimal_plain(double value) {
  if (!std::isfinite(value)) return std::string();
  const ShortestDigits d = shortest_digits(value);
  std::string out;
  if (d.negative) out += '-';
  if (value == 0.0) return out + "0";
  append_plain(out, d);
  return out;
}

void JsonWriter::newline() {
  if (indent_ <= 0) return;
  out_ += '\n';
  out_.append(static_cast<std::size_t>(indent_) * has_items_.size(), ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back() != 0) out_ += ',';
  has_items_.back() = 1;
  newline();
}

void JsonWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  has_items_.push_back(0);
}

void JsonWriter::close(char bracket) {
  const bool had_items = has_items_.back() != 0;
  has_items_.pop_back();
  if (had_items) newline();
  out_ += bracket;
}

bool JsonWriter::compact_comma() {
  if (after_key_) {
    after_key_ = false;
    return false;
  }
  if (has_items_.empty()) return false;
  const bool comma = has_items_.back() != 0;
  has_items_.back() = 1;
  return comma;
}

void JsonWriter::key(std::string_view name) {
  const bool comma = has_items_.back() != 0;
  has_items_.back() = 1;
  // A compact member's key is nearly always a plain name: its comma, its
  // quotes and its colon go in with it in one piece.
  if (indent_ <= 0 && is_plain(name)) {
    write_plain_string(out_, name, comma, true);
    after_key_ = true;
    return;
  }
  if (comma) out_ += ',';
  newline();
  write_string(out_, name);
  out_ += indent_ > 0 ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
  if (indent_ <= 0 && is_plain(text)) {
    write_plain_string(out_, text, compact_comma());
    return;
  }
  before_value();
  write_string(out_, text);
}

void JsonWriter::integer(std::int64_t value) {
  before_value();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
}

void JsonWriter::real(double value) {
  before_value();
  append_real(out_, value);
}

void JsonWriter::word(std::string_view text) {
  if (indent_ <= 0) {
    const bool comma = compact_comma();
    append_written(out_, text.size() + (comma ? 1 : 0), [&](char* p) {
      if (comma) *p++ = ',';
      copy_bytes(p, text.data(), text.size());
    });
    return;
  }
  before_value();
  out_ += text;
}

void JsonWriter::boolean(bool value) { word(value ? "true" : "false"); }

void JsonWriter::null() { word("null"); }

template <class J>
void JsonWriter::write_value(const J& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary: null(); break;
    case nlohmann::json::value_t::boolean: boolean(v.template get<bool>()); break;
    case nlohmann::json::value_t::number_integer: integer(v.template get<std::int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: unsigned_integer(v.template get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_float: real(v.template get<double>()); break;
    case nlohmann::json::value_t::string: string(v.template get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::array:
      begin_array();
      for (const auto& e : v) write_value(e);
      end_array();
      break;
    case nlohmann::json::value_t::object:
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        write_value(it.value());
      }
      end_object();
      break;
  }
}

void JsonWriter::value(const Json& v) { write_value(v); }
void JsonWriter::value(const SortedJson& v) { write_value(v); }

std::string write_json(const Json& value) {
  JsonWriter w;
  w.value(value);
  return w.take();
}

std::string write_json(const SortedJson& value) {
  JsonWriter w;
  w.value(value);
  return w.take();
}

std::string write_json_pretty(const Json& value, int indent) {
  JsonWriter w(indent);
  w.value(value);
  return w.take();
}

std::string write_json_pretty(const SortedJson& value, int indent) {
  JsonWriter w(indent);
  w.value(value);
  return w.take();
}

Result<SortedJson> parse_json(std::string_view text) {
  // Command arguments have always been read this leniently; the texts are
  // the ones the page and the test server show.
  static constexpr JsonReadOptions kArguments{.max_depth = static_cast<int>(kMaxJsonDepth),
                                              .byte_order_mark = true,
                                              .nul_ends_text = true,
                                              .underflow_to_zero = true,
                                              .unsigned_integers = true,
                                              .unique_keys = false,
                                              .words = JsonErrorWords::arguments};
  JsonReader in(text, kArguments);
  auto value = in.read_value();
  if (!value) return value;
  if (auto end = in.finish(); !end) return fail(std::move(end.error()));
  return value;
}

Json to_ordered(const SortedJson& value) {
  // nlohmann converts between its own instantiations element by element.
  return Json(value);
}

SortedJson to_sorted(const Json& value) { return SortedJson(value); }

}  // namespace tessavon
