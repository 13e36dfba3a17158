/*
 * Decodes single JSON scalars and words the reason when one does not fit. Each decoder checks the
 * JSON type first and reports a mismatch through invalid_type; the integer decoders share one
 * range check, which reports through invalid_value. Both messages name the value they met with
 * describe.
 */
#include "core/decode.h"

#include <limits>

namespace tessavon {
namespace {

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control byte
    // below 0x20.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string describe(const SortedJson& v) {
  switch (v.type()) {
    case SortedJson::value_t::null: return "null";
    case SortedJson::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case SortedJson::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case SortedJson::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case SortedJson::value_t::number_float: return "floating point `" + format_real(v.get<double>()) + "`";
    case SortedJson::value_t::string: return "string " + quoted(v.get_ref<const std::string&>());
    case SortedJson::value_t::array: return "sequence";
    case SortedJson::value_t::object: return "map";
    default: return "unit value";
  }
}

std::string invalid_type(const SortedJson& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const SortedJson& v, std::string_view expected) {
  return "invalid value: " + describe(v) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

Result<std::string> Codec<std::string>::decode(const SortedJson& v) {
  if (!v.is_string()) return fail(invalid_type(v, expected));
  return v.get<std::string>();
}

Result<double> Codec<double>::decode(const SortedJson& v) {
  // Integers pass too, so 5 decodes to 5.0; above 2^53 a whole number may be rounded.
  if (!v.is_number()) return fail(invalid_type(v, expected));
  return v.get<double>();
}

Result<bool> Codec<bool>::decode(const SortedJson& v) {
  if (!v.is_boolean()) return fail(invalid_type(v, expected));
  return v.get<bool>();
}

namespace {
// A value of the wrong size is an invalid value, one of the wrong type an invalid type: for int32,
// 3000000000 fails as the former and 5.0, a floating point number, as the latter.
template <class T>
Result<T> decode_integer(const SortedJson& v, std::string_view expected) {
  // This test must come first: is_number_integer also holds for unsigned values, and reading one
  // above the int64 maximum as signed would make it negative.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return fail(invalid_value(v, expected));
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // Negative numbers must go before the cast below, which would turn -1 into the largest
      // uint64.
      if (n < 0) return fail(invalid_value(v, expected));
      if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return fail(invalid_value(v, expected));
    } else {
      if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return fail(invalid_value(v, expected));
    }
    return static_cast<T>(n);
  }
  return fail(invalid_type(v, expected));
}
}  // namespace

Result<std::int32_t> Codec<std::int32_t>::decode(const SortedJson& v) {
  return decode_integer<std::int32_t>(v, expected);
}

Result<std::int64_t> Codec<std::int64_t>::decode(const SortedJson& v) {
  return decode_integer<std::int64_t>(v, expected);
}

Result<std::uint32_t> Codec<std::uint32_t>::decode(const SortedJson& v) {
  return decode_integer<std::uint32_t>(v, expected);
}

}  // namespace tessavon
