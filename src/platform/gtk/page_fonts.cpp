// The page's font stacks without the families this machine lacks (see
// platform/core/font_stack.h for why): read from the embedded style sheet,
// checked against fontconfig once, handed to the page as a user style sheet
// before it loads.
#include <fontconfig/fontconfig.h>

#include <array>
#include <memory>

#include "platform/core/embedded_files.h"
#include "platform/core/font_stack.h"
#include "platform/gtk/shell.h"

namespace tessavon::platform::gtk {

namespace {

using PatternPtr = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

// Some installed font carries this family name.
bool font_named(const FcChar8* family) {
  PatternPtr pattern(FcPatternCreate(), FcPatternDestroy);
  FcPatternAddString(pattern.get(), FC_FAMILY, family);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> only_family(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                          FcObjectSetDestroy);
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(FcFontList(nullptr, pattern.get(), only_family.get()),
                                                                FcFontSetDestroy);
  return fonts && fonts->nfont > 0;
}

}  // namespace

bool font_family_installed(std::string_view family) {
  const std::string name(family);
  const auto* text = reinterpret_cast<const FcChar8*>(name.c_str());
  if (font_named(text)) return true;
  // A family that the font configuration binds firmly to another one
  // (a metric-compatible replacement such as Arial → Liberation Sans) is
  // drawn by WebKit with that one: it counts as there when that one is.
  // Weak bindings, fontconfig's mere suggestions, are what WebKit passes over.
  PatternPtr pattern(FcPatternCreate(), FcPatternDestroy);
  FcPatternAddString(pattern.get(), FC_FAMILY, text);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcValue value;
  FcValueBinding binding;
  for (int i = 1; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (binding != FcValueBindingWeak && value.type == FcTypeString && font_named(value.u.s)) return true;
  }
  return false;
}

void install_page_fonts(WebKitUserContentManager* content) {
  static constexpr std::array<std::string_view, 2> kStacks = {"--font-sans", "--font-mono"};
  std::string rule;
  for (const EmbeddedFile& file : embedded_files()) {
    if (!file.path.starts_with("/assets/index-") || !file.path.ends_with(".css")) continue;
    const std::string_view css(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    for (const std::string_view stack : kStacks) {
      const auto value = css_custom_property(css, stack);
      if (!value) continue;
      const auto families = font_families(*value);
      const auto there = without_missing_leading_families(families, font_family_installed);
      if (there == families) continue;
      rule += std::string(stack) + ": " + font_family_value(there) + ";";
    }
  }
  if (rule.empty()) return;
  // `html:root` outweighs the sheet's own `:root` declaration of the stacks.
  const std::string sheet = "html:root { " + rule + " }";
  WebKitUserStyleSheet* style = webkit_user_style_sheet_new(sheet.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, style);
  webkit_user_style_sheet_unref(style);
}

}  // namespace tessavon::platform::gtk
