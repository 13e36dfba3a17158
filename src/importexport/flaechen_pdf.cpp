/*
 * Lays out the table from top to bottom on one ReportPage, whose y position in millimetres falls
 * as content is added. The chosen columns get equal widths, then each row is turned into text,
 * wrapped and measured before any of it is drawn, since its height decides whether it starts a new
 * page. Drawing at a position leaves the page's y alone, so the code moves it down itself after
 * each header and row. The sums are taken from the unrounded areas once the rows are done, and
 * errors end the export with their text.
 */
#include "importexport/flaechen_pdf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "core/text.h"
#include "importexport/report_text.h"

namespace tessavon::importexport {

namespace {

struct ColumnInfo {
  FlaechenPdfColumn column;
  std::string_view key;
  std::string_view label;
};

// The entries must stand in the order of the enum, because info uses the enum value as the index.
// The same order decides how the columns are printed.
constexpr std::array<ColumnInfo, 7> kColumns = {{
    {FlaechenPdfColumn::bezeichnung, "bezeichnung", "Bezeichnung"},
    {FlaechenPdfColumn::lage, "lage", "Gemark./Flur/Flurst."},
    {FlaechenPdfColumn::schlag, "schlag", "Schlag"},
    {FlaechenPdfColumn::nutzung, "nutzung", "Nutzung"},
    {FlaechenPdfColumn::bewirtschaftung, "bewirtschaftung", "Bewirtsch."},
    {FlaechenPdfColumn::groesse, "groesse", "Größe (ha)"},
    {FlaechenPdfColumn::bio, "bio", "Bio"},
}};

const ColumnInfo& info(FlaechenPdfColumn column) { return kColumns[static_cast<std::size_t>(column)]; }

constexpr double kTableWidthMm = 185.0;
constexpr float kTableTopMm = 255.1f;
// A one-line row that starts at this height has its rule at 34.78 - 6.78 = 28 mm.
constexpr float kRowBreakMm = 34.78f;
constexpr float kSumBreakMm = 46.0f;
constexpr double kCellSizePt = 9.0;
constexpr double kSumSizePt = 10.0;
constexpr std::string_view kLayerName = "Flächen";

// A cell's text wraps within its column, clear of the next column's start.
constexpr double kColumnGapMm = 1.5;

// An unknown code falls under "Sonstiges" here, while the two label functions below return an
// unknown code unchanged.
std::string nutzung_label(const std::string& v) {
  if (v == "ACKERLAND") return "AL";
  if (v == "GRUENLAND") return "GL";
  if (v == "ACKER_GRUENLAND") return "AL/GL";
  if (v == "DAUERKULTUR") return "Dauerkultur";
  if (v == "GEMUESE") return "Gemüse";
  return "Sonstiges";
}

std::string bewirtschaftung_label(const std::string& v) {
  if (v == "EIGEN") return "Eigen";
  if (v == "GEPACHTET") return "Gepachtet";
  if (v == "GETAUSCHT") return "Getauscht";
  if (v == "VERPACHTET") return "Keine (verpachtet)";
  if (v == "VERTAUSCHT") return "Keine (getauscht)";
  return v;
}

std::string bio_label(const std::string& v) {
  if (v == "BIO") return "Bio";
  if (v == "KONVENTIONELL") return "Konventionell";
  if (v == "IN_UMSTELLUNG") return "In Umstellung";
  return v;
}

bool present_not_blank(const std::optional<std::string>& v) { return v && !trim_unicode(*v).empty(); }

std::string lage_text(const registry::FlaecheListItem& row) {
  std::vector<std::string> parts;
  if (present_not_blank(row.gemarkung)) parts.push_back(*row.gemarkung);
  if (row.flur) parts.push_back("Flur " + *row.flur);
  if (present_not_blank(row.flurstueck)) parts.push_back(*row.flurstueck);
  if (parts.empty()) return "—";
  return join_with(parts, kPartSeparator);
}

struct PlacedColumn {
  FlaechenPdfColumn column;
  double x_mm;
};

// Labels in bold 9 pt at the line position; the rule 6.78 mm lower and the
// first row 3 mm below the rule.
void draw_table_header(ReportPage& page, std::span<const PlacedColumn> columns, double width_mm) {
  // All labels start at the same y; the one that wraps to the most lines sets how far the rule
  // moves down.
  std::size_t lines = 1;
  for (const auto& c : columns) {
    lines = std::max(lines, write_wrapped_at(page, info(c.column).label, kCellSizePt, c.x_mm, page.y(),
                                             width_mm - kColumnGapMm, true));
  }
  page.move_down(5.58f + static_cast<float>(lines - 1) * line_advance_mm(kCellSizePt));
  const float rule_y = page.y() - 1.2f;
  page.rule(rule_y);
  page.set_y(rule_y - 3.0f);
}

}  // namespace

Result<std::vector<FlaechenPdfColumn>> select_flaechen_pdf_columns(std::span<const std::string> keys) {
  std::vector<FlaechenPdfColumn> out;
  if (keys.empty()) {
    for (const auto& c : kColumns) out.push_back(c.column);
    return out;
  }
  // Flags by table position make the order and repetition of the keys irrelevant: "bio", "lage",
  // "bio" gives lage, then bio.
  std::array<bool, kColumns.size()> chosen{};
  for (const auto& key : keys) {
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
      if (kColumns[i].key == key) chosen[i] = true;
    }
  }
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    if (chosen[i]) out.push_back(kColumns[i].column);
  }
  if (out.empty()) return fail(std::string(kMindestensEineSpalte));
  return out;
}

