#include "core/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/text.h"

namespace tessavon {
namespace {

void write_escaped(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;  // start of the bytes that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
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
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void write_string(std::string& out, std::string_view raw) {
  if (is_valid_utf8(raw)) {
    write_escaped(out, raw);
  } else {
    write_escaped(out, utf8_lossy(raw));
  }
}

}  // namespace

std::string format_real(double value) {
  if (!std::isfinite(value)) return "null";
  // Shortest digits that read back, in scientific form: "d.ddde[-]x".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (!sci.empty() && sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  const auto e_pos = sci.find('e');
  std::string mantissa = sci.substr(0, e_pos);
  const int exponent = std::stoi(sci.substr(e_pos + 1));
  std::string digits;
  for (const char c : mantissa)
    if (c != '.') digits += c;
  // Strip trailing zeros of the digit string (to_chars is shortest already,
  // but "0e+00" has one digit that must stay).
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  if (value == 0.0) return sign + "0.0";

  if (exponent >= -5 && exponent <= 15) {
    std::string out;
    if (exponent >= 0) {
      const auto int_len = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out = digits + std::string(int_len - digits.size(), '0') + ".0";
      } else {
        out = digits.substr(0, int_len) + "." + digits.substr(int_len);
      }
    } else {
      out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    return sign + out;
  }
  std::string out = digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  out += "e" + std::to_string(exponent);
  return sign + out;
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
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  newline();
}

void JsonWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  has_items_.push_back(false);
}

void JsonWriter::close(char bracket) {
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  if (had_items) newline();
  out_ += bracket;
}

void JsonWriter::key(std::string_view name) {
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  newline();
  write_string(out_, name);
  out_ += indent_ > 0 ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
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
  out_ += format_real(value);
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

template <class J>
void JsonWriter::write_value(const J& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary:
      null();
      break;
    case nlohmann::json::value_t::boolean:
      boolean(v.template get<bool>());
      break;
    case nlohmann::json::value_t::number_integer:
      integer(v.template get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      unsigned_integer(v.template get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      real(v.template get<double>());
      break;
    case nlohmann::json::value_t::string:
      string(v.template get_ref<const std::string&>());
      break;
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
  try {
    return SortedJson::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    return fail(e.what());
  }
}

Json to_ordered(const SortedJson& value) {
  // nlohmann converts between its own instantiations element by element.
  return Json(value);
}

SortedJson to_sorted(const Json& value) { return SortedJson(value); }

}  // namespace tessavon
