/*
 * Finds a font stack in a style sheet's text, splits it into families, drops the leading ones that
 * cannot be drawn and writes the rest back as CSS. The text goes through `css_custom_property`,
 * `font_families`, `without_missing_leading_families` and `font_family_value` in that order. The
 * functions share no state; what ties them together is the `quoted` flag, which has to survive
 * from parsing to writing because it decides whether a name can be generic.
 */
#include "platform/core/font_stack.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tessavon::platform {

namespace {

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char holds for UTF-8 bytes where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::optional<std::string> css_custom_property(std::string_view css, std::string_view name) {
  for (std::size_t at = css.find(name); at != std::string_view::npos; at = css.find(name, at + 1)) {
    // A declaration: the name stands after `{`, `;` or white space and is
    // followed by its colon (not `--font-sans-x:` nor `var(--font-sans)`).
    if (at > 0) {
      const char before = css[at - 1];
      if (before != '{' && before != ';' && before != ' ' && before != '\n' && before != '\t') continue;
    }
    std::string_view rest = css.substr(at + name.size());
    const std::size_t colon = rest.find_first_not_of(" \t\n");
    if (colon == std::string_view::npos || rest[colon] != ':') continue;
    rest.remove_prefix(colon + 1);
    // The value ends at the declaration's `;` or at the rule's `}`, outside quotes.
    char quote = 0;
    // When neither `;` nor `}` follows, `end` reaches the text's size and the value is all that is
    // left.
    std::size_t end = 0;
    for (; end < rest.size(); ++end) {
      const char c = rest[end];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == ';' || c == '}') {
        break;
      }
    }
    return std::string(trim(rest.substr(0, end)));
  }
  return std::nullopt;
}

// Reads the value one character at a time, collecting into `current` until a comma outside quotes
// calls `finish`. A backslash inside a string takes the next character literally, so an escaped
// quote does not end it.
std::vector<FontFamily> font_families(std::string_view value) {
  std::vector<FontFamily> families;
  FontFamily current;
  char quote = 0;
  bool escaped = false;
  const auto finish = [&] {
    // Bare words are separated by single spaces; a string keeps its own.
    std::string name = current.quoted ? current.name : std::string(trim(current.name));
    if (!current.quoted) {
      std::string folded;
      for (const char c : name) {
        const bool space = c == ' ' || c == '\t' || c == '\n';
        // Drops a blank at the start or after another one: "Noto", two spaces, "Sans" becomes
        // "Noto Sans".
        if (space && (folded.empty() || folded.back() == ' ')) continue;
        folded += space ? ' ' : c;
      }
      name = folded;
    }
    // Empty entries vanish, so "a,,b" gives two families.
    if (!name.empty()) families.push_back({std::move(name), current.quoted});
    current = {};
  };
  for (const char c : value) {
    if (quote) {
      if (escaped) {
        current.name += c;
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == quote) {
        quote = 0;
      } else {
        current.name += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      // Discards what was collected before the quote, such as the blank after the previous comma.
      current.name.clear();
      current.quoted = true;
    } else if (c == ',') {
      finish();
    } else if (!current.quoted) {
      current.name += c;
    }
  }
  // The last family has no comma after it to trigger this.
  finish();
  return families;
}

bool is_generic_font_family(const FontFamily& family) {
  static constexpr std::array<std::string_view, 8> kGeneric = {"serif",   "sans-serif", "monospace", "cursive",
                                                               "fantasy", "math",       "emoji",     "fangsong"};
  if (family.quoted) return false;
  const std::string name = lower(family.name);
  return std::find(kGeneric.begin(), kGeneric.end(), name) != kGeneric.end();
}

std::string font_family_value(const std::vector<FontFamily>& families) {
  std::string value;
  for (const auto& family : families) {
    if (!value.empty()) value += ", ";
    if (!family.quoted) {
      value += family.name;
      continue;
    }
    value += '"';
    for (const char c : family.name) {
      // Undone by the backslash branch in `font_families`, so a name holding a quote survives the
      // round trip.
      if (c == '"' || c == '\\') value += '\\';
      value += c;
    }
    value += '"';
  }
  return value;
}

std::vector<FontFamily> without_missing_leading_families(std::vector<FontFamily> families,
                                                         const std::function<bool(std::string_view)>& installed) {
  const auto first_there = std::find_if(families.begin(), families.end(), [&](const FontFamily& family) {
    // The generic test comes first, so `installed` is not asked about generic names. The search
    // stops at the first hit: with A missing, B installed and C missing, the result is B, C.
    return is_generic_font_family(family) || installed(family.name);
  });
  if (first_there == families.end()) return families;
  families.erase(families.begin(), first_there);
  return families;
}

}  // namespace tessavon::platform
