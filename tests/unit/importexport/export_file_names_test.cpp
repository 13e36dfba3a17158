/*
 * Checks how names typed by users become parts of file names and how text is encoded for a URL
 * query. A name goes through the slug function first, and the file name functions then put a fixed
 * prefix, a year where needed and the extension around it. Names that leave nothing usable fall
 * back to a fixed word, so a file name never has an empty middle.
 */
#include <gtest/gtest.h>

#include "core/text.h"
#include "importexport/file_names.h"

namespace tessavon::importexport {
namespace {

TEST(ExportFileSlug, KeepsLettersOfEveryScriptAndTurnsTheRestIntoHyphens) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // With " b" added this makes 81 characters. The cut at 80 keeps the hyphen made from the space,
  // because trimming has already happened by then.
  const std::string a79(79, 'a');
  std::string ae100;
  for (int i = 0; i < 100; ++i) ae100 += "ä";
  std::string ae80;
  // "ä" takes two bytes in UTF-8, so 80 of them are 160 bytes; a limit counted in bytes would stop
  // at 40.
  for (int i = 0; i < 80; ++i) ae80 += "ä";
  const Case cases[] = {
      {"  --Hof  Mühle--  ", "Hof--Mühle"},  // inner runs are not merged, ends trimmed
      {"Hof & Söhne", "Hof---Söhne"},
      {"Straße/Weg.3", "Straße-Weg-3"},
      {"_Feld_", "_Feld_"},
      {"...Feld!", "Feld"},
      {"Fläche 5 m² · Ⅻ", "Fläche-5-m²---Ⅻ"},  // superscript two and roman twelve are numbers
      {"Łąka Żółta", "Łąka-Żółta"},
      {"***", "betrieb"},
      {"   ", "betrieb"},
      {"", "betrieb"},
      {ae100, ae80},
      {a79 + " b", a79 + "-"},  // the cut after trimming may end in a hyphen
  };
  for (const auto& c : cases) EXPECT_EQ(export_file_slug(c.name, "betrieb"), c.expected) << c.name;
  EXPECT_EQ(count_code_points(export_file_slug(ae100, "x")), 80u);
  EXPECT_EQ(export_file_slug(ae100, "x").size(), 160u);
}

TEST(ExportFileNames, EachExportProposesItsName) {
  // The fallback word depends on the export: "betrieb" for a farm, "schlag" for a field and
  // "partner" for a swap partner.
  EXPECT_EQ(flaechen_pdf_file_name("  "), "flaechen-betrieb.pdf");
  EXPECT_EQ(flaechen_pdf_file_name("Hof Mühle GbR"), "flaechen-Hof-Mühle-GbR.pdf");
  EXPECT_EQ(schlagkartei_pdf_file_name("", 2025), "schlagkartei-schlag-2025.pdf");
  EXPECT_EQ(schlagkartei_pdf_file_name("Am Bach", 2024), "schlagkartei-Am-Bach-2024.pdf");
  // Hyphens at the ends are trimmed, so a name made only of them ends up empty and takes the
  // fallback too.
  EXPECT_EQ(schlagkartei_sammel_pdf_file_name("---", 2025), "schlagkartei-sammel-betrieb-2025.pdf");
  EXPECT_EQ(tauschvereinbarung_pdf_file_name("partner"), "tauschvereinbarung-partner.pdf");
  EXPECT_EQ(tauschvereinbarung_pdf_file_name(""), "tauschvereinbarung-partner.pdf");
  EXPECT_EQ(psm_export_file_name("Hof Mühle GbR", 2025, "csv"), "psm-export-Hof-Mühle-GbR-2025.csv");
  EXPECT_EQ(psm_export_file_name("****", 2025, "json"), "psm-export-betrieb-2025.json");
}

TEST(PercentEncoding, EncodesEveryByteButTheUnreservedOnes) {
  std::string out = "x=";
  // Appends to out and keeps the "x=" already there. Encoding works byte by byte: "ü" gives
  // %C3%BC, and a space gives %20, not a plus sign.
  percent_encode_query_value("024 56-00/ü~._", out);
  EXPECT_EQ(out, "x=024%2056-00%2F%C3%BC~._");
}

}  // namespace
}  // namespace tessavon::importexport
