// The parcel-overview workbook: which sheet is read, which columns serve,
// how cells read as text and numbers, the workbooks that give nothing and
// the bound of the text the table keeps.
#include <gtest/gtest.h>

#include <map>

#include "importexport/flaechenuebersicht.h"
#include "support/shape_import_fixtures.h"

namespace tessavon::importexport {
namespace {

using testing::make_workbook;
using testing::number_cell;
using testing::parcel_sheet;
using testing::row;
using testing::shared_cell;
using testing::sheet_xml;
using testing::text_cell;

// The workbooks and shape sets below are written as tables, by hand.
// clang-format off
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
  EXPECT_EQ(table->size(), 4u);
  // 7 as a number and " 7 " as text are one key; the later row wins whole.
  EXPECT_EQ(table->at("7").nc_roh, "112");
  EXPECT_EQ(table->at("7").flaeche_ha, 1234.5);
  EXPECT_EQ(table->at("8").nc_roh, "true");
  EXPECT_EQ(table->at("8").flaeche_ha, std::nullopt);  // a date is no area
  // Neither a code of blanks nor a date: nothing to fill in, no entry.
  EXPECT_FALSE(table->contains("9"));
  EXPECT_EQ(table->at("10.5").flaeche_ha, 125.0);  // in text a point separates thousands
  EXPECT_EQ(table->at("11").nc_roh, "150");
  EXPECT_EQ(table->at("11").flaeche_ha, 3.0);
}

// Rows as the file orders them need not stand top to bottom: the header is
// still the topmost row, and of two rows with one number the lower wins.
TEST(Flaechenuebersicht, RowsOutOfOrderAreTakenTopToBottom) {
  struct Case {
    std::string label;
    std::vector<std::string> rows;
    std::map<std::string, std::string> codes;  // key → code
  };
  const std::string header = row(1, text_cell("A1", "Nr.") + text_cell("B1", "NC"));
  const std::vector<Case> cases = {
      {"in order", {header, row(2, text_cell("A2", "7") + text_cell("B2", "111")),
                    row(3, text_cell("A3", "7") + text_cell("B3", "112"))}, {{"7", "112"}}},
      {"a lower row first", {header, row(3, text_cell("A3", "7") + text_cell("B3", "112")),
                             row(2, text_cell("A2", "7") + text_cell("B2", "111"))}, {{"7", "112"}}},
      {"the header last", {row(3, text_cell("A3", "7") + text_cell("B3", "112")),
                           row(2, text_cell("A2", "8") + text_cell("B2", "111")), header},
       {{"7", "112"}, {"8", "111"}}},
      {"a header cell after the rows",
       {row(1, text_cell("A1", "Nr.")), row(2, text_cell("A2", "7") + text_cell("B2", "111")),
        row(1, text_cell("B1", "NC"))},
       {{"7", "111"}}},
      // A title above the header, written last, is the header: no number column.
      {"a title above the header, written last",
       {row(2, text_cell("A2", "Nr.") + text_cell("B2", "NC")), row(3, text_cell("A3", "7") + text_cell("B3", "111")),
        row(1, text_cell("A1", "Flächenübersicht 2024"))},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto table = read_flaechenuebersicht(make_workbook({{"HNF", sheet_xml(c.rows)}}));
    ASSERT_TRUE(table);
    std::map<std::string, std::string> codes;
    for (const auto& [key, entry] : *table) codes[key] = entry.nc_roh.value_or("");
    EXPECT_EQ(codes, c.codes);
  }
}

// Only the keys a caller looks up are kept, when it names them.
TEST(Flaechenuebersicht, OnlyTheKeysAskedForAreKept) {
  const std::string workbook = make_workbook({{"HNF", sheet_xml({
      row(1, text_cell("A1", "Nr.") + text_cell("B1", "NC")),
      row(2, text_cell("A2", "1.01") + text_cell("B2", "111")),
      row(3, text_cell("A3", " 2.01 ") + text_cell("B3", "121")),
      row(4, text_cell("A4", "3.01") + text_cell("B4", "131")),
  })}});
  const FlaechenuebersichtKeys keys = {"2.01", "9.01"};
  const auto table = read_flaechenuebersicht(workbook, {}, &keys);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 1u);
  EXPECT_EQ(table->at("2.01").nc_roh, "121");
  EXPECT_EQ(read_flaechenuebersicht(workbook)->size(), 3u);
}

// A text longer than 256 bytes is no header, parcel number, code or area,
// however often the sheet refers to it.
TEST(Flaechenuebersicht, ATextLongerThanAnyValueNamesNothing) {
  const std::string longest(256, '7');
  const std::string longer(257, '7');
  const auto table = read_flaechenuebersicht(make_workbook({{"HNF", sheet_xml({
      row(1, text_cell("A1", "Nr.") + text_cell("B1", "NC") + text_cell("C1", "Fläche " + std::string(300, 'x'))),
      row(2, text_cell("A2", longest) + text_cell("B2", "112")),
      row(3, text_cell("A3", longer) + text_cell("B3", "111")),
      row(4, text_cell("A4", "4.01") + text_cell("B4", longer)),
      row(5, text_cell("A5", "5.01") + text_cell("B5", "151") + text_cell("C5", "2,5")),
  })}}));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size(), 2u);
  EXPECT_EQ(table->at(longest).nc_roh, "112");
  EXPECT_FALSE(table->contains("4.01")) << "a code that long is none";
  EXPECT_EQ(table->at("5.01").nc_roh, "151");
  EXPECT_EQ(table->at("5.01").flaeche_ha, std::nullopt) << "the long header names no area column";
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
      // Encodings the parser cannot take: a name nobody knows, a code page
      // unlike ASCII, one of several bytes per character.
      {"an unknown encoding", testing::make_workbook_declaring("x-nirgendwo", {{"HNF", parcel_sheet("1.01", "112")}})},
      {"EBCDIC", testing::make_workbook_declaring("IBM037", {{"HNF", parcel_sheet("1.01", "112")}})},
      {"Shift_JIS", testing::make_workbook_declaring("Shift_JIS", {{"HNF", parcel_sheet("1.01", "112")}})},
  };
  for (const auto& [label, bytes] : cases) EXPECT_FALSE(read_flaechenuebersicht(bytes)) << label;
}

