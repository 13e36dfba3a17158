// Small text helpers on UTF-8 byte strings.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessavon {

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Returns `text` with every invalid UTF-8 sequence replaced by U+FFFD, the
// way a lossy decoder does (each maximal invalid subpart becomes one U+FFFD).
std::string utf8_lossy(std::string_view text);

// Leading and trailing ASCII-and-Unicode white space removed (Unicode
// White_Space property).
std::string_view trim_unicode(std::string_view text);

// None when the text is absent or empty after `trim_unicode`, otherwise the
// trimmed text.
std::optional<std::string> trim_to_option(const std::optional<std::string>& text);

// Number of Unicode scalar values in well-formed UTF-8 (each byte of an
// invalid sequence counts as one).
std::size_t count_code_points(std::string_view text);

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

// Full Unicode upper-casing (ICU, root locale): "straße" -> "STRASSE".
std::string upper_unicode(std::string_view text);

}  // namespace tessavon
