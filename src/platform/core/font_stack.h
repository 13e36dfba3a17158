// The page's font stack as the window hands it to WebKit. WebKit tries the
// families of a `font-family` list in turn and asks fontconfig for each one
// that is not installed, for every size and weight the page draws: with the
// leading families of the stack missing (the Windows and desktop-specific
// names on most machines) that asking is a large part of painting the first
// screen. The window therefore gives the page its own stack without the
// leading families that no installed font provides; the first family that
// is there, and every one after it, stay, so the text looks the same.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessavon::platform {

// The value of the custom property `name` ("--font-sans") at its first
// declaration in a style sheet's text, trimmed; none when it is not there.
std::optional<std::string> css_custom_property(std::string_view css, std::string_view name);

// One family of a `font-family` value: its name, and whether it was written
// as a string ("Segoe UI") or as bare words (system-ui, sans-serif), which
// CSS reads differently (a bare `serif` is the generic family, "serif" a
// font of that name).
struct FontFamily {
  std::string name;
  bool quoted = false;
  bool operator==(const FontFamily&) const = default;
};

// The families of a `font-family` value in order.
std::vector<FontFamily> font_families(std::string_view value);

// The families as a `font-family` value, each written as it came.
std::string font_family_value(const std::vector<FontFamily>& families);

// A CSS generic family (sans-serif, serif, monospace, …), written bare:
// always there, so a stack never loses it or what follows it. `system-ui`
// is not one here: WebKit looks it up like a font's name.
bool is_generic_font_family(const FontFamily& family);

// The stack without its leading families that `installed` says no font
// provides; it stops at the first installed family or generic family. A
// stack of missing families only is left whole.
std::vector<FontFamily> without_missing_leading_families(std::vector<FontFamily> families,
                                                         const std::function<bool(std::string_view)>& installed);

}  // namespace tessavon::platform
