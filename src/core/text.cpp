/*
 * Text helpers over UTF-8 bytes held in string views, all plain functions without shared state.
 * Validation, repair, counting and cutting step through a text with one hand-written sequence
 * decoder, while trimming, splitting at white space and non-ASCII casing go through ICU. Decimal
 * input is checked against a grammar before it is converted, and the German forms are rewritten to
 * or from the plain form around that. Ill-formed bytes don't stop most helpers, but they aren't
 * treated alike everywhere, so the rule of each one matters.
 */
#include "core/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace tessavon {
namespace {

// Length of the well-formed UTF-8 sequence at `i`, or 0 when it is invalid.
// Follows the "maximal subpart" rule: on failure `bad` receives the number of
// bytes that form one replacement unit.
size_t utf8_sequence(std::string_view s, size_t i, size_t& bad) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // A byte that can't start a sequence, or whose second byte doesn't fit, is a replacement unit of
  // its own; hence at least 1, which keeps callers that advance by `bad` moving.
  bad = 1;
  if (b0 < 0x80) return 1;
  size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // The second byte is narrowed: after E0 a lower one would be an overlong form, after ED a
    // higher one would encode a surrogate (U+D800 to U+DFFF).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    // In the same way F0 must not encode anything below U+10000, nor F4 anything above U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = (k == 1) ? lo : 0x80;
    const unsigned char h = (k == 1) ? hi : 0xBF;
    if (b < l || b > h) return 0;
    // Counts the lead and the bytes that fitted so far: for E2 82 41 the 82 sets it to 2, then 41
    // fails, so E2 82 is one unit and 41 is read afresh.
    bad = k + 1;
  }
  return need + 1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when the whole text follows the decimal grammar.
bool is_decimal_text(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counted on both sides of the point together, so "5." and ".5" pass while ".", "+" and the
  // empty text don't.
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
  // Anything left over refuses the text, surrounding spaces included.
  return i == s.size();
}

