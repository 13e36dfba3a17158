/*
 * Turns the raw values of shape files and their attribute records into numbers, texts and rings.
 * Decimal texts pass a grammar check before the library conversion, and the German form is first
 * rewritten to the plain form and then takes the same path. Record fields are looked up by exact
 * name, with a list of aliases tried in order. Nothing here keeps state, and unusable input comes
 * back as none, a null pointer or an error text.
 */
#include "domain/importexport/shape_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "core/json.h"
#include "core/text.h"

namespace tessavon::importexport {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when the whole text follows the decimal grammar.
bool is_decimal_text(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counts the digits on both sides of the point, so "5." and ".5" pass while "." and "-" fail.
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  // Anything left over, such as a unit or a blank, makes the text fail.
  return i == s.size();
}

// Roughly the power of ten of a decimal text that passed the grammar: only
// its sign matters, to tell an overflow from an underflow.
long decimal_magnitude(std::string_view s) {
  // Reading the front needs a text that is not empty, which the grammar check has ensured.
  if (s.front() == '-' || s.front() == '+') s.remove_prefix(1);
  const std::size_t e = s.find_first_of("eE");
  long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = s.substr(e + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    // The cap keeps a very long exponent from overflowing `long`; 100000 is far beyond the range
    // of a double, so the sign of the result stays right.
    for (const char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
    if (negative) exponent = -exponent;
  }
  const std::string_view mantissa = s.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return -1;  // zero
  // For "123.4" the point is at 3 and the first non-zero digit at 0, giving 3. For "0.001" they
  // are at 1 and 4, giving -2. With the exponent added, "1e400" yields 401 and "1e-400" yields
  // -399.
  const long position = first < point ? static_cast<long>(point - first) : -static_cast<long>(first - point - 1);
  return position + exponent;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  // The grammar has to come first: `from_chars` alone would accept "inf" and "nan" and stop
  // quietly at trailing characters.
  if (!is_decimal_text(text)) return std::nullopt;
  // from_chars takes no leading "+".
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too small rounds to zero; too large is no number.
    return decimal_magnitude(text) > 0 ? std::nullopt : std::optional<double>(text.front() == '-' ? -0.0 : 0.0);
  }
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> parse_de_decimal(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty()) return std::nullopt;
  std::string s;
  s.reserve(trimmed.size());
  for (const char c : trimmed) {
    // Points count as grouping and are dropped, the comma becomes the decimal point: "1.234,5"
    // turns into "1234.5", and "1.5" reads as 15. Two commas give two points, which the grammar
    // refuses.
    if (c == '.') continue;
    s += c == ',' ? '.' : c;
  }
  return parse_decimal(s);
}

// The first field of that name wins. The pointer leads into `record` and is valid only as long as
// the record lives unchanged.
const DbfValue* dbf_field(const DbfRecord& record, std::string_view name) {
  for (const auto& [field, value] : record) {
    if (field == name) return &value;
  }
  return nullptr;
}

std::optional<std::string> dbf_text_by_aliases(const DbfRecord& record, std::span<const std::string_view> names) {
  for (const std::string_view name : names) {
    const DbfValue* v = dbf_field(record, name);
    if (!v) continue;
    std::string text;
    switch (v->kind) {
      case DbfValue::Kind::character:
        if (v->text) text = std::string(trim_unicode(*v->text));
        break;
      case DbfValue::Kind::numeric:
        if (v->number) text = format_decimal_plain(*v->number);
        break;
      case DbfValue::Kind::logical:
        if (v->logical) text = *v->logical ? "true" : "false";
        break;
    }
    // A field that is present but blank or without a value doesn't end the search; the next alias
    // gets its turn.
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

Result<geometry::Ring> ring_to_points(std::span<const double> xs, std::span<const double> ys) {
  const std::size_t n = std::min(xs.size(), ys.size());
  // A closed triangle already takes four points, the first repeated at the end. Only the count is
  // tested, and it is the shorter of the two lists that counts.
  if (n < 4) return fail(std::string(kRingTooShort));
  geometry::Ring ring;
  ring.reserve(n);
  for (std::size_t i = 0; i < n; ++i) ring.push_back(geometry::Point{xs[i], ys[i]});
  return ring;
}

}  // namespace tessavon::importexport
