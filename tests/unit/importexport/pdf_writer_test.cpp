/*
 * Checks the PDF writer from single numbers and strings up to whole documents. The formatting
 * helpers are compared with literal results, while a fixed two-page document is serialized and
 * read back by outside tools, so the checks see what a PDF reader sees and not the writer's own
 * state. Fonts are added to a document first, and the handles returned are what its text calls
 * take. ReportPage sits on top of a document, moves a vertical position down in millimetres and
 * adds pages when told to check for a break.
 */
#include <gtest/gtest.h>

#include "importexport/formats/pdf_writer.h"
#include "support/pdf_test_support.h"

namespace tessavon::importexport {
namespace {

using tessavon::testing::near_mm;
using tessavon::testing::read_back_pdf;

TEST(PdfNumbers, FixedDecimalsRoundTheExactBinaryValueTiesToEven) {
  struct Case {
    double value;
    int decimals;
    std::string expected;
  };
  // 72.25, 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digit.
  // 2.675 and 1.005 are stored slightly below the tie and round down.
  const Case cases[] = {
      {80.0, 1, "80.0"},
      {72.25, 1, "72.2"},
      {72.35, 1, "72.3"},  // 72.35 lies just below the tie in binary
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {2.5, 2, "2.50"},
      {2.675, 2, "2.67"},
      {1.005, 2, "1.00"},
      {-1.5, 2, "-1.50"},
      {1234567.891, 2, "1234567.89"},
      {0.0, 2, "0.00"},
      {0.5, 0, "0"},
      {1.5, 0, "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_fixed(c.value, c.decimals), c.expected) << c.value;
}

TEST(PdfText, TruncationCountsCharactersNotBytes) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string expected;
  };
  const std::string fourteen = "Großer Schlag ";  // 14 characters, 15 bytes
  // The ellipsis counts towards n, so 6 leaves five characters plus the ellipsis. With n = 0 a
  // non-empty text still gives the ellipsis, while empty text stays empty.
  const Case cases[] = {
      {fourteen, 14, fourteen},
      {fourteen, 20, fourteen},
      {fourteen, 6, "Große…"},
      {fourteen, 1, "…"},
      {fourteen, 0, "…"},
      {"Ölmühle", 4, "Ölm…"},
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_with_ellipsis(c.text, c.n), c.expected) << c.text << " " << c.n;
}

TEST(PdfText, WinAnsiKeepsGermanAndTypographyAndDropsTheRest) {
  EXPECT_EQ(encode_win_ansi("Äöüß §·—–…€"), "\xC4\xF6\xFC\xDF \xA7\xB7\x97\x96\x85\x80");
  // The warning sign, a Polish letter, control characters and a broken byte
  // disappear without replacement; the rest of the line stays.
  EXPECT_EQ(encode_win_ansi("⚠ DüV"), " D\xFCV");
  // Tab and line break vanish without leaving a blank, which joins the words. The lone \x80 is a
  // UTF-8 continuation byte with no lead byte.
  EXPECT_EQ(encode_win_ansi("Łąka\tRand\n3 m\x80!"),
            "ka"
            "Rand3 m!");
}

PdfDocument two_page_document() {
  PdfDocument doc("Prüfbericht (Test)");
  const auto regular = *doc.add_font(StandardFont::helvetica);
  const auto bold = *doc.add_font(StandardFont::helvetica_bold);
  // Parentheses and the backslash delimit and escape strings in PDF syntax, so unescaped output
  // would damage the page content.
  doc.text("Kopf (fett) \\ Ende", 16, 15, 280, bold);
  doc.text("⚠ Grünland · Größe — 2,5 ha …", 11, 15, 271.2, regular);
  doc.line(15, 250, 200, 250);
  doc.add_page("Flächen");
  doc.text("Seite zwei", 9, 107.5, 270.22, regular);
  return doc;
}

TEST(PdfDocument, ReadsBackWithTheOutsideTools) {
  const auto bytes = two_page_document().serialize();
  ASSERT_TRUE(bytes) << bytes.error();
  const auto r = read_back_pdf(*bytes);

  EXPECT_TRUE(r.check_ok) << r.check;
  EXPECT_EQ(r.pages, 2);
  EXPECT_EQ(r.title, "Prüfbericht (Test)");
  // A4 is 210 x 297 mm; at 2.834646 pt/mm that gives 595.276 x 841.89.
  EXPECT_EQ(r.page_size, "595.276 x 841.89 pts (A4)");
  EXPECT_EQ(r.layers, (std::vector<std::string>{"Layer 1", "Flächen"}));
  EXPECT_EQ(r.catalog_layers, r.layers);
  // The trailing blanks keep Helvetica-Bold from satisfying the search for the regular font.
  EXPECT_NE(r.fonts.find("Helvetica            "), std::string::npos) << r.fonts;
  EXPECT_NE(r.fonts.find("Helvetica-Bold"), std::string::npos) << r.fonts;
  EXPECT_NE(r.fonts.find("WinAnsi"), std::string::npos) << r.fonts;

  EXPECT_NE(r.raw.find("Kopf (fett) \\ Ende"), std::string::npos) << r.raw;
  EXPECT_NE(r.raw.find("Grünland · Größe — 2,5 ha …"), std::string::npos) << r.raw;
  EXPECT_EQ(r.raw.find("⚠"), std::string::npos);
  EXPECT_NE(r.raw.find("\fSeite zwei"), std::string::npos) << "second page: " << r.raw;

  ASSERT_EQ(r.texts.size(), 3u);
  EXPECT_TRUE(r.texts[0].bold);
  EXPECT_EQ(r.texts[0].size, 16);
  EXPECT_TRUE(near_mm(r.texts[0].x_mm, 15));
  EXPECT_TRUE(near_mm(r.texts[0].y_mm, 280));
  EXPECT_FALSE(r.texts[1].bold);
  EXPECT_EQ(r.texts[1].text, " Grünland · Größe — 2,5 ha …") << "the warning sign left out, its blank kept";
  EXPECT_EQ(r.texts[2].page, 2);
  EXPECT_TRUE(near_mm(r.texts[2].x_mm, 107.5));
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_TRUE(near_mm(r.lines[0].x2_mm, 200));
}

TEST(PdfDocument, CoordinatesAreMillimetresAtTheFixedFactor) {
  PdfDocument doc("x");
  const auto f = *doc.add_font(StandardFont::helvetica);
  doc.text("a", 10, 15, 200, f);
  const auto bytes = *doc.serialize();
  // 15 mm and 200 mm at 2.834646 pt/mm.
  tessavon::testing::TempDir dir;
  tessavon::testing::write_file(dir / "a.pdf", bytes);
  // The QDF form is uncompressed, so the text position operator can be searched for as plain text.
  const auto qdf =
      tessavon::testing::pdf_detail::run("qpdf --qdf --object-streams=disable '" + (dir / "a.pdf").string() + "' -");
  EXPECT_NE(qdf.second.find("42.51969 566.9292 Td"), std::string::npos) << qdf.second;
}

// The documents are built separately, so a time stamp or random identifier in the output would
// fail here.
TEST(PdfDocument, SameInputGivesTheSameBytes) {
  const auto a = two_page_document().serialize();
  const auto b = two_page_document().serialize();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
}

TEST(ReportPage, BreaksOnlyBelowTheThresholdAndResetsToTheTop) {
  PdfDocument doc("x");
  ReportPage page(doc, *add_report_fonts(doc), "Schlag");
  page.set_y(24.0f);
  EXPECT_FALSE(page.break_below(24.0f)) << "exactly at the threshold stays";
  page.write_line("Zeile", 10, false);
  // A 10 pt line moves down 5.5 mm: 24 - 5.5 = 18.5, which is now below the threshold.
  EXPECT_FLOAT_EQ(page.y(), 18.5f);
  EXPECT_TRUE(page.break_below(24.0f));
  EXPECT_EQ(doc.page_count(), 2u);
  EXPECT_FLOAT_EQ(page.y(), 280.0f);

  struct Advance {
    double size;
    float mm;
  };
  // The advance is 0.55 mm per point of font size, for example 16 x 0.55 = 8.8.
  for (const auto& a : {Advance{16, 8.8f}, Advance{12, 6.6f}, Advance{11, 6.05f}, Advance{10, 5.5f},
                        Advance{9.5, 5.225f}, Advance{9, 4.95f}, Advance{8.5, 4.675f}}) {
    EXPECT_FLOAT_EQ(line_advance_mm(a.size), a.mm) << a.size;
  }
}

}  // namespace
}  // namespace tessavon::importexport
