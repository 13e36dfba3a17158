/*
 * Checks the exchange agreement PDF from both ends: most tests build a detail record in memory,
 * write it with write_tauschvereinbarung_pdf and inspect the text, positions and words read back
 * from the bytes. The last test goes through the backend commands and the save dialog to a file on
 * disk instead. Expected positions are in millimetres and shrink down the page, with the given
 * parcels in a column at x = 15 and the received ones at x = 110.
 */
#include <gtest/gtest.h>

#include "importexport/file_names.h"
#include "importexport/tausch_pdf.h"
#include "support/land_test_support.h"
#include "support/pdf_test_support.h"

namespace tessavon::importexport {
namespace {

using tessavon::testing::near_mm;
using tessavon::testing::PdfReadback;
using tessavon::testing::read_back_pdf;

// Gives each given parcel 1.25 ha and each received one 0.75 ha, numbered from 1. The sums and the
// difference (received minus given) are set here, so a test that later replaces parcels keeps the
// old totals. The rating stays "OK" whatever the counts are.
contracts::TauschvereinbarungDetail agreement(int abgegeben, int erhalten) {
  contracts::TauschvereinbarungDetail d;
  d.id = "tausch-1";
  d.vertragspartner = "Hof Lange";
  d.bilanz = "OK";
  for (int i = 1; i <= abgegeben; ++i)
    d.abgegeben.push_back({"f-a" + std::to_string(i), "Abgabe " + std::to_string(i), 1.25});
  for (int i = 1; i <= erhalten; ++i)
    d.erhalten.push_back({"f-e" + std::to_string(i), "Tausch " + std::to_string(i), 0.75});
  d.summe_abgegeben_ha = 1.25 * abgegeben;
  d.summe_erhalten_ha = 0.75 * erhalten;
  d.differenz_ha = d.summe_erhalten_ha - d.summe_abgegeben_ha;
  return d;
}

// A failed write is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The caller then goes on with an empty readback.
PdfReadback render(const contracts::TauschvereinbarungDetail& d) {
  auto pdf = write_tauschvereinbarung_pdf("Hof Mühle", d);
  EXPECT_TRUE(pdf);
  return pdf ? read_back_pdf(*pdf) : PdfReadback{};
}

TEST(TauschPdf, PartnerTextAndFileStem) {
  auto d = agreement(0, 0);
  d.vertragspartner_name = "Weber, Anna";
  EXPECT_EQ(tausch_partner_text(d), "Weber, Anna");
  // The comma and the space each become a hyphen, hence two in a row.
  EXPECT_EQ(tauschvereinbarung_pdf_file_name(tausch_partner_file_stem(d)), "tauschvereinbarung-Weber--Anna.pdf");
  // With the name gone, the text falls back to vertragspartner, then to a fixed phrase; the file
  // stem has its own fallback, "partner".
  d.vertragspartner_name.reset();
  EXPECT_EQ(tausch_partner_text(d), "Hof Lange");
  d.vertragspartner.reset();
  EXPECT_EQ(tausch_partner_text(d), "Unbekannter Partner");
  EXPECT_EQ(tauschvereinbarung_pdf_file_name(tausch_partner_file_stem(d)), "tauschvereinbarung-partner.pdf");
}

TEST(TauschPdf, ThreeGivenFiveReceivedOnOnePage) {
  auto d = agreement(3, 5);
  d.gueltig_von = "2024-01-01";
  d.gueltig_bis = "2026-12-31";
  d.ist_entwurf = true;
  // Both sides come to 3.75 ha (3 * 1.25 and 5 * 0.75), so the expected balance line shows unequal
  // areas next to a difference of 0,00: its wording follows this rating, not the sums.
  d.bilanz = "UNAUSGEGLICHEN";
  const auto r = render(d);
  EXPECT_TRUE(r.check_ok) << r.check;
  EXPECT_EQ(r.pages, 1);
  EXPECT_EQ(r.title, "Tauschvereinbarung Hof Lange");
  EXPECT_EQ(r.layers, std::vector<std::string>{"Layer 1"});

  struct Expected {
    std::string text;
    bool bold;
    double size, x, y;
  };
  // Height of both column headings, 10.05 mm below the validity line at 259.1. The first parcel
  // sits 6.6 mm lower and each further one another 5.5 mm.
  const double top = 249.05;
  const Expected expected[] = {
      {"Tauschvereinbarung", true, 16, 15, 280},
      {"Betrieb: Hof Mühle", false, 11, 15, 271.2},
      {"Tauschpartner: Hof Lange", false, 11, 15, 265.15},
      {"Gültig von: 01.01.2024 · Gültig bis: 31.12.2026 · Entwurf", false, 11, 15, 259.1},
      {"Abgegeben (3,75 ha)", true, 12, 15, top},
      {"Abgabe 1 (1,25 ha)", false, 10, 15, top - 6.6},
      {"Abgabe 3 (1,25 ha)", false, 10, 15, top - 6.6 - 2 * 5.5},
      {"Erhalten (3,75 ha)", true, 12, 110, top},
      {"Tausch 5 (0,75 ha)", false, 10, 110, top - 6.6 - 4 * 5.5},
      {"Bilanz: Flächen ungleich · Differenz: 0,00 ha", true, 10, 15, top - 6.6 - 5 * 5.5 - 2 - 5},
  };
  for (const auto& e : expected) {
    const auto* t = r.find(e.text);
    // Must be fatal, because the checks below dereference the pointer.
    ASSERT_NE(t, nullptr) << e.text;
    EXPECT_EQ(t->bold, e.bold) << e.text;
    EXPECT_EQ(t->size, e.size) << e.text;
    EXPECT_TRUE(near_mm(t->x_mm, e.x)) << e.text;
    EXPECT_TRUE(near_mm(t->y_mm, e.y)) << e.text;
  }
  ASSERT_EQ(r.lines.size(), 1u);
  // Five received rows outnumber the three given ones and set the height: 249.05 - 6.6 - 27.5 - 2
  // = 212.95. The balance text follows 5 mm lower.
  EXPECT_TRUE(near_mm(r.lines[0].y1_mm, top - 6.6 - 5 * 5.5 - 2)) << "2 mm below the longer column";
  EXPECT_NE(r.layout.find("Abgegeben (3,75 ha)"), std::string::npos) << r.layout;
}

TEST(TauschPdf, NoValidityLineAnEmptySideAndUnknownRatings) {
  auto d = agreement(0, 1);
  d.vertragspartner.reset();
  d.bilanz = "NEU";
  const auto r = render(d);
  EXPECT_EQ(r.title, "Tauschvereinbarung Unbekannter Partner");
  EXPECT_NE(r.find("Tauschpartner: Unbekannter Partner"), nullptr);
  const auto* left = r.find("Abgegeben (0,00 ha)");
  ASSERT_NE(left, nullptr);
  // Without a validity line the headings move up by its 6.05 mm, from 249.05 to 255.1.
  EXPECT_TRUE(near_mm(left->y_mm, 255.1));
  const auto* none = r.find("— keine Fläche —");
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(near_mm(none->y_mm, 255.1 - 6.6));
  // A rating without a known wording is printed as it stands.
  EXPECT_NE(r.find("Bilanz: NEU · Differenz: 0,75 ha"), nullptr);
  EXPECT_EQ(r.texts.size(), 8u) << "three head lines, two headings, two lines, the balance";

  // The draft flag alone, with no dates, is enough to bring its word onto the page.
  d.ist_entwurf = true;
  EXPECT_NE(render(d).find("Entwurf"), nullptr);
  d.bilanz = "SEITE_LEER";
  EXPECT_NE(render(d).find("Bilanz: Ohne Gegenseite · Differenz: 0,75 ha"), nullptr);
  d.bilanz = "OK";
  EXPECT_NE(render(d).find("Bilanz: Ausgeglichen · Differenz: 0,75 ha"), nullptr);
}

// A long parcel name wraps within its side: every word is on the page, left
// of the other side's column, and the area follows it whole.
TEST(TauschPdf, LongNamesWrapWithinTheirColumn) {
  auto d = agreement(2, 1);
  const std::string long_name =
      "Flurstück 4711 am Ziegeleiweg hinter der alten Molkerei an der Gemarkungsgrenze zu Niederzwehren";
  d.abgegeben[0] = {"f1", long_name, 1.5};
  d.abgegeben[1] = {"f2", std::string(90, 'x'), 125.5};  // one word wider than the column
  d.erhalten[0] = {"g1", long_name + " Ost", 2.25};
  const auto r = render(d);
  EXPECT_EQ(r.pages, 1);
  // The edge checks below are measured from this width, so the test stops here if it is not
  // plausible.
  ASSERT_GT(r.page_width_mm, 200.0);

  const auto words_of = [](const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    // The added space flushes the last word. The area splits too: "(1,50 ha)" gives "(1,50" and
    // "ha)".
    for (char c : text + " ") {
      if (c != ' ') {
        word += c;
      } else if (!word.empty()) {
        out.push_back(word);
        word.clear();
      }
    }
    return out;
  };
  // Left side: each word lies between the margin and the right column.
  for (const auto& word : words_of(long_name + " (1,50 ha)")) {
    bool found = false;
    // The same words stand in both columns, so one match inside this side's bounds is enough. The
    // limit of 14.9 leaves 0.1 mm of tolerance at the 15 mm margin.
    for (const auto& w : r.words_equal(word)) {
      if (w.x_min_mm >= 14.9 && w.x_max_mm < 110.0) found = true;
    }
    EXPECT_TRUE(found) << word;
  }
  // Right side: each word lies between its column and the page's edge.
  for (const auto& word : words_of(long_name + " Ost (2,25 ha)")) {
    bool found = false;
    for (const auto& w : r.words_equal(word)) {
      if (w.x_min_mm >= 109.9 && w.x_max_mm <= r.page_width_mm - 5.0) found = true;
    }
    EXPECT_TRUE(found) << word;
  }
  // Nothing of the page runs past its edge, nor from the left side into the right.
  for (const auto& w : r.words) {
    EXPECT_LE(w.x_max_mm, r.page_width_mm - 5.0) << w.text;
    if (w.x_min_mm < 100.0) EXPECT_LT(w.x_max_mm, 110.0) << w.text;
  }
  // The word wider than the column is broken, not cut: all its letters are there.
  std::size_t xs = 0;
  // Adds up the pieces made only of x, however many lines they were broken into.
  for (const auto& w : r.words) {
    if (w.text.find_first_not_of('x') == std::string::npos) xs += w.text.size();
  }
  EXPECT_EQ(xs, 90u);
  EXPECT_FALSE(r.words_equal("(125,50").empty());
}

TEST(TauschPdf, LongListsStayOnTheFirstPage) {
  // At 5.5 mm per row, parcel 60 would land at 255.1 - 6.6 - 59 * 5.5 = -76 mm, below the page's
  // bottom edge, yet the list may not open a second page.
  const auto r = render(agreement(60, 2));
  EXPECT_EQ(r.pages, 1);
  EXPECT_NE(r.find("Abgabe 60 (1,25 ha)"), nullptr);
}

class TauschExport : public tessavon::testing::LandBackend {};

TEST_F(TauschExport, CommandSavesTheAgreementUnderThePartnersName) {
  const auto id = ok("save_tauschvereinbarung",
                     {{"input", {{"vertragspartner", "Hof Lange & Söhne"}, {"gueltigVon", "2024-01-01"}}}})["id"]
                      .get<std::string>();
  const auto target = data_dir() / "tausch.pdf";
  // Has to be queued before the export runs, as the command asks for its target path while it
  // executes.
  app().answer_next_dialog(target);
  auto answer = invoke("export_tauschvereinbarung_pdf", {{"tauschvereinbarungId", id}});
  ASSERT_TRUE(answer) << answer.error();
  // Space, ampersand and space turn into three hyphens, while the umlaut is kept.
  EXPECT_EQ(app().dialogs.at(0).default_file_name, "tauschvereinbarung-Hof-Lange---Söhne.pdf");
  const auto r = read_back_pdf(tessavon::testing::read_file(target));
  EXPECT_EQ(r.title, "Tauschvereinbarung Hof Lange & Söhne");

  // An unknown id has to fail before the dialog opens, so the count below still holds just the one
  // from the successful export.
  EXPECT_EQ(err("export_tauschvereinbarung_pdf", {{"tauschvereinbarungId", "tausch-unbekannt"}}),
            "Tauschvereinbarung nicht gefunden.");
  EXPECT_EQ(app().dialogs.size(), 1u) << "no dialog for a missing agreement";
}

}  // namespace
}  // namespace tessavon::importexport
