// The parcel-overview workbook: which sheet is read, which columns serve,
// how cells read as text and numbers, and the workbooks that give nothing.
#include <gtest/gtest.h>

#include "importexport/flaechenuebersicht.h"
#include "support/shape_import_fixtures.h"

namespace tessavon::importexport {
namespace {

using testing::make_workbook;
using testing::sheet_xml;

std::string text_cell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}
std::string number_cell(const std::string& ref, const std::string& value, int style = 0) {
  return "<c r=\"" + ref + "\" s=\"" + std::to_string(style) + "\"><v>" + value + "</v></c>";
}
std::string shared_cell(const std::string& ref, int index) {
  return "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
}
std::string row(int r, const std::string& cells) { return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>"; }

// A sheet with the usual three columns and one parcel.
std::string parcel_sheet(const std::string& nummer, const std::string& nc) {
  return sheet_xml({row(1, text_cell("A1", "Nr.") + text_cell("B1", "NC") + text_cell("C1", "Fläche")),
                    row(2, text_cell("A2", nummer) + text_cell("B2", nc) + number_cell("C2", "1.5"))});
}

TEST(Flaechenuebersicht, TheFirstSheetNamedByAWordElseTheFirstSheet) {
  struct Case {
    std::vector<std::string> names;
    std::string chosen_code;
  };
  const std::vector<Case> cases = {
      {{"Deckblatt", "HNF 2024"}, "NC2"},
      {{"Gesamt", "Teilflächen"}, "NC1"},
      {{"Tabelle1", "Tabelle2"}, "NC1"},
      {{"Übersicht", "TEILFLÄCHEN"}, "NC2"},
  };
  for (const auto& c : cases) {
    const auto table = read_flaechenuebersicht(
        make_workbook({{c.names[0], parcel_sheet("1.01", "NC1")}, {c.names[1], parcel_sheet("1.01", "NC2")}}));
    ASSERT_TRUE(table) << c.names[1];
    EXPECT_EQ(table->at("1.01").nc_roh, c.chosen_code) << c.names[0] << " / " << c.names[1];
  }
}

TEST(Flaechenuebersicht, ColumnsByTheFirstHeaderThatContainsAnAlias) {
  // A title above the header and columns starting at C: the range begins
  // at the topmost and leftmost filled cells.
  const auto a = read_flaechenuebersicht(make_workbook({{"Teilflächen", sheet_xml({
      row(2, text_cell("C2", "FLIK") + text_cell("D2", "Lfd. Nr.") + text_cell("E2", "Nutzung (NC)") +
                 text_cell("F2", "Teilfläche (in Hektar)")),
      row(3, text_cell("C3", "DEBBLI01") + text_cell("D3", "12.01") + text_cell("E3", "112") + text_cell("F3", "2,3456")),
  })}}));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->at("12.01").nc_roh, "112");
  EXPECT_EQ(a->at("12.01").flaeche_ha, 2.3456);

  const auto b = read_flaechenuebersicht(make_workbook({{"HNF", sheet_xml({
      row(1, text_cell("A1", "FLIK") + text_cell("B1", "Nr.") + text_cell("C1", "NC") + text_cell("D1", "Fläche")),
      row(2, text_cell("A2", "DEBBLI02") + text_cell("B2", "7.01") + text_cell("C2", "141") + number_cell("D2", "2.3456")),
  })}}));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->size(), 1u);
  EXPECT_EQ(b->at("7.01").flaeche_ha, 2.3456);

  // A title in the first line becomes the header: no number column, no rows.
  const auto title = read_flaechenuebersicht(make_workbook({{"HNF", sheet_xml({
      row(1, text_cell("A1", "Flächenübersicht 2024")),
      row(3, text_cell("A3", "Nr.") + text_cell("B3", "NC")),
      row(4, text_cell("A4", "1.01") + text_cell("B4", "112")),
  })}}));
  ASSERT_TRUE(title);
  EXPECT_TRUE(title->empty());
}

TEST(Flaechenuebersicht, CellsAsTextAndNumbers) {
  const std::string shared = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                             R"(<si><t>Nr.</t></si><si><r><t>Haupt</t></r><r><t>NC</t></r></si><si><t>Fläche</t></si>)"
                             R"(<si><t xml:space="preserve"> 7 </t></si><si><t>1.234,5</t></si></sst>)";
  // Style 1 shows its numbers as dates (a custom format), style 2 with a
  // built-in date format, style 3 as plain numbers.
  const std::string styles = R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                             R"(<numFmts><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/>)"
                             R"(<numFmt numFmtId="165" formatCode="&quot;ha&quot; 0.00"/></numFmts>)"
                             R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="14"/><xf numFmtId="165"/></cellXfs></styleSheet>)";
  const auto table = read_flaechenuebersicht(make_workbook(
      {{"Gesamt", sheet_xml({
                      row(1, shared_cell("A1", 0) + shared_cell("B1", 1) + shared_cell("C1", 2)),
                      row(2, number_cell("A2", "7") + text_cell("B2", "111") + number_cell("C2", "2.5")),
                      row(3, shared_cell("A3", 3) + number_cell("B3", "112") + shared_cell("C3", 4)),
                      row(4, number_cell("A4", "8") + "<c r=\"B4\" t=\"b\"><v>1</v></c>" + number_cell("C4", "45292", 1)),
                      row(5, number_cell("A5", "9") + text_cell("B5", "  ") + number_cell("C5", "45292", 2)),
                      row(6, number_cell("A6", "10.50") + text_cell("C6", "12.5")),
                      row(7, number_cell("A7", "11", 3) + number_cell("B7", "1.5E+2") + number_cell("C7", "3", 3)),
                      row(8, text_cell("A8", "") + text_cell("B8", "999")),
                  })}},
      shared, styles));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size(), 5u);
  // 7 as a number and " 7 " as text are one key; the later row wins whole.
  EXPECT_EQ(table->at("7").nc_roh, "112");
  EXPECT_EQ(table->at("7").flaeche_ha, 1234.5);
  EXPECT_EQ(table->at("8").nc_roh, "true");
  EXPECT_EQ(table->at("8").flaeche_ha, std::nullopt);  // a date is no area
  EXPECT_EQ(table->at("9").nc_roh, std::nullopt);
  EXPECT_EQ(table->at("9").flaeche_ha, std::nullopt);
  EXPECT_EQ(table->at("10.5").flaeche_ha, 125.0);  // in text a point separates thousands
  EXPECT_EQ(table->at("11").nc_roh, "150");
  EXPECT_EQ(table->at("11").flaeche_ha, 3.0);
}

TEST(Flaechenuebersicht, WorkbooksThatGiveNothing) {
  std::string damaged = make_workbook({{"HNF", parcel_sheet("1.01", "112")}});
  damaged.replace(damaged.size() / 2, 8, "XXXXXXXX");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no ZIP", "PK kein Arbeitsbuch"},
      {"an OLE file (a password-protected workbook)",
       std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0')},
      {"damaged", damaged},
      {"no sheet", make_workbook({})},
      {"an empty sheet", make_workbook({{"HNF", sheet_xml({})}})},
      {"a chart sheet chosen", make_workbook({{"Tabelle1", parcel_sheet("1.01", "112")},
                                              {"HNF-Diagramm", parcel_sheet("1.01", "112"), "chartsheet"}})},
  };
  for (const auto& [label, bytes] : cases) EXPECT_FALSE(read_flaechenuebersicht(bytes)) << label;
}

}  // namespace
}  // namespace tessavon::importexport