// The text the table keeps is bounded on its own: the reader's bounds are
// the reader's (formats/xlsx_reader_test.cpp).
TEST(Flaechenuebersicht, TheTextTheTableKeepsTakesAWorkbookThatReachesItAndPassesOverOneThatGoesPast) {
  // The table keeps 2.01 and 121, then 3.01 and 131 (14 bytes).
  const std::string two_parcels = make_workbook({{"HNF", sheet_xml({
      row(1, text_cell("A1", "Nr.") + text_cell("B1", "NC")), row(2, text_cell("A2", "2.01") + text_cell("B2", "121")),
      row(3, text_cell("A3", "3.01") + text_cell("B3", "131"))})}});
  // Rows out of order are gathered against the same bound.
  const std::string out_of_order = make_workbook({{"HNF", sheet_xml({
      row(1, text_cell("A1", "Nr.") + text_cell("B1", "NC")), row(3, text_cell("A3", "3.01") + text_cell("B3", "131")),
      row(2, text_cell("A2", "2.01") + text_cell("B2", "121"))})}});
  for (const auto& workbook : {two_parcels, out_of_order}) {
    WorkbookLimits limits;
    limits.kept_text_bytes = 14;
    const auto at = read_flaechenuebersicht(workbook, limits);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->at("2.01").nc_roh, "121");
    limits.kept_text_bytes = 13;
    EXPECT_FALSE(read_flaechenuebersicht(workbook, limits));
  }
}

}  // namespace
}  // namespace tessavon::importexport
// clang-format on
