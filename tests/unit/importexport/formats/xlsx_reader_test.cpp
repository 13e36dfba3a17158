// The XLSX reader: the sheet its caller chooses, readings again at a sink's
// asking, the bounds of what one workbook may claim, and markup that would
// make the parser hold or do much.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "importexport/formats/xlsx_reader.h"
#include "importexport/formats/zip_archive.h"
#include "support/shape_import_fixtures.h"

namespace tessavon::importexport {
namespace {

using ::testing::IsSupersetOf;
using testing::make_workbook;
using testing::parcel_sheet;
using testing::row;
using testing::sheet_xml;
using testing::text_cell;

// "AB12" from column 28, row 12.
std::string reference(std::uint32_t column, std::uint64_t row_number) {
  std::string letters;
  for (; column > 0; column = (column - 1) / 26) letters.insert(letters.begin(), char('A' + (column - 1) % 26));
  return letters + std::to_string(row_number);
}

// Each cell handed on as "B2 121" (a number cell's number, a text cell's
// text, a truth value as true or false, other cells as "?"), in the order
// they came; `readings` readings of the sheet are asked for.
class Cells final : public XlsxCellSink {
 public:
  explicit Cells(int readings = 1) : readings_left_(readings) {}
  bool cell(const XlsxCell& c) override {
    std::string value = c.kind == XlsxCellKind::number    ? format_decimal_plain(c.number)
                        : c.kind == XlsxCellKind::text    ? std::string(c.text)
                        : c.kind == XlsxCellKind::boolean ? (c.boolean ? "true" : "false")
                                                          : "?";
    seen.push_back(reference(c.column, c.row) + " " + value);
    return true;
  }
  Then sheet_end() override { return --readings_left_ > 0 ? Then::read_again : Then::done; }

  std::vector<std::string> seen;