// Roughly the power of ten of a decimal text that passed the grammar: only
// its sign matters, to tell an overflow from an underflow.
long decimal_magnitude(std::string_view s) {
  if (s.front() == '-' || s.front() == '+') s.remove_prefix(1);
  const std::size_t e = s.find_first_of("eE");
  long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = s.substr(e + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    // The cap keeps a very long exponent from overflowing; 100000 is far beyond the range of a
    // double, so the sign of the result still holds.
    for (const char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
    if (negative) exponent = -exponent;
  }
  const std::string_view mantissa = s.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  // A zero mantissa stays zero under any exponent; the negative answer puts it on the underflow
  // side.
  if (first == std::string_view::npos) return -1;  // zero
  // Position of the first nonzero digit relative to the point: "123" gives 3, "0.001" gives -2.
  // With the exponent, "1e400" becomes 401 and "0.001e-400" becomes -402.
  const long position = first < point ? static_cast<long>(point - first) : -static_cast<long>(first - point - 1);
  return position + exponent;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // Eight ASCII bytes at a time: long texts (outlines, notes) are mostly
    // ASCII, and every answer's strings pass through here.
    std::uint64_t eight = 0;
    if (i + sizeof eight <= text.size()) {
      std::memcpy(&eight, text.data() + i, sizeof eight);
      // Every non-ASCII byte has its top bit set, so one mask tests all eight. If one is found, a
      // single sequence is decoded and the loop tries eight again.
      if ((eight & 0x8080808080808080ull) == 0) {
        i += sizeof eight;
        continue;
      }
    }
    size_t bad = 0;
    const size_t n = utf8_sequence(text, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Answers where decoding stops, not where the broken sequence starts: for "a" E2 82 "x" that is 3.
// For a sequence cut off by the end of the text it is the text's size.
std::optional<std::size_t> utf8_fault_offset(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t bad = 0;
    const size_t n = utf8_sequence(text, i, bad);
    if (n == 0) {
      // `bad` counts the lead and the bytes that did continue it; a lead
      // that starts nothing is itself where decoding stops.
      const auto b0 = static_cast<unsigned char>(text[i]);
      const bool lead = b0 >= 0xC2 && b0 <= 0xF4;
      return lead ? i + bad : i;
    }
    i += n;
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t bad = 0;
    const size_t n = utf8_sequence(text, i, bad);
    if (n == 0) {
      // U+FFFD in UTF-8. It takes three bytes, so the result can be longer than the input.
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

// The result is a view into `text` and lives no longer than its bytes.
std::string_view trim_unicode(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto len = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < len) {
    int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(s, next, len, c);
    // ICU gives a negative value for ill-formed bytes; they end the trimming and are kept.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = len;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c = 0;
    // Reading backwards stops at `begin`, so a text of white space alone ends as an empty view.
    U8_PREV(s, begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

// An absent text and one of white space alone both become none.
std::optional<std::string> trim_to_option(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto trimmed = trim_unicode(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// `i` must be below the text's size; it is moved past the character read. Ill-formed bytes give a
// negative result and are passed over as well.
int next_code_point(std::string_view text, std::size_t& i) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  auto at = static_cast<int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(s, at, static_cast<int32_t>(text.size()), c);
  i = static_cast<std::size_t>(at);
  return c;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t n = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t bad = 0;
    const size_t len = utf8_sequence(text, i, bad);
    // Each byte of a broken sequence counts as one character: a cut-off E2 82 counts 2, although
    // `utf8_lossy` writes one replacement for it.
    i += len == 0 ? 1 : len;
    ++n;
  }
  return n;
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  size_t i = 0;
  for (std::size_t taken = 0; taken < n && i < text.size(); ++taken) {
    size_t bad = 0;
    const size_t len = utf8_sequence(text, i, bad);
    // Steps exactly as `count_code_points` does, so a well-formed character is never split and the
    // result counts at most `n`.
    i += len == 0 ? 1 : len;
  }
  return std::string(text.substr(0, i));
}

std::string join_with(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Appends to `out` without clearing it. A space becomes "%20", not "+".
void percent_encode_query_value(std::string_view bytes, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : bytes) {
    // Unsigned, so that the shift below gives an index from 0 to 15 for bytes from 0x80 up too: E4
    // becomes "%E4".
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
}

std::string percent_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  percent_encode_query_value(bytes, out);
  return out;
}

namespace {

// Calls `piece(begin, end)` for every maximal run of non-white-space
// characters of `text` (byte offsets).
template <class F>
void for_each_non_white_run(std::string_view text, F&& piece) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  // -1 means that no run is open.
  int32_t run = -1;
  while (i < len) {
    const int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(s, i, len, c);
    // Ill-formed bytes count as non-white and stay in their run.
    const bool white = c >= 0 && u_isUWhiteSpace(c);
    if (white) {
      if (run >= 0) piece(static_cast<size_t>(run), static_cast<size_t>(at));
      run = -1;
    } else if (run < 0) {
      run = at;
    }
  }
  // A run that reaches the end of the text has no white space behind it to close it.
  if (run >= 0) piece(static_cast<size_t>(run), text.size());
}

}  // namespace

std::string remove_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_non_white_run(text, [&](size_t b, size_t e) { out.append(text.substr(b, e - b)); });
  return out;
}

// Runs are never empty, so white space at the ends or in a row yields no empty parts, and a blank
// text yields an empty list.
std::vector<std::string> split_at_white_space(std::string_view text) {
  std::vector<std::string> out;
  for_each_non_white_run(text, [&](size_t b, size_t e) { out.emplace_back(text.substr(b, e - b)); });
  return out;
}

namespace {

// A text of ASCII characters only, cased letter by letter: for these the
// full Unicode mapping is the ASCII one, and ICU is not needed.
std::optional<std::string> ascii_cased(std::string_view text, char from, char to) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  std::string out(text);
  for (char& c : out) {
    // `from` is the first letter of its case, so `from + 25` is the last.
    if (c >= from && c <= static_cast<char>(from + 25)) c = static_cast<char>(c - from + to);
  }
  return out;
}

}  // namespace

std::string lower_unicode(std::string_view text) {
  if (auto ascii = ascii_cased(text, 'A', 'a')) return std::move(*ascii);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the machine's language settings, such as the
  // Turkish rules for "I".
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string upper_unicode(std::string_view text) {
  if (auto ascii = ascii_cased(text, 'a', 'A')) return std::move(*ascii);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The full mapping can lengthen a text: "ß" becomes "SS".
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::optional<double> parse_decimal(std::string_view text) {
  // Must come first: `from_chars` would also take "inf" and "nan", and the steps below rely on a
  // text that isn't empty.
  if (!is_decimal_text(text)) return std::nullopt;
  // from_chars takes no leading "+".
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Reported for both directions without setting `value`, so the magnitude decides: "1e400" gives
  // none, "-1e-400" gives -0.0.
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
    // Points are grouping marks wherever they stand: "1.234,56" becomes "1234.56", and "1.5" reads
    // as 15. Two commas become two points, which `parse_decimal` refuses.
    if (c == '.') continue;
    s += c == ',' ? '.' : c;
  }
  return parse_decimal(s);
}

// Turns "-1234567.50" into "-1.234.567,50". A text that isn't an optional sign, digits and an
// optional fraction, such as "1e5" or ".5", comes back unchanged.
std::string german_decimal(std::string_view plain) {
  std::size_t i = 0;
  std::string out;
  if (i < plain.size() && (plain[i] == '-' || plain[i] == '+')) out.push_back(plain[i++]);
  std::size_t digits_end = i;
  while (digits_end < plain.size() && plain[digits_end] >= '0' && plain[digits_end] <= '9') ++digits_end;
  const std::string_view whole = plain.substr(i, digits_end - i);
  std::string_view fraction;
  if (digits_end < plain.size()) {
    if (plain[digits_end] != '.') return std::string(plain);
    fraction = plain.substr(digits_end + 1);
    for (char c : fraction) {
      if (c < '0' || c > '9') return std::string(plain);
    }
  }
  if (whole.empty()) return std::string(plain);
  for (std::size_t k = 0; k < whole.size(); ++k) {
    // A point goes where the digits still to come are a multiple of three: with seven digits,
    // before the second and the fifth.
    if (k > 0 && (whole.size() - k) % 3 == 0) out.push_back('.');
    out.push_back(whole[k]);
  }
  if (digits_end < plain.size()) {
    out.push_back(',');
    out += fraction;
  }
  return out;
}

std::string german_date(std::string_view iso) {
  const auto digits = [&](std::size_t from, std::size_t n) {
    for (std::size_t k = from; k < from + n; ++k) {
      if (iso[k] < '0' || iso[k] > '9') return false;
    }
    return true;
  };
  // The size is tested first, since the later tests index up to byte 9. Only the shape is checked,
  // not whether the month or day exists; other texts come back unchanged.
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-' || !digits(0, 4) || !digits(5, 2) || !digits(8, 2)) {
    return std::string(iso);
  }
  std::string out;
  out.reserve(10);
  out.append(iso.substr(8, 2)).append(".").append(iso.substr(5, 2)).append(".").append(iso.substr(0, 4));
  return out;
}

// Only 1 takes the singular, 0 takes the plural; the number is grouped, as in "1.234".
std::string count_noun(std::uint64_t n, std::string_view singular, std::string_view plural) {
  return german_decimal(std::to_string(n)) + " " + std::string(n == 1 ? singular : plural);
}

}  // namespace tessavon
