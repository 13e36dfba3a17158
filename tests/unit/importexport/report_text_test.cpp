// The reports' text helpers: wrapping by the fonts' widths, and German
// numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "importexport/formats/pdf_font_metrics.h"
#include "importexport/report_text.h"

namespace tessavon::importexport {
namespace {

TEST(ReportText, WidthsFollowTheFontsMetrics) {
  // Helvetica: "a" 556, "i" 222, "W" 944 thousandths; bold "a" 556, "i" 278.
  const double mm_per_unit = 10.0 / 1000.0 / kPointsPerMm;  // at 10 pt
  // Glyph widths are thousandths of the font size: "aiW" sums to 1722, so 17.22 pt at 10 pt, about
  // 6.1 mm.
  EXPECT_NEAR(text_width_mm("aiW", 10, StandardFont::helvetica), (556 + 222 + 944) * mm_per_unit, 1e-9);
  EXPECT_NEAR(text_width_mm("ai", 10, StandardFont::helvetica_bold), (556 + 278) * mm_per_unit, 1e-9);
  // In UTF-8 ä takes two bytes and € three, yet each counts once, so widths go by character and
  // not by byte.
  EXPECT_NEAR(text_width_mm("ä€", 10, StandardFont::helvetica), (556 + 556) * mm_per_unit, 1e-9);
  EXPECT_EQ(text_width_mm("⚠", 10, StandardFont::helvetica), 0.0) << "left out when written, so it counts nothing";
}

TEST(ReportText, LinesFitTheirWidthAndKeepEveryCharacter) {
  struct Case {
    std::string text;
    double width_mm;
    std::vector<std::string> lines;
  };
  // An empty text still gives one empty line, and a double blank shrinks to one. Without a blank
  // the break falls after a slash, and without either inside the word: an x is 500 thousandths,
  // 1.5875 mm at 9 pt, so twelve take 19.05 mm and a thirteenth would reach 20.64.
  const Case cases[] = {
      {"Kurz", 50, {"Kurz"}},
      {"", 50, {""}},
      {"Wartezeit: 35 Tage · Anwender: Lohnunternehmen Agrarservice",
       60,
       {"Wartezeit: 35 Tage · Anwender:", "Lohnunternehmen Agrarservice"}},
      {"Gemark./Flur/Flurst.", 185.0 / 7 - 1.5, {"Gemark./Flur/", "Flurst."}},
      {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 20, {"xxxxxxxxxxxx", "xxxxxxxxxxxx", "xxxxxx"}},  // 12 x at 9 pt fit 20 mm
      {"a  b", 50, {"a b"}},
  };
  for (const auto& c : cases) {
    const auto lines = wrap_to_width(c.text, 9, false, c.width_mm);
    EXPECT_EQ(lines, c.lines) << c.text;
    for (const auto& line : lines) {
      EXPECT_LE(text_width_mm(line, 9, StandardFont::helvetica), c.width_mm) << line;
    }
  }
}

TEST(ReportText, GermanNumbersAndSubscriptDigits) {
  EXPECT_EQ(format_de(180, 2), "180,00");
  EXPECT_EQ(format_de(1234.5, 2), "1.234,50");
  // 72.25 is exact in binary, so this is a true tie, and it goes to the even digit: 72,2 and not
  // 72,3.
  EXPECT_EQ(format_de(72.25, 1), "72,2");
  EXPECT_EQ(report_text("P₂O₅-Bedarf"), "P2O5-Bedarf");
}

}  // namespace
}  // namespace tessavon::importexport
