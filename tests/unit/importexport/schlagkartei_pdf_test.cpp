/*
 * Checks the field-card PDFs by writing them and reading them back, comparing texts, fonts,
 * positions and page layers instead of raw bytes. Small builders make a card and its measures with
 * just the basic values; a test adds what it needs, renders the card and looks at the read-back.
 * Positions are in millimetres, with y falling from 280 at the top of a page, so a later line has
 * a smaller y. The expected strings are exact, so a change to a label, separator or number format
 * in the writer must be made here too. The last test covers the collected export of several cards.
 */
#include <gtest/gtest.h>

#include "importexport/schlagkartei_pdf.h"
#include "support/pdf_test_support.h"

namespace tessavon::importexport {
namespace {

using tessavon::testing::near_mm;
using tessavon::testing::PdfReadback;
using tessavon::testing::read_back_pdf;

// The optional values and lists stay unset, so a test sees the writer's placeholders unless it
// fills them in. The id is built before the name is moved away; the other way round it would be
// made from a moved-from string.
recordbook::SchlagKartei kartei(std::string name = "Am Bach") {
  recordbook::SchlagKartei k;
  k.id = "schlag-" + name;
  k.name = std::move(name);
  k.jahr = 2025;
  k.groesse_ha = 4.5;
  k.kultur = "Winterweizen";
  k.vorfrucht = "Raps";
  return k;
}

// The id copies the description before that string is moved into the measure, so keep this order.
// The default date prints as 01.04.2025, which the page-break test uses to recognise measure
// lines.
recordbook::KarteiMassnahme massnahme(std::string art, std::string bezeichnung, std::string datum = "2025-04-01") {
  recordbook::KarteiMassnahme m;
  m.id = "m-" + bezeichnung;
  m.art = std::move(art);
  m.bezeichnung = std::move(bezeichnung);
  m.datum = std::move(datum);
  return m;
}

// A helper that returns a value cannot use gtest's ASSERT macros, so a failed write is recorded
// with EXPECT and an empty read-back is returned; the error result is not dereferenced.
PdfReadback render(const recordbook::SchlagKartei& k) {
  auto pdf = write_schlagkartei_pdf("Hof Mühle", k);
  EXPECT_TRUE(pdf);
  return pdf ? read_back_pdf(*pdf) : PdfReadback{};
}

// One expected text of the page: its font weight, its size in points and its height in mm. There
// is no x, because expect_lines holds each line to the left margin at 15 mm.
struct Line {
  std::string text;
  bool bold;
  double size, y;
};

// Compares in reading order, so an additional or missing line fails on the count first. That
// ASSERT leaves only this helper, before the loop could index past the shorter list; the calling
// test goes on.
void expect_lines(const std::vector<tessavon::testing::PdfText>& got, const std::vector<Line>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(got[i].text, expected[i].text) << i;
    EXPECT_EQ(got[i].bold, expected[i].bold) << expected[i].text;
    EXPECT_EQ(got[i].size, expected[i].size) << expected[i].text;
    EXPECT_TRUE(near_mm(got[i].x_mm, 15)) << expected[i].text;
    EXPECT_TRUE(near_mm(got[i].y_mm, expected[i].y)) << expected[i].text;
  }
}

TEST(SchlagkarteiPdf, AMinimalCardSectionBySection) {
  const auto r = render(kartei());
  EXPECT_TRUE(r.check_ok) << r.check;
  EXPECT_EQ(r.pages, 1);
  EXPECT_EQ(r.title, "Schlagkartei Am Bach");
  EXPECT_EQ(r.layers, std::vector<std::string>{"Layer 1"});
  // Head 280 / 271.2 / 265.15, gap 4, then each section with its gap.
  expect_lines(r.texts,
               {
                   {"Schlagkartei — Am Bach", true, 16, 280},
                   {"Betrieb: Hof Mühle", false, 11, 271.2},
                   {"Wirtschaftsjahr: 2025 · Fläche: 4,50 ha", false, 11, 265.15},
                   {"Kultur", true, 12, 255.1},
                   {"Kultur: Winterweizen · Sorte: - · Vorfrucht: Raps", false, 10, 248.5},
                   {"Düngungsbedarf (DüV §4)", true, 12, 239.0},
                   {"Kein Düngungsbedarf hinterlegt.", false, 10, 232.4},
                   {"Stickstoff (N): Ermittelt — · Gedüngt 0,00 kg/ha · Offen 0,00 kg/ha", false, 10, 226.9},
                   {"Bodenproben (DüV §4 Abs. 4)", true, 12, 217.4},
                   {"Keine Bodenproben hinterlegt.", false, 10, 210.8},
                   {"Maßnahmen", true, 12, 201.3},
                   {"Düngung Summen", true, 12, 190.7},
                   {"N: 0,00 kg/ha (gesamt 0,00 kg) · P2O5: 0,00 kg/ha (gesamt 0,00 kg) · N verfügbar: 0,00 kg/ha",
                    false, 10, 184.1},
               });
}

TEST(SchlagkarteiPdf, CropNeedWarningsSamplesAndParcels) {
  auto k = kartei();
  k.aussaat_datum = "2024-10-01";
  // Printed with one decimal, so the tie at 72.25 shows as 72,2; the other figures of this card
  // have two.
  k.ertrag_dt_ha = 72.25;
  k.zwischenfrucht = "Senf";
  recordbook::KarteiDuengebedarf d;
  d.kultur = "Winterweizen";
  d.stickstoff_bedarf_kg_ha = 180;
  d.ermittelt_am = "2025-02-20";
  d.phosphor_bedarf_kg_ha = 60;
  d.nmin_kg_ha = 35.5;
  k.duengebedarf = d;
  recordbook::DuengebedarfWarnung w;
  w.typ = recordbook::DuengebedarfWarnung::Typ::nach_duengung;
  w.anzahl_duengungen = 2;
  w.erste_duengung = "2025-02-10";
  k.duengebedarf_warnung = w;
  k.nmin_fehlt_warnung = true;
  k.p_probe_faellig_warnung = true;
  recordbook::KarteiBodenprobe p;
  p.probe_datum = "2023-03-01";
  p.art = "PHOSPHAT";
  p.methode = "PROBE";
  p.wert = 12.5;
  p.wert_einheit = "mg/100g";
  // The list gets a copy, so the class and depth set below belong to the second sample only. The
  // first must therefore print "(-)" for its depth and no P-Klasse.
  k.bodenproben.push_back(p);
  p.p_klasse = "C";
  p.tiefe_beschreibung = "0-30 cm";
  p.art = "NMIN";
  k.bodenproben.push_back(p);
  using O = std::optional<std::string>;
  const O n;
  // The eight combinations of district, Flur and parcel number, each present or absent. They give
  // seven lines, since the all-null parcel prints nothing. A parcel number standing alone prints
  // bare as "675", without the "Flurst." it carries after another part.
  for (const auto& [g, f, s] : std::vector<std::tuple<O, O, O>>{{"Pelkow", "1", "675"},
                                                                {"Pelkow", "1", n},
                                                                {"Pelkow", n, "675"},
                                                                {"Pelkow", n, n},
                                                                {n, "1", "675"},
                                                                {n, "1", n},
                                                                {n, n, "675"},
                                                                {n, n, n}}) {
    recordbook::KarteiFlurstueck fs;
    fs.gemarkung = g;
    fs.flur = f;
    fs.flurstueck = s;
    k.flurstuecke.push_back(fs);
  }
  const auto strings = render(k).strings();
  // When only one of two paired values is set, the other shows as "-", as in "Ernte: -" and "Senf
  // bis -"; the minimal card, with neither date, has no such line at all. A wrapped line keeps its
  // separator at the end of the first part. The blank that opens each warning belongs to the
  // expected text.
  const std::vector<std::string> expected = {
      "Schlagkartei — Am Bach",
      "Betrieb: Hof Mühle",
      "Wirtschaftsjahr: 2025 · Fläche: 4,50 ha",
      "Kultur",
      "Kultur: Winterweizen · Sorte: - · Vorfrucht: Raps",
      "Aussaat: 01.10.2024 · Ernte: -",
      "Ertrag: 72,2 dt/ha",
      "Zwischenfrucht: Senf bis -",
      "Düngungsbedarf (DüV §4)",
      // The need wraps at the right margin; P₂O₅ is set as P2O5 (the fonts have no subscripts).
      "Kultur: Winterweizen · N-Bedarf vor Nmin-Abzug: 180,00 kg/ha · Nmin: 35,50 kg/ha · P2O5-Bedarf: 60,00 kg/ha ·",
      "ermittelt am 20.02.2025",
      "Stickstoff (N): Ermittelt — · Gedüngt 0,00 kg/ha · Offen 0,00 kg/ha",
      " DüV-Warnung: Bedarfsermittlung nach erster Düngung (2 Einträge, erste Düngung: 10.02.2025)",
      " DüV-Warnung: Keine Nmin-Bestimmung für dieses Jahr dokumentiert",
      " DüV-Warnung: P-Bodenprobe überfällig (> 6 Jahre)",
      "Bodenproben (DüV §4 Abs. 4)",
      "01.03.2023 · Phosphat · 12,50 mg/100g · PROBE (-)",
      "01.03.2023 · Nmin · 12,50 mg/100g · PROBE (0-30 cm) · P-Klasse C",
      "Flurstücke",
      "Pelkow · Flur 1 · Flurst. 675",
      "Pelkow · Flur 1",
      "Pelkow · Flurst. 675",
      "Pelkow",
      "Flur 1 · Flurst. 675",
      "Flur 1",
      "675",
      "Maßnahmen",
      "Düngung Summen",
      "N: 0,00 kg/ha (gesamt 0,00 kg) · P2O5: 0,00 kg/ha (gesamt 0,00 kg) · N verfügbar: 0,00 kg/ha",
  };
  EXPECT_EQ(strings, expected);

  // The warning of the other kind, and an all-null parcel that moves nothing.
  k.duengebedarf_warnung->typ = recordbook::DuengebedarfWarnung::Typ::fehlt;
  // One entry must give the singular "1 Eintrag", where two gave "2 Einträge".
  k.duengebedarf_warnung->anzahl_duengungen = 1;
  k.duengebedarf.reset();
  // Keeps only the last parcel, the one with all three parts null. The list is not empty, so the
  // heading is still printed, with nothing beneath it.
  k.flurstuecke.erase(k.flurstuecke.begin(), k.flurstuecke.end() - 1);
  const auto r = render(k);
  EXPECT_NE(r.find(" DüV-Warnung: Düngung ohne Bedarfsermittlung (1 Eintrag)"), nullptr);
  const auto* heading = r.find("Flurstücke");
  const auto* next = r.find("Maßnahmen");
  // Stops the test if either heading is missing, because both pointers are dereferenced next.
  ASSERT_TRUE(heading && next);
  // The 12 pt heading's 6.6 mm and the section gap of 4 make 10.6 mm; an empty 10 pt line in
  // between would make it 16.1.
  EXPECT_TRUE(near_mm(heading->y_mm - next->y_mm, 6.6 + 4)) << "heading, no line, the gap";
  EXPECT_EQ(r.raw.find("⚠"), std::string::npos);
}

TEST(SchlagkarteiPdf, MeasureDetailsByKind) {
  auto k = kartei();
  auto psm = massnahme("PFLANZENSCHUTZ", "Attribut Twin");
  // With no unit given, plant protection falls back to l/ha, while the fertiliser below falls back
  // to kg/ha.
  psm.menge_pro_ha = 2.5;
  k.massnahmen.push_back(psm);
  psm.wirkstoff = "Fluroxypyr";
  psm.bbch_stadium = "31";
  psm.indikation = "Unkräuter";
  psm.menge_einheit = "kg/ha";
  // Zero is a value and not a missing one, so it must print as "Wartezeit: 0 Tage".
  psm.wartezeit_tage = 0;
  psm.anwender = "Hans";
  psm.notizen = "Rand 3 m";
  k.massnahmen.push_back(psm);
  auto duengung = massnahme("DUENGUNG", "KAS");
  duengung.menge_pro_ha = 200;
  k.massnahmen.push_back(duengung);
  duengung.duenger_art = "ORGANISCH_MINERALISCH";
  duengung.menge_einheit = "dt/ha";
  duengung.stickstoff_gesamt_kg_ha = 54;
  duengung.verfuegbarer_stickstoff_kg_ha = 27;
  duengung.phosphor_kg_ha = 10;
  // Notes made only of blanks count as none: no "Notiz" line is expected for this measure.
  duengung.notizen = "   ";
  k.massnahmen.push_back(duengung);
  // Without any values a measure has its heading line only, with no empty detail line under it.
  k.massnahmen.push_back(massnahme("DUENGUNG", "Leer"));
  auto ernte = massnahme("ERNTE", "Drusch", "2025-08-01");
  ernte.ertrag_dt_ha = 80;
  k.massnahmen.push_back(ernte);
  // A kind the writer has no label for prints its code as it stands, and its quantity is not
  // shown.
  auto anders = massnahme("WALZEN", "Walze");
  anders.menge_pro_ha = 1;
  k.massnahmen.push_back(anders);
  for (const char* art : {"AUSSAAT", "BODENBEARBEITUNG", "SONSTIGES"}) k.massnahmen.push_back(massnahme(art, art));

  const auto strings = render(k).strings();
  const auto from = std::find(strings.begin(), strings.end(), "Maßnahmen") + 1;
  const auto to = std::find(strings.begin(), strings.end(), "Düngung Summen");
  // Measures keep the order in which they were stored: the harvest of 1 August comes before the
  // rolling of 1 April. Where two literals stand together without a comma they form one string, so
  // those long detail lines are expected unwrapped.
  EXPECT_EQ(
      std::vector<std::string>(from, to),
      (std::vector<std::string>{
          "01.04.2025 · Pflanzenschutz — Attribut Twin",
          "Aufwand: 2,50 l/ha",
          "01.04.2025 · Pflanzenschutz — Attribut Twin",
          "Wirkstoff: Fluroxypyr · BBCH: 31 · Indikation: Unkräuter · Aufwand: 2,50 kg/ha · Wartezeit: 0 Tage · "
          "Anwender: Hans",
          "Notiz: Rand 3 m",
          "01.04.2025 · Düngung — KAS",
          "Menge: 200,00 kg/ha",
          "01.04.2025 · Düngung — KAS",
          "Düngerart: organisch-mineralisch · Menge: 200,00 dt/ha · N: 54,00 kg/ha · N verfügbar: 27,00 kg/ha · P2O5: "
          "10,00 kg/ha",
          "01.04.2025 · Düngung — Leer",
          "01.08.2025 · Ernte — Drusch",
          "Ertrag: 80,0 dt/ha",
          "01.04.2025 · WALZEN — Walze",
          "01.04.2025 · Aussaat — AUSSAAT",
          "01.04.2025 · Bodenbearbeitung — BODENBEARBEITUNG",
          "01.04.2025 · Sonstiges — SONSTIGES",
      }));
}

// The detail line of a plant-protection measure wraps at the right margin:
// the applicator's name and certificate number after the waiting time are
// on the page, every word inside the page box and right of the margin.
TEST(SchlagkarteiPdf, ALongApplicatorLineWrapsWithinThePage) {
  auto k = kartei();
  auto psm = massnahme("PFLANZENSCHUTZ", "Attribut Twin");
  psm.wirkstoff = "Fluroxypyr + Florasulam";
  psm.bbch_stadium = "31";
  psm.indikation = "Einjährige zweikeimblättrige Unkräuter";
  psm.menge_pro_ha = 0.75;
  psm.wartezeit_tage = 35;
  psm.anwender = "Lohnunternehmen Agrarservice Niederlausitz GmbH & Co. KG, Sachkundenachweis Nr. BB-2024-0815-4711";
  k.massnahmen.push_back(psm);
  const auto r = render(k);
  // Guards the margin checks below: an empty read-back or a narrow page would make them
  // meaningless.
  ASSERT_GT(r.page_width_mm, 200.0);

  const std::string line =
      "Wirkstoff: Fluroxypyr + Florasulam · BBCH: 31 · Indikation: Einjährige zweikeimblättrige Unkräuter · "
      "Aufwand: 0,75 l/ha · Wartezeit: 35 Tage · Anwender: " +
      *psm.anwender;
  std::vector<std::string> words;
  std::string word;
  // The blank added at the end flushes the last word. Splitting byte by byte is fine for UTF-8,
  // since no byte of a multi-byte character equals a blank.
  for (char c : line + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  for (const auto& w : words) {
    if (w == "·" || w == "+" || w == "&") continue;  // pdftotext may join these to a neighbour
    bool on_page = false;
    // The same word may stand on the page more than once; one occurrence within the bounds is
    // enough here, and the loop after this one holds the others to the right margin.
    for (const auto& found : r.words_equal(w)) {
      // 14.9 is the left margin of 15 mm less a tenth for rounding; the right margin gets half a
      // millimetre.
      on_page = on_page || (found.x_min_mm >= 14.9 && found.x_max_mm <= kRuleEndMm + 0.5 && found.y_min_mm >= 0 &&
                            found.y_max_mm <= r.page_height_mm);
    }
    EXPECT_TRUE(on_page) << w;
  }
  // Nothing anywhere runs past the right margin.
  for (const auto& w : r.words) EXPECT_LE(w.x_max_mm, kRuleEndMm + 0.5) << w.text;
}

TEST(SchlagkarteiPdf, LinesBreakBelowTheirThresholds) {
  // Measures fill the page until a measure line would stand below 24 mm; its
  // detail is tested against 22 mm only, so it may stay on the page.
  auto k = kartei();
  // Sixty measures with a heading and a detail line each are more than one page holds, so both
  // kinds of line meet the page end.
  for (int i = 0; i < 60; ++i) {
    auto m = massnahme("DUENGUNG", "Gabe " + std::to_string(i));
    m.menge_pro_ha = 1;
    k.massnahmen.push_back(m);
  }
  const auto r = render(k);
  // Must stop the test here, since the second layer is read next. Layers count from 0 and pages
  // from 1, so layers[1] belongs to page 2.
  ASSERT_GE(r.pages, 2);
  EXPECT_EQ(r.layers[1], "Schlag");
  for (const auto& t : r.texts) {
    // rfind with position 0 tests for a prefix only. The 0.001 taken off the thresholds absorbs
    // rounding in the coordinates read back.
    if (t.text.rfind("01.04.2025", 0) == 0) {
      EXPECT_GE(t.y_mm, 24 - 0.001) << t.text;
    }
    if (t.text.rfind("Menge", 0) == 0) {
      EXPECT_GE(t.y_mm, 22 - 0.001) << t.text;
    }
  }
  const auto second = r.on_page(2);
  ASSERT_FALSE(second.empty());
  // Whichever line comes first on the new page, it starts at the same height as the title on page
  // 1.
  EXPECT_TRUE(near_mm(second[0].y_mm, 280)) << second[0].text;
  // The head is not repeated on the new page.
  for (const auto& t : second) EXPECT_NE(t.text, "Schlagkartei — Am Bach");
}

TEST(SchlagkarteiSammelPdf, CoverPageOnlyForMoreThanOneField) {
  const std::vector<recordbook::SchlagKartei> none;
  auto empty = write_schlagkartei_sammel_pdf("Hof", 2025, none);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Keine Schläge für den Export vorhanden.");

  const std::vector<recordbook::SchlagKartei> one = {kartei("Nord")};
  const auto single = read_back_pdf(*write_schlagkartei_sammel_pdf("Hof Mühle", 2025, one));
  EXPECT_EQ(single.pages, 1);
  // The title names the collected export even for a single card, which gets no cover page and
  // starts with its own heading.
  EXPECT_EQ(single.title, "Schlagkartei Sammelexport 2025");
  EXPECT_EQ(single.texts.at(0).text, "Schlagkartei — Nord");

  auto lang = kartei("Lang");
  // These measures have no values and so take one line each; sixty of them still push this card
  // onto a second page.
  for (int i = 0; i < 60; ++i) lang.massnahmen.push_back(massnahme("SONSTIGES", "Arbeit " + std::to_string(i)));
  const std::vector<recordbook::SchlagKartei> three = {kartei("Acker"), lang, kartei("Zaun")};
  const auto r = read_back_pdf(*write_schlagkartei_sammel_pdf("Hof Mühle", 2025, three));
  EXPECT_TRUE(r.check_ok) << r.check;
  const auto cover = r.on_page(1);
  ASSERT_EQ(cover.size(), 3u);
  EXPECT_EQ(cover[0].text, "Schlagkartei — Sammelexport");
  EXPECT_TRUE(cover[0].bold);
  EXPECT_EQ(cover[1].text, "Betrieb: Hof Mühle");
  EXPECT_EQ(cover[2].text, "Wirtschaftsjahr: 2025 · Schläge: 3");
  // Same height as the third head line of a card: 280 - 8.8 - 6.05.
  EXPECT_TRUE(near_mm(cover[2].y_mm, 265.15));
  // 1 + 1 + 2 + 1 pages. It is a lower bound, so the long card may take more, and the last field
  // is therefore looked up by its heading and not by a page number.
  ASSERT_GE(r.pages, 5) << "cover, Acker, Lang on two pages, Zaun";
  EXPECT_EQ(r.layers[0], "Layer 1");
  // Only the first page has the default layer name; cards and their continuation pages alike are
  // on "Schlag".
  for (std::size_t i = 1; i < r.layers.size(); ++i) EXPECT_EQ(r.layers[i], "Schlag");
  EXPECT_EQ(r.on_page(2).at(0).text, "Schlagkartei — Acker");
  EXPECT_EQ(r.on_page(3).at(0).text, "Schlagkartei — Lang");
  const auto* zaun = r.find("Schlagkartei — Zaun");
  ASSERT_NE(zaun, nullptr);
  EXPECT_EQ(zaun->page, r.pages) << "the last field starts a fresh page after the long one";
  EXPECT_TRUE(near_mm(zaun->y_mm, 280));
  // The page before the last field has text, so no blank page slips in between the long card and
  // the next one.
  EXPECT_GT(r.on_page(r.pages - 1).size(), 0u);
}

}  // namespace
}  // namespace tessavon::importexport
