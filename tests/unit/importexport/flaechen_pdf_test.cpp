/*
 * Checks the parcel list PDF from the choice of columns and the text of single cells up to the
 * finished pages. Small builders make parcels with fixed defaults, render writes a PDF with a
 * fixed date and reads it back, and the tests compare the texts, rules and positions found.
 * Positions are in millimetres and y grows upwards from the bottom of the page, so later rows have
 * smaller values. The layout tests share one set of distances, so a change to the row height or
 * the margins moves the expected numbers in several of them.
 */
#include <gtest/gtest.h>

#include "importexport/flaechen_pdf.h"
#include "support/pdf_test_support.h"

namespace tessavon::importexport {
namespace {

using tessavon::testing::near_mm;
using tessavon::testing::PdfReadback;
using tessavon::testing::read_back_pdf;

// Sets only the fields with a fixed default here; field name and location stay unset, which the
// cell tests rely on.
registry::FlaecheListItem parcel(std::string name, double ha = 1.0, std::string nutzung = "ACKERLAND") {
  registry::FlaecheListItem f;
  // Must come before the next line, which moves name away.
  f.id = "flaeche-" + name;
  f.name = std::move(name);
  f.groesse_ha = ha;
  f.nutzungsart = std::move(nutzung);
  f.bewirtschaftungsart = "EIGEN";
  f.bio_status = "KONVENTIONELL";
  return f;
}

std::vector<registry::FlaecheListItem> parcels(int n) {
  std::vector<registry::FlaecheListItem> rows;
  // Numbered from 1, so "Fläche 20" is the twentieth row and can be looked up by its text.
  for (int i = 1; i <= n; ++i) rows.push_back(parcel("Fläche " + std::to_string(i)));
  return rows;
}

// Writes and reads back in one step. On an error it records the failure and returns an empty
// result, so the caller's own checks fail too instead of reading a missing file. Without keys the
// table has its full seven columns.
PdfReadback render(const std::vector<registry::FlaecheListItem>& rows, std::vector<std::string> keys = {}) {
  auto pdf = write_flaechen_pdf("Hof Mühle", rows, keys, "07.03.2025");
  EXPECT_TRUE(pdf) << (pdf ? "" : pdf.error());
  return pdf ? read_back_pdf(*pdf) : PdfReadback{};
}

TEST(FlaechenPdfColumns, FixedOrderWhateverTheKeys) {
  using C = FlaechenPdfColumn;
  struct Case {
    std::vector<std::string> keys;
    std::vector<C> expected;
  };
  // An empty list means the full set. Otherwise the keys only switch columns on: their order and
  // repeats have no effect, and unknown keys are dropped as long as a known one remains.
  const Case cases[] = {
      {{}, {C::bezeichnung, C::lage, C::schlag, C::nutzung, C::bewirtschaftung, C::groesse, C::bio}},
      {{"bio", "bezeichnung"}, {C::bezeichnung, C::bio}},
      {{"groesse", "unbekannt", "groesse", "lage"}, {C::lage, C::groesse}},
  };
  for (const auto& c : cases) {
    auto got = select_flaechen_pdf_columns(c.keys);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.expected);
  }
  // A list with only unknown keys is an error and is not treated like an empty list. Upper case
  // makes a key unknown, and so does an empty string.
  for (const std::vector<std::string>& keys : {std::vector<std::string>{"BIO"}, {"", "Bezeichnung"}}) {
    auto got = select_flaechen_pdf_columns(keys);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Mindestens eine Spalte muss für den Export ausgewählt sein.");
  }
}

TEST(FlaechenPdfCells, TextsAndLabelsByColumn) {
  using C = FlaechenPdfColumn;
  auto f = parcel("Acker", 2.5);
  EXPECT_EQ(flaechen_pdf_cell(f, C::groesse), "2,50");
  // No field name is set yet, so the cell prints a placeholder instead of staying blank.
  EXPECT_EQ(flaechen_pdf_cell(f, C::schlag), "Ohne Schlag");
  f.schlag_name = "Am Bach";
  EXPECT_EQ(flaechen_pdf_cell(f, C::schlag), "Am Bach");

  struct Label {
    C column;
    std::string stored;
    std::string printed;
  };
  // Unknown values are handled by column: land use turns them into "Sonstiges", while farming type
  // and organic status print them as stored. The match is case-sensitive, so "ackerland" counts as
  // unknown.
  const Label labels[] = {
      {C::nutzung, "ACKERLAND", "AL"},
      {C::nutzung, "GRUENLAND", "GL"},
      {C::nutzung, "ACKER_GRUENLAND", "AL/GL"},
      {C::nutzung, "DAUERKULTUR", "Dauerkultur"},
      {C::nutzung, "GEMUESE", "Gemüse"},
      {C::nutzung, "SONSTIGES", "Sonstiges"},
      {C::nutzung, "ackerland", "Sonstiges"},
      {C::bewirtschaftung, "EIGEN", "Eigen"},
      {C::bewirtschaftung, "GEPACHTET", "Gepachtet"},
      {C::bewirtschaftung, "GETAUSCHT", "Getauscht"},
      {C::bewirtschaftung, "VERPACHTET", "Keine (verpachtet)"},
      {C::bewirtschaftung, "VERTAUSCHT", "Keine (getauscht)"},
      {C::bewirtschaftung, "ANDERS", "ANDERS"},
      {C::bio, "BIO", "Bio"},
      {C::bio, "KONVENTIONELL", "Konventionell"},
      {C::bio, "IN_UMSTELLUNG", "In Umstellung"},
      {C::bio, "", ""},
      {C::bio, "demeter", "demeter"},
  };
  for (const auto& l : labels) {
    // Works on a copy, so a value set for one label does not carry over into the next.
    auto row = f;
    if (l.column == C::nutzung) row.nutzungsart = l.stored;
    if (l.column == C::bewirtschaftung) row.bewirtschaftungsart = l.stored;
    if (l.column == C::bio) row.bio_status = l.stored;
    EXPECT_EQ(flaechen_pdf_cell(row, l.column), l.printed) << l.stored;
  }
}

TEST(FlaechenPdfCells, LocationJoinsThePartsThatAreSet) {
  using O = std::optional<std::string>;
  struct Case {
    O gemarkung, flur, flurstueck;
    std::string expected;
  };
  // Parts are joined by " · ", and only the Flur gets a word in front: "Nordheim", "3" and "12/1"
  // give "Nordheim · Flur 3 · 12/1". A dash stands in when no part is left.
  const Case cases[] = {
      {"Nordheim", "3", "12/1", "Nordheim · Flur 3 · 12/1"},
      {std::nullopt, std::nullopt, std::nullopt, "—"},
      {std::nullopt, std::nullopt, "47", "47"},
      {"  ", std::nullopt, " ", "—"},                      // blank parts count as absent
      {"Nordheim", "", std::nullopt, "Nordheim · Flur "},  // an empty Flur still gives its part
      {" Süd ", std::nullopt, "8", " Süd  · 8"},           // parts are used untrimmed
  };
  for (const auto& c : cases) {
    auto f = parcel("x");
    f.gemarkung = c.gemarkung;
    f.flur = c.flur;
    f.flurstueck = c.flurstueck;
    EXPECT_EQ(flaechen_pdf_cell(f, FlaechenPdfColumn::lage), c.expected);
  }
}

TEST(FlaechenPdfCells, CellsKeepTheirWholeTextInGermanForm) {
  std::string long_name;
  // 130 characters, which are 260 bytes. The cell function must not shorten them, since fitting
  // text into a column is left to the wrapping in the layout.
  for (std::size_t i = 0; i < 130; ++i) long_name += "ä";
  auto f = parcel(long_name);
  EXPECT_EQ(flaechen_pdf_cell(f, FlaechenPdfColumn::bezeichnung), long_name);
  f.bewirtschaftungsart = "VERPACHTET";
  EXPECT_EQ(flaechen_pdf_cell(f, FlaechenPdfColumn::bewirtschaftung), "Keine (verpachtet)");
  f.groesse_ha = 123456789.5;
  // Points group the thousands and a comma marks the decimals, always with two places.
  EXPECT_EQ(flaechen_pdf_cell(f, FlaechenPdfColumn::groesse), "123.456.789,50");
}

TEST(FlaechenPdf, RefusesNoRowsAndNoKnownColumn) {
  auto none = write_flaechen_pdf("Hof", {}, {}, "01.01.2025");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Keine Flächen für den Export ausgewählt.");
  // One row is present this time, so the error can only come from the columns.
  const std::vector<std::string> keys = {"BIO"};
  auto bad = write_flaechen_pdf("Hof", parcels(1), keys, "01.01.2025");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Mindestens eine Spalte muss für den Export ausgewählt sein.");
}

TEST(FlaechenPdf, HeaderTableAndSumsOnOnePage) {
  auto rows = parcels(3);
  // One parcel of each kind that counts in the split. The total is 1 + 2.5 + 0.004 = 3.504,
  // printed as 3,50, and the mixed parcel is too small to get a part of its own in the last line.
  rows[0].nutzungsart = "GRUENLAND";
  rows[1].groesse_ha = 2.5;
  rows[2].nutzungsart = "ACKER_GRUENLAND";
  rows[2].groesse_ha = 0.004;
  const auto r = render(rows, {"groesse", "bezeichnung"});
  EXPECT_TRUE(r.check_ok) << r.check;
  EXPECT_EQ(r.pages, 1);
  EXPECT_EQ(r.title, "Flächenübersicht");
  EXPECT_EQ(r.layers, std::vector<std::string>{"Layer 1"});

  struct Expected {
    std::string text;
    bool bold;
    double size, x, y;
  };
  // Two columns share the 185 mm between x = 15 and x = 200, so the second starts at 15 + 92.5 =
  // 107.5. Rows of one line are 10.78 mm apart: 245.32, 234.54, 223.76. The next step, 212.98, is
  // the position from which the sums are measured, 7 and 12.5 mm further down.
  const Expected expected[] = {
      {"Flächenübersicht", true, 16, 15, 280},
      {"Betrieb: Hof Mühle", false, 11, 15, 271.2},
      {"Exportdatum: 07.03.2025 · Flächen: 3", false, 11, 15, 265.15},
      {"Bezeichnung", true, 9, 15, 255.1},
      {"Größe (ha)", true, 9, 107.5, 255.1},
      {"Fläche 1", false, 9, 15, 245.32},
      {"1,00", false, 9, 107.5, 245.32},
      {"Fläche 2", false, 9, 15, 234.54},
      {"2,50", false, 9, 107.5, 234.54},
      {"Fläche 3", false, 9, 15, 223.76},
      {"0,00", false, 9, 107.5, 223.76},
      {"Summe: 3 Flächen · 3,50 ha", true, 10, 15, 212.98 - 7},
      {"AL: 2,50 ha · GL: 1,00 ha", true, 10, 15, 212.98 - 12.5},
  };
  // Stops on a different count, because the loop below indexes both lists together.
  ASSERT_EQ(r.texts.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& t = r.texts[i];
    const auto& e = expected[i];
    EXPECT_EQ(t.text, e.text);
    EXPECT_EQ(t.bold, e.bold) << e.text;
    EXPECT_EQ(t.size, e.size) << e.text;
    EXPECT_TRUE(near_mm(t.x_mm, e.x)) << e.text;
    EXPECT_TRUE(near_mm(t.y_mm, e.y)) << e.text;
  }
  // Header rule, one rule per row, the sum rule.
  std::vector<double> rules;
  for (const auto& l : r.lines) rules.push_back(l.y1_mm);
  // The header rule and the row rules lie 6.78 mm below the text they belong to, for example
  // 245.32 - 6.78 = 238.54. The last one is the sum rule, 2 mm below 212.98.
  const std::vector<double> expected_rules = {248.32, 238.54, 227.76, 216.98, 210.98};
  ASSERT_EQ(rules.size(), expected_rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) EXPECT_TRUE(near_mm(rules[i], expected_rules[i])) << i;
  for (const auto& l : r.lines) {
    EXPECT_TRUE(near_mm(l.x1_mm, 15));
    EXPECT_TRUE(near_mm(l.x2_mm, 200));
  }
  EXPECT_NE(r.layout.find("Fläche 1"), std::string::npos) << r.layout;
}

TEST(FlaechenPdf, AcreGrasslandSplitFromHalfAHundredth) {
  // The two values lie on either side of the limit. 0.005 is the smallest area that prints as
  // 0,01, and from there the mixed part is shown; below it the part would only read 0,00 and is
  // left out.
  for (const double ha : {0.004, 0.005}) {
    auto rows = parcels(1);
    rows[0].nutzungsart = "ACKER_GRUENLAND";
    rows[0].groesse_ha = ha;
    const auto r = render(rows, {"bezeichnung"});
    const std::string split = ha < 0.005 ? "AL: 0,00 ha · GL: 0,00 ha" : "AL: 0,00 ha · GL: 0,00 ha · AL/GL: 0,01 ha";
    EXPECT_NE(r.find(split), nullptr) << ha;
  }
}

TEST(FlaechenPdf, TwentyRowsFitTheTwentyFirstStartsAPageWithTheHeaderAgain) {
  const auto r = render(parcels(21), {"bezeichnung", "schlag"});
  EXPECT_TRUE(r.check_ok) << r.check;
  ASSERT_EQ(r.pages, 2);
  EXPECT_EQ(r.layers, (std::vector<std::string>{"Layer 1", "Flächen"}));
  const auto* twentieth = r.find("Fläche 20");
  ASSERT_NE(twentieth, nullptr);
  EXPECT_EQ(twentieth->page, 1);
  // 19 steps below the first row, which is 40.5 mm. One more step would put row 21 at 29.72 mm,
  // too low for this page.
  EXPECT_TRUE(near_mm(twentieth->y_mm, 245.32 - 19 * 10.78));

  const auto second = r.on_page(2);
  // The repeated header starts at 280, where the title stands on page one, and the first row
  // follows 9.78 mm below it, the same distance as on page one (255.1 - 245.32).
  ASSERT_GE(second.size(), 4u);
  EXPECT_EQ(second[0].text, "Bezeichnung");
  EXPECT_TRUE(near_mm(second[0].y_mm, 280));
  EXPECT_EQ(second[1].text, "Schlag");
  EXPECT_TRUE(near_mm(second[1].x_mm, 107.5));
  EXPECT_EQ(second[2].text, "Fläche 21");
  EXPECT_TRUE(near_mm(second[2].y_mm, 270.22));
  EXPECT_EQ(second[3].text, "Ohne Schlag");
  // pdftotext sees the header on both pages.
  const auto first_header = r.layout.find("Bezeichnung");
  // Searches on from just behind the first hit, so it needs a second header to succeed.
  EXPECT_NE(r.layout.find("Bezeichnung", first_header + 1), std::string::npos) << r.layout;
}

TEST(FlaechenPdf, SumsMoveToTheirOwnPageBelowFortySixMillimetres) {
  // 20 rows leave the line position at 29.72 mm, 17 rows at 62.06 mm.
  const auto moved = render(parcels(20), {"bezeichnung"});
  // The table itself still fits on page one with 20 rows; only the sums need the second page.
  ASSERT_EQ(moved.pages, 2);
  const auto page2 = moved.on_page(2);
  ASSERT_EQ(page2.size(), 2u) << "no table header before the sums";
  EXPECT_EQ(page2[0].text, "Summe: 20 Flächen · 20,00 ha");
  // The same offsets as on page one, now taken from 280: the rule at 280 - 2, the lines at 280 - 7
  // and 280 - 12.5.
  EXPECT_TRUE(near_mm(page2[0].y_mm, 273));
  EXPECT_TRUE(near_mm(page2[1].y_mm, 267.5));
  EXPECT_TRUE(near_mm(moved.lines.back().y1_mm, 278));
  EXPECT_EQ(moved.lines.back().page, 2);

  const auto stays = render(parcels(17), {"bezeichnung"});
  EXPECT_EQ(stays.pages, 1);
}

// With all seven columns a long name and a long label wrap within their
// column: every word is on the page, none reaches the next column, and the
// row grows by the lines it needs.
TEST(FlaechenPdf, SevenColumnsWrapLongNamesAndLabelsWithinTheirColumn) {
  auto rows = parcels(3);
  // Seventeen characters, a name of medium length that the check over the whole table below has to
  // find inside its column.
  rows[0].name = "Siebzehn Zeichen!";
  rows[1].name = "Flurstück am Ziegeleiweg hinter der alten Molkerei Niederzwehren";
  rows[1].bewirtschaftungsart = "VERPACHTET";
  const auto r = render(rows);
  EXPECT_EQ(r.pages, 1);
  // Seven equal columns of about 26.43 mm.
  const double width = 185.0 / 7;
  // The extra 0.01 mm absorbs rounding in the positions read back. Column 4 starts at 120.714; a
  // word read at 120.71 would otherwise be counted in column 3.
  const auto column_of = [&](double x) { return static_cast<int>((x - 15.0 + 0.01) / width); };
  // True if at least one occurrence of the word starts in the column and also ends before its
  // right edge. Other occurrences elsewhere on the page do not matter.
  const auto within = [&](const std::string& word, int column) {
    for (const auto& w : r.words_equal(word)) {
      if (column_of(w.x_min_mm) == column && w.x_max_mm < 15.0 + (column + 1) * width) return true;
    }
    return false;
  };
  for (const std::string word :
       {"Flurstück", "am", "Ziegeleiweg", "hinter", "der", "alten", "Molkerei", "Niederzwehren"}) {
    EXPECT_TRUE(within(word, 0)) << word;
  }
  EXPECT_TRUE(within("Keine", 4));
  EXPECT_TRUE(within("(verpachtet)", 4));
  // The long header label wraps in its column too.
  EXPECT_TRUE(within("Bewirtsch.", 4));
  // In the table (below the head, above the sums) no word reaches the next column.
  const auto sums = r.words_equal("Summe:");
  // The first hit marks the lower end of the table, so the word has to be unique.
  ASSERT_EQ(sums.size(), 1u);
  for (const auto& w : r.words) {
    // Skips the title lines above 258 mm, which run across the columns, and the sums with a margin
    // of 1 mm. The table header, with its baseline at 255.1, stays in the check.
    if (w.y_max_mm > 258.0 || w.y_min_mm < sums[0].y_max_mm + 1.0) continue;
    EXPECT_LT(w.x_max_mm, 15.0 + (column_of(w.x_min_mm) + 1) * width) << w.text << " runs into the next column";
  }
  // The tall row pushes the next one down: its rule sits below the name's last line.
  const auto* third = r.find("Fläche 3");
  ASSERT_NE(third, nullptr);
  const auto* last = r.find("Niederzwehren");
  ASSERT_NE(last, nullptr);
  // Smaller y is further down. A row height fixed at one line would put the third row level with
  // the wrapped name or above its end.
  EXPECT_LT(third->y_mm, last->y_mm - 6.0);
}

TEST(FlaechenPdf, SameInputSameBytes) {
  const auto rows = parcels(30);
  // The date is an argument, and the file may hold no time of writing or random id that differs
  // between two calls. Thirty rows make the comparison cover a page break too.
  EXPECT_EQ(*write_flaechen_pdf("Hof", rows, {}, "01.02.2025"), *write_flaechen_pdf("Hof", rows, {}, "01.02.2025"));
}

}  // namespace
}  // namespace tessavon::importexport
