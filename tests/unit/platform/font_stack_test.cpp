#include <gtest/gtest.h>

#include <set>

#include "platform/core/embedded_files.h"
#include "platform/core/font_stack.h"

namespace tessavon::platform {
namespace {

TEST(FontStack, CustomPropertyIsReadFromItsDeclarationOnly) {
  struct Case {
    const char* css;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {":root,:host{--font-sans:\"Segoe UI\", system-ui, sans-serif;--font-mono:ui-monospace}",
       "\"Segoe UI\", system-ui, sans-serif"},
      {":root { --font-sans : Cantarell }", "Cantarell"},
      // a use of the property and a longer name are no declaration of it
      {"body{font-family:var(--font-sans)}:root{--font-sans-x:A;--font-sans:B}", "B"},
      // a `;` or `}` inside a quoted family name does not end the value
      {":root{--font-sans:\"A;B}\", serif}", "\"A;B}\", serif"},
      {"body{font-family:var(--font-sans)}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(css_custom_property(c.css, "--font-sans"), c.value) << c.css;
}

TEST(FontStack, FamiliesKeepHowTheyWereWritten) {
  const auto families =
      font_families(" \"Segoe UI\",system-ui , -apple-system, 'Noto  Sans',  DejaVu   Sans,sans-serif ");
  const std::vector<FontFamily> expected = {{"Segoe UI", true},   {"system-ui", false},   {"-apple-system", false},
                                            {"Noto  Sans", true}, {"DejaVu Sans", false}, {"sans-serif", false}};
  EXPECT_EQ(families, expected);
  // Written back, a quoted name stays quoted and a keyword bare.
  EXPECT_EQ(font_family_value(families),
            "\"Segoe UI\", system-ui, -apple-system, \"Noto  Sans\", DejaVu Sans, sans-serif");
  EXPECT_EQ(font_families(font_family_value(families)), families);
  const std::vector<FontFamily> odd = {{"Say \"Hi\"\\", true}};
  EXPECT_EQ(font_families(font_family_value(odd)), odd);
}

TEST(FontStack, LeadingMissingFamiliesGoTheRestStays) {
  const std::set<std::string, std::less<>> installed = {"DejaVu Sans", "Noto Sans", "serif"};
  const auto there = [&](std::string_view family) { return installed.contains(family); };
  struct Case {
    const char* stack;
    const char* kept;
  };
  const Case cases[] = {
      {"\"Segoe UI\", system-ui, -apple-system, \"Cantarell\", \"Noto Sans\", \"DejaVu Sans\", sans-serif",
       "\"Noto Sans\", \"DejaVu Sans\", sans-serif"},
      // what follows the first family that is there stays, missing or not
      {"\"DejaVu Sans\", \"Cantarell\", sans-serif", "\"DejaVu Sans\", \"Cantarell\", sans-serif"},
      // a generic family is always there; the font named "serif" is not the generic one
      {"Cantarell, sans-serif, \"Noto Sans\"", "sans-serif, \"Noto Sans\""},
      {"Cantarell, \"serif\", monospace", "\"serif\", monospace"},
      {"Cantarell, \"Segoe UI\"", "Cantarell, \"Segoe UI\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(font_family_value(without_missing_leading_families(font_families(c.stack), there)), c.kept) << c.stack;
  }
}

TEST(FontStack, TheEmbeddedStyleSheetDeclaresTheSansStack) {
  // The window reads the stack from the page's own style sheet; a build that
  // renamed or dropped the property would leave the page's fonts unchecked.
  std::optional<std::string> stack;
  for (const auto& file : embedded_files()) {
    if (!file.path.starts_with("/assets/index-") || !file.path.ends_with(".css")) continue;
    stack = css_custom_property(std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()),
                                "--font-sans");
  }
  ASSERT_TRUE(stack.has_value());
  const auto families = font_families(*stack);
  ASSERT_FALSE(families.empty());
  EXPECT_TRUE(is_generic_font_family(families.back())) << *stack;
}

}  // namespace
}  // namespace tessavon::platform