 private:
  int readings_left_;
};

// The first sheet's cells, or none when the reader gives up.
std::optional<std::vector<std::string>> cells_of(const std::string& workbook, const XlsxLimits& limits = {}) {
  Cells cells;
  if (!read_xlsx_sheet(
          workbook, limits, [](std::string_view) { return false; }, cells))
    return std::nullopt;
  return cells.seen;
}

// The unpacked bytes and the elements of all parts of a workbook.
struct PartTotals {
  std::uint64_t bytes = 0;
  std::uint64_t elements = 0;
};

PartTotals totals_of(const std::string& workbook) {
  PartTotals t;
  auto archive = ZipArchive::open(std::make_unique<MemoryZipSource>(workbook));
  EXPECT_TRUE(archive);
  if (!archive) return t;
  for (const auto& entry : archive->entries()) {
    auto xml = archive->open_entry(entry)->read_all(1u << 30, "");
    t.bytes += xml->size();
    for (std::size_t i = 0; i + 1 < xml->size(); ++i) {
      if ((*xml)[i] == '<' && std::string_view("/?!").find((*xml)[i + 1]) == std::string_view::npos) ++t.elements;
    }
  }
  return t;
}

std::string styles_xml(int number_formats, int cell_formats) {
  std::string xml = R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts>)";
  for (int i = 0; i < number_formats; ++i) {
    xml += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"0.00\"/>";
  }
  xml += "</numFmts><cellXfs>";
  for (int i = 0; i < cell_formats; ++i) xml += "<xf numFmtId=\"0\"/>";
  return xml + "</cellXfs></styleSheet>";
}

// A sheet whose worksheet element holds `depth - 1` elements nested inside
// each other after its rows: `depth` elements open at the deepest.
std::string nested_sheet(int depth) {
  std::string xml(testing::kSheetHead);
  xml +=
      row(1, text_cell("A1", "Nr.") + text_cell("B1", "NC")) + row(2, text_cell("A2", "2.01") + text_cell("B2", "121"));
  xml += "</sheetData>";
  for (int i = 1; i < depth; ++i) xml += "<extLst>";
  for (int i = 1; i < depth; ++i) xml += "</extLst>";
  return xml + "</worksheet>";
}

TEST(XlsxReader, TheCallerChoosesTheSheetByNameAndIsAskedUntilItAcceptsOne) {
  const std::string workbook = make_workbook({{"Deckblatt", sheet_xml({row(1, text_cell("A1", "eins"))})},
                                              {"HNF", sheet_xml({row(1, text_cell("A1", "zwei"))})},
                                              {"HNF 2", sheet_xml({row(1, text_cell("A1", "drei"))})}});
  struct Case {
    std::string accepted;  // the name the choice accepts
    std::vector<std::string> asked;
    std::string read;
  };
  const std::vector<Case> cases = {
      {"HNF", {"Deckblatt", "HNF"}, "A1 zwei"},
      {"HNF 2", {"Deckblatt", "HNF", "HNF 2"}, "A1 drei"},
      {"Tabelle1", {"Deckblatt", "HNF", "HNF 2"}, "A1 eins"},  // none: the first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accepted);
    std::vector<std::string> asked;
    Cells cells;
    ASSERT_TRUE(read_xlsx_sheet(
        workbook, {},
        [&](std::string_view name) {
          asked.emplace_back(name);
          return name == c.accepted;
        },
        cells));
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(cells.seen, std::vector<std::string>{c.read});
  }
}

// A sink that has the sheet read again gets the same cells again, and a
// reading after the first claims nothing of the bounds; a sink that stops,
// at a cell or at the sheet's end, makes the reading give nothing.
TEST(XlsxReader, ASinkHasTheSheetReadAgainOrStopsTheReading) {
  const std::string workbook = make_workbook({{"HNF", parcel_sheet("2.01", "121")}});
  const auto first_sheet = [](std::string_view) { return false; };
  XlsxLimits exact;  // every part's XML and elements once
  exact.xml_bytes = totals_of(workbook).bytes;
  exact.elements = totals_of(workbook).elements;

  Cells thrice(3);
  ASSERT_TRUE(read_xlsx_sheet(workbook, exact, first_sheet, thrice));
  const std::vector<std::string> once = {"A1 Nr.", "B1 NC", "C1 Fläche", "A2 2.01", "B2 121", "C2 1.5"};
  std::vector<std::string> three_times;
  for (int i = 0; i < 3; ++i) three_times.insert(three_times.end(), once.begin(), once.end());
  EXPECT_EQ(thrice.seen, three_times);

  class StopsAtTheSecond final : public XlsxCellSink {
   public:
    bool cell(const XlsxCell&) override { return ++seen < 2; }
    int seen = 0;
  } stops;
  EXPECT_FALSE(read_xlsx_sheet(workbook, {}, first_sheet, stops));
  EXPECT_EQ(stops.seen, 2);

  class StopsAtTheEnd final : public XlsxCellSink {
   public:
    bool cell(const XlsxCell&) override { return true; }
    Then sheet_end() override { return Then::stop; }
  } at_the_end;
  EXPECT_FALSE(read_xlsx_sheet(workbook, {}, first_sheet, at_the_end));
}

// The workbooks below are written as tables, by hand.
// clang-format off
TEST(XlsxReader, EachBoundTakesAWorkbookThatReachesItAndPassesOverOneThatGoesPast) {
  const XlsxLimits defaults;
  EXPECT_EQ(defaults.shared_strings, 1'000'000u);
  EXPECT_EQ(defaults.cells, 1'000'000u);

  using Bound = std::uint64_t XlsxLimits::*;
  struct Case {
    std::string label;
    std::string workbook;  // holds parcel 2.01 with the code 121
    std::uint64_t claims;  // what it claims of the bound
    Bound bound;
  };
  const std::string parcel = make_workbook({{"HNF", parcel_sheet("2.01", "121")}});
  const std::string styled = make_workbook({{"HNF", parcel_sheet("2.01", "121")}}, "", styles_xml(300, 1));
  const std::string many_formats = make_workbook({{"HNF", parcel_sheet("2.01", "121")}}, "", styles_xml(1, 300));
  // The sheet's own texts: Nr., NC, Fläche, 2.01, 121, each read and let
  // go, then one of 1000 bytes.
  const std::string long_text =
      testing::workbook_with_cells(1, "<c t=\"inlineStr\"><is><t>" + std::string(1000, 'x') + "</t></is></c>");
  // The shared strings: Nr., NC, Fläche, 2.01, 121 (19 bytes), then one of
  // 1000; the cells' indexes and numbers are no text.
  const std::string long_shared =
      testing::workbook_with_shared_strings(1, "<si><t>" + std::string(1000, 'x') + "</t></si>");
  std::vector<Case> cases = {
      {"shared strings", testing::workbook_with_shared_strings(995), 1000, &XlsxLimits::shared_strings},
      {"cells, empty ones counted", testing::workbook_with_cells(994, "<c/>"), 1000, &XlsxLimits::cells},
      {"number formats", styled, 300, &XlsxLimits::styles},
      {"cell formats", many_formats, 300, &XlsxLimits::styles},
      {"text held: a cell's own text being read", long_text, 1000, &XlsxLimits::text_bytes},
      {"text held: the shared strings", long_shared, 1019, &XlsxLimits::text_bytes},
      {"entries of its archive", parcel, 4, &XlsxLimits::parts},
      {"bytes of XML", parcel, totals_of(parcel).bytes, &XlsxLimits::xml_bytes},
      {"elements", styled, totals_of(styled).elements, &XlsxLimits::elements},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    XlsxLimits limits;
    limits.*c.bound = c.claims;
    const auto at = cells_of(c.workbook, limits);
    ASSERT_TRUE(at);
    EXPECT_THAT(*at, IsSupersetOf({"A2 2.01", "B2 121"}));
    limits.*c.bound = c.claims - 1;
    EXPECT_FALSE(cells_of(c.workbook, limits));
  }
  // Elements open inside each other, at the default bound of 32.
  ASSERT_EQ(defaults.depth, 32u);
  EXPECT_TRUE(cells_of(make_workbook({{"HNF", nested_sheet(32)}})));
  EXPECT_FALSE(cells_of(make_workbook({{"HNF", nested_sheet(33)}})));
}

// Markup that would make the parser hold or do much: it is given up, and
// with it the workbook.
TEST(XlsxReader, MarkupThatClaimsMuchOfTheParserGivesNoTable) {
  const std::string rows = row(1, text_cell("A1", "Nr.") + text_cell("B1", "NC")) +
                           row(2, text_cell("A2", "2.01") + text_cell("B2", "121"));
  const auto workbook_of_sheet = [](const testing::Deflated& sheet) {
    std::vector<testing::ZipSpec> parts = testing::workbook_frame({{"HNF", ""}}, false, false);
    parts.push_back(testing::deflated_entry("xl/worksheets/sheet1.xml", sheet));
    return testing::build_zip(parts);
  };
  const std::string head = std::string(testing::kSheetHead) + rows;
  const std::string tail = std::string(testing::kSheetTail);
  const std::string laughs = R"(<!DOCTYPE worksheet [<!ENTITY a "hahahahahahahahahaha">)"
                             R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">)"
                             R"(<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"><!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">]>)";
  struct Case {
    std::string label;
    std::string workbook;
  };
  const std::vector<Case> cases = {
      {"one endless tag", workbook_of_sheet(testing::deflate_repeated(head + "<row r=\"3\" x=\"", "a", 20u << 20,
                                                                       "\"/>" + tail))},
      {"one endless comment", workbook_of_sheet(testing::deflate_repeated(head + "<!--", ">", 20u << 20, "-->" + tail))},
      {"entities that expand", make_workbook({{"HNF", laughs + sheet_xml({rows, row(3, text_cell("A3", "&e;"))})}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_LT(c.workbook.size(), 100'000u);
    EXPECT_FALSE(cells_of(c.workbook));
  }
  // Without them the same sheet gives its cells.
  EXPECT_TRUE(cells_of(make_workbook({{"HNF", sheet_xml({rows})}})));
}

}  // namespace
}  // namespace tessavon::importexport
// clang-format on
