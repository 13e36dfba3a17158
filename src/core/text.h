// Small text helpers on UTF-8 byte strings: checking and mending UTF-8,
// trimming, code points, case, reading a decimal, and numbers, dates and
// counts in German form.
//
// Contract: pure functions of their arguments, callable from any thread;
// none fails. A text that is not what a helper expects comes back as the
// helper says (unchanged, or as none), never as an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tessavon {

// A map or set by text that is also searched by a `std::string_view`: a row's id
// read as a view into the statement finds its entry without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// None when `text` is well-formed UTF-8, otherwise the offset of the byte at
// which a strict decoder stops: a byte that cannot start a character, or the
// first that cannot continue the one begun (`text.size()` when the text ends
// inside a character).
std::optional<std::size_t> utf8_fault_offset(std::string_view text);

// Returns `text` with every invalid UTF-8 sequence replaced by U+FFFD, the
// way a lossy decoder does (each maximal invalid subpart becomes one U+FFFD).
std::string utf8_lossy(std::string_view text);

// Leading and trailing ASCII-and-Unicode white space removed (Unicode
// White_Space property).
std::string_view trim_unicode(std::string_view text);

// None when the text is absent or empty after `trim_unicode`, otherwise the
// trimmed text.
std::optional<std::string> trim_to_option(const std::optional<std::string>& text);

// The character that starts at byte `i` of `text`, with `i` moved past it:
// its Unicode scalar value, or -1 for an invalid sequence (which is passed
// over as a lossy decoder would). `i` must lie before the end.
int next_code_point(std::string_view text, std::size_t& i);

// Number of Unicode scalar values in well-formed UTF-8 (each byte of an
// invalid sequence counts as one).
std::size_t count_code_points(std::string_view text);

// The first `n` Unicode scalar values of `text` (each byte of an invalid
// sequence counts as one), the whole text when it has fewer. Never cuts
// inside a character.
std::string truncate_chars(std::string_view text, std::size_t n);

// The parts joined with `separator` between them ("" for none).
std::string join_with(const std::vector<std::string>& parts, std::string_view separator);

// Appends `bytes` percent-encoded byte by byte (RFC 3986): ASCII letters,
// digits and "-._~" stay, every other byte becomes "%" and two upper-case
// hex digits (" " -> "%20", "/" -> "%2F", "ü" -> "%C3%BC").
void percent_encode_query_value(std::string_view bytes, std::string& out);
std::string percent_encode(std::string_view bytes);

// `text` with every Unicode White_Space character removed, wherever it stands.
std::string remove_white_space(std::string_view text);

// The non-empty pieces of `text` between runs of Unicode White_Space.
std::vector<std::string> split_at_white_space(std::string_view text);

// Full Unicode lower-casing (ICU, root locale): "STRASSE" -> "strasse",
// "ÄÖÜ" -> "äöü", "İ" -> "i̇".
std::string lower_unicode(std::string_view text);

// A decimal number in the usual notation, the whole text: optional sign,
// digits with an optional decimal point (a digit on at least one side),
// optional exponent ("12", "-0.5", ".5", "3.", "1e3"). Anything else, the
// words for infinity and not-a-number included, gives none; so does a
// value too large for a double, while one too small reads as zero.
std::optional<double> parse_decimal(std::string_view text);

// A number written the German way: white space at both ends removed, every
// "." dropped (thousands separator), every "," read as the decimal point,
// then `parse_decimal`. "1.234,56" gives 1234.56, "12.5" gives 125.
std::optional<double> parse_de_decimal(std::string_view text);

// Full Unicode upper-casing (ICU, root locale): "straße" -> "STRASSE".
std::string upper_unicode(std::string_view text);

// German forms of what the user reads. One place for them, so every report
// and message writes a number, a date and a count the same way.
//
// `german_decimal`: a number written with a "." decimal point ("1234.50",
// "-0.5", as a fixed-point formatter writes it) in German form: "," as the
// decimal mark and "." between thousands ("1.234,50", "-0,5"). Any other
// text comes back unchanged.
std::string german_decimal(std::string_view plain);
// `german_date`: "2026-02-20" -> "20.02.2026"; a text that is no date of
// that form comes back unchanged.
std::string german_date(std::string_view iso);
// `count_noun`: the count and its noun in the number it needs: (1, "Datensatz",
// "Datensätze") -> "1 Datensatz", (2, …) -> "2 Datensätze", (0, …) -> "0 Datensätze",
// the count in German form ("29.393 Datensätze").
std::string count_noun(std::uint64_t n, std::string_view singular, std::string_view plural);

}  // namespace tessavon
