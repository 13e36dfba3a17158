#include "core/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/text.h"

namespace tessavon {
namespace {

void write_string(std::string& out, std::string_view raw) {
  const std::string text = is_valid_utf8(raw) ? std::string(raw) : utf8_lossy(raw);
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

template <class J>
void write_value(std::string& out, const J& v, int indent, int depth) {
  const auto newline = [&](int d) {
    if (indent <= 0) return;
    out += '\n';
    out.append(static_cast<size_t>(indent * d), ' ');
  };
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "null";
      break;
    case nlohmann::json::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      break;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      out += format_real(v.template get<double>());
      break;
    case nlohmann::json::value_t::string:
      write_string(out, v.template get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::binary:
      out += "null";
      break;
    case nlohmann::json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        write_value(out, e, indent, depth + 1);
      }
      newline(depth);
      out += ']';
      break;
    }
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        write_string(out, it.key());
        out += indent > 0 ? ": " : ":";
        write_value(out, it.value(), indent, depth + 1);
      }
      newline(depth);
      out += '}';
      break;
    }
  }
}

}  // namespace

namespace {

// The shortest digits that read back as `value` (finite, non-zero), without
// trailing zeros, and the decimal exponent of the first digit.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

ShortestDigits shortest_digits(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  ShortestDigits out;
  if (!sci.empty() && sci[0] == '-') {
    out.negative = true;
    sci.erase(0, 1);
  }
  const auto e_pos = sci.find('e');
  for (const char c : sci.substr(0, e_pos))
    if (c != '.') out.digits += c;
  out.exponent = std::stoi(sci.substr(e_pos + 1));
  // to_chars is shortest already, but "0e+00" has one digit that must stay.
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  return out;
}

// Plain notation of the digits: "12" or "12.5" or "0.001".
std::string plain_notation(const std::string& digits, int exponent) {
  if (exponent >= 0) {
    const auto int_len = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= int_len) return digits + std::string(int_len - digits.size(), '0');
    return digits.substr(0, int_len) + "." + digits.substr(int_len);
  }
  return "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
}

}  // namespace

std::string format_real(double value) {
  if (!std::isfinite(value)) return "null";
  const ShortestDigits d = shortest_digits(value);
  const std::string sign = d.negative ? "-" : "";
  if (value == 0.0) return sign + "0.0";
  if (d.exponent >= -5 && d.exponent <= 15) {
    std::string out = plain_notation(d.digits, d.exponent);
    if (out.find('.') == std::string::npos) out += ".0";
    return sign + out;
  }
  std::string out = d.digits.substr(0, 1);
  if (d.digits.size() > 1) out += "." + d.digits.substr(1);
  out += "e" + std::to_string(d.exponent);
  return sign + out;
}

std::string format_decimal_plain(double value) {
  if (!std::isfinite(value)) return std::string();
  const ShortestDigits d = shortest_digits(value);
  const std::string sign = d.negative ? "-" : "";
  if (value == 0.0) return sign + "0";
  return sign + plain_notation(d.digits, d.exponent);
}

std::string write_json(const Json& value) {
  std::string out;
  write_value(out, value, 0, 0);
  return out;
}

std::string write_json(const SortedJson& value) {
  std::string out;
  write_value(out, value, 0, 0);
  return out;
}

std::string write_json_pretty(const Json& value, int indent) {
  std::string out;
  write_value(out, value, indent, 0);
  return out;
}

std::string write_json_pretty(const SortedJson& value, int indent) {
  std::string out;
  write_value(out, value, indent, 0);
  return out;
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
