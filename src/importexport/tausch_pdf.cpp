/*
 * Lays out a land-swap agreement on a single PDF page and returns the serialized document. The
 * heading lines move the page's own position down. From there both sides start at the same height,
 * and each hands back the y it reached. The lower of the two then places the rule and the balance
 * line.
 */
#include "importexport/tausch_pdf.h"

#include <algorithm>

#include "core/text.h"
#include "importexport/report_text.h"

namespace tessavon::importexport {

namespace {

// With the left side at x = 15 mm, the width below comes to 110 - 15 - 5 = 90 mm. Both sides use
// it, so the right one ends at 200 mm.
constexpr double kRightColumnMm = 110.0;
// Each side's texts wrap within its column, clear of the other side.
constexpr double kColumnWidthMm = kRightColumnMm - kLeftMarginMm - 5.0;

// A code not listed here is printed as it stands, so an unexpected value shows up in the document
// instead of failing it.
std::string bilanz_label(const std::string& bilanz) {
  if (bilanz == "OK") return "Ausgeglichen";
  if (bilanz == "SEITE_LEER") return "Ohne Gegenseite";
  if (bilanz == "UNAUSGEGLICHEN") return "Flächen ungleich";
  return bilanz;
}

}  // namespace

std::string tausch_partner_text(const contracts::TauschvereinbarungDetail& d) {
  if (d.vertragspartner_name) return *d.vertragspartner_name;
  if (d.vertragspartner) return *d.vertragspartner;
  return std::string(kUnbekannterPartner);
}

// Chooses in the same order as `tausch_partner_text` and differs only in the last fallback; a
// change to that order belongs in both.
std::string tausch_partner_file_stem(const contracts::TauschvereinbarungDetail& d) {
  if (d.vertragspartner_name) return *d.vertragspartner_name;
  if (d.vertragspartner) return *d.vertragspartner;
  return "partner";
}

float render_tausch_side(ReportPage& page, double x_mm, std::string_view title,
                         const std::vector<contracts::TauschFlaeche>& flaechen, double summe_ha, float y_mm) {
  const auto lines = write_wrapped_at(page, std::string(title) + " (" + format_de(summe_ha, 2) + " ha)", 12, x_mm, y_mm,
                                      kColumnWidthMm, true);
  // The text size here must match the one just written with, as the advance is the line count
  // times the height of that size.
  y_mm -= static_cast<float>(lines) * line_advance_mm(12);
  if (flaechen.empty()) {
    page.write_at("— keine Fläche —", 10, x_mm, y_mm, false);
    return y_mm - line_advance_mm(10);
  }
  for (const auto& f : flaechen) {
    const std::string text = f.name + " (" + format_de(f.groesse_ha, 2) + " ha)";
    const auto n = write_wrapped_at(page, text, 10, x_mm, y_mm, kColumnWidthMm, false);
    y_mm -= static_cast<float>(n) * line_advance_mm(10);
  }
  return y_mm;
}

Result<std::string> write_tauschvereinbarung_pdf(std::string_view betrieb_name,
                                                 const contracts::TauschvereinbarungDetail& detail) {
  const std::string partner = tausch_partner_text(detail);
  PdfDocument doc("Tauschvereinbarung " + partner);
  auto fonts = add_report_fonts(doc);
  if (!fonts) return fail(std::move(fonts.error()));
  // Only ever one page, so no layer name for further pages is needed.
  ReportPage page(doc, *fonts, std::string(kFirstLayerName));

  // One page only: a page break never applies.
  constexpr float kNoBreak = -1.0e9f;
  write_wrapped(page, "Tauschvereinbarung", 16, true, kNoBreak);
  write_wrapped(page, "Betrieb: " + std::string(betrieb_name), 11, false, kNoBreak);
  write_wrapped(page, "Tauschpartner: " + partner, 11, false, kNoBreak);
  // Collecting the parts first puts the separator only between those present; with none of them
  // the line is dropped altogether.
  std::vector<std::string> gueltig;
  if (detail.gueltig_von) gueltig.push_back("Gültig von: " + german_date(*detail.gueltig_von));
  if (detail.gueltig_bis) gueltig.push_back("Gültig bis: " + german_date(*detail.gueltig_bis));
  if (detail.ist_entwurf) gueltig.emplace_back("Entwurf");
  if (!gueltig.empty()) write_wrapped(page, join_with(gueltig, kPartSeparator), 11, false, kNoBreak);
  page.move_down(4.0f);

  const float top = page.y();
  const float left =
      render_tausch_side(page, kLeftMarginMm, "Abgegeben", detail.abgegeben, detail.summe_abgegeben_ha, top);
  const float right =
      render_tausch_side(page, kRightColumnMm, "Erhalten", detail.erhalten, detail.summe_erhalten_ha, top);
  // y falls towards the foot of the page, so the minimum belongs to the longer side: ends at 180
  // and 165 put the rule at 163 and the balance line at 158.
  const float rule_y = std::min(left, right) - 2.0f;
  page.rule(rule_y);
  page.write_at("Bilanz: " + bilanz_label(detail.bilanz) + " · Differenz: " + format_de(detail.differenz_ha, 2) + " ha",
                10, kLeftMarginMm, rule_y - 5.0f, true);
  return doc.serialize();
}

}  // namespace tessavon::importexport