std::string flaechen_pdf_cell(const registry::FlaecheListItem& row, FlaechenPdfColumn column) {
  std::string text;
  switch (column) {
    case FlaechenPdfColumn::bezeichnung: text = row.name; break;
    case FlaechenPdfColumn::lage: text = lage_text(row); break;
    case FlaechenPdfColumn::schlag: text = row.schlag_name ? *row.schlag_name : "Ohne Schlag"; break;
    case FlaechenPdfColumn::nutzung: text = nutzung_label(row.nutzungsart); break;
    case FlaechenPdfColumn::bewirtschaftung: text = bewirtschaftung_label(row.bewirtschaftungsart); break;
    case FlaechenPdfColumn::groesse: text = format_de(row.groesse_ha, 2); break;
    case FlaechenPdfColumn::bio: text = bio_label(row.bio_status); break;
  }
  return text;
}

std::string export_date_text(const Date& date) {
  // Day and month are padded to two digits and the year to four, so 5 March 2024 gives 05.03.2024;
  // ten characters and the terminator fit the buffer.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u.%02u.%04d", date.day, date.month, date.year);
  return buf;
}

Result<std::string> write_flaechen_pdf(std::string_view betrieb_name, std::span<const registry::FlaecheListItem> rows,
                                       std::span<const std::string> column_keys, std::string_view export_datum) {
  // Checked before the columns, so with no rows this message wins even when the keys are unusable
  // too.
  if (rows.empty()) return fail(std::string(kKeineFlaechenAusgewaehlt));
  auto columns = select_flaechen_pdf_columns(column_keys);
  if (!columns) return fail(std::move(columns.error()));

  // The selection never succeeds with an empty list, so the divisor is at least one. All seven
  // columns get about 26.43 mm each, of which 24.93 mm is left for text after the gap.
  const double width = kTableWidthMm / static_cast<double>(columns->size());
  std::vector<PlacedColumn> placed;
  for (std::size_t i = 0; i < columns->size(); ++i) {
    placed.push_back({(*columns)[i], kLeftMarginMm + static_cast<double>(i) * width});
  }

  PdfDocument doc("Flächenübersicht");
  auto fonts = add_report_fonts(doc);
  if (!fonts) return fail(std::move(fonts.error()));
  ReportPage page(doc, *fonts, std::string(kLayerName));

  write_wrapped(page, "Flächenübersicht", 16, true, kRowBreakMm);
  write_wrapped(page, "Betrieb: " + std::string(betrieb_name), 11, false, kRowBreakMm);
  write_wrapped(page, "Exportdatum: " + std::string(export_datum) + " · Flächen: " + std::to_string(rows.size()), 11,
                false, kRowBreakMm);

  // A long farm name may push the table down.
  page.set_y(std::min(kTableTopMm, page.y()));
  draw_table_header(page, placed, width);
  const float advance = line_advance_mm(kCellSizePt);
  // One list of lines per column, overwritten for each row.
  std::vector<std::vector<std::string>> cells(placed.size());
  for (const auto& row : rows) {
    // Every cell wraps in its column; the row is as tall as its tallest cell.
    std::size_t lines = 1;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      // The text passes through report_text before wrapping, so the widths are measured on the
      // same text that is drawn below.
      cells[i] = wrap_to_width(report_text(flaechen_pdf_cell(row, placed[i].column)), kCellSizePt, false,
                               width - kColumnGapMm);
      lines = std::max(lines, cells[i].size());
    }
    const float extra = static_cast<float>(lines - 1) * advance;
    // The limit rises by the height of the extra lines, so a taller row breaks earlier and its
    // rule still keeps the 28 mm. This must come before drawing, as a row's cells are all written
    // on the current page.
    if (page.break_below(kRowBreakMm + extra)) draw_table_header(page, placed, width);
    for (std::size_t i = 0; i < placed.size(); ++i) {
      // Each cell starts again at the row's top; page.y() stays put until the whole row is drawn.
      float y = page.y();
      for (const auto& text : cells[i]) {
        page.write_at(text, kCellSizePt, placed[i].x_mm, y, false);
        y -= advance;
      }
    }
    // The rule lies below the tallest cell, and the next row starts 4 mm under it (10.78 - 6.78).
    page.rule(page.y() - 6.78f - extra);
    page.move_down(10.78f + extra);
  }

  // Other kinds of use count only in the total, so the split can add up to less: 10 ha ACKERLAND,
  // 5 ha GRUENLAND and 2 ha GEMUESE give a sum of 17,00 ha beside 10,00 and 5,00.
  double total = 0.0, acker = 0.0, gruen = 0.0, acker_gruen = 0.0;
  for (const auto& row : rows) {
    total += row.groesse_ha;
    if (row.nutzungsart == "ACKERLAND") acker += row.groesse_ha;
    if (row.nutzungsart == "GRUENLAND") gruen += row.groesse_ha;
    if (row.nutzungsart == "ACKER_GRUENLAND") acker_gruen += row.groesse_ha;
  }
  // Keeps the rule and both sum lines together on one page; no table header is repeated here, as
  // no rows follow. The position is read only afterwards, because a break changes it.
  page.break_below(kSumBreakMm);
  const float y = page.y();
  page.rule(y - 2.0f);
  page.write_at("Summe: " + count_noun(rows.size(), "Fläche", "Flächen") + " · " + format_de(total, 2) + " ha",
                kSumSizePt, kLeftMarginMm, y - 7.0f, true);
  std::string split = "AL: " + format_de(acker, 2) + " ha · GL: " + format_de(gruen, 2) + " ha";
  // A smaller area would print as 0,00 at two decimals, so the part is left out.
  if (acker_gruen >= 0.005) split += " · AL/GL: " + format_de(acker_gruen, 2) + " ha";
  page.write_at(split, kSumSizePt, kLeftMarginMm, y - 12.5f, true);

  return doc.serialize();
}

}  // namespace tessavon::importexport
