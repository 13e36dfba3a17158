#include "importexport/tausch_pdf.h"

#include <algorithm>

#include "core/text.h"

namespace tessavon::importexport {

namespace {

constexpr double kRightColumnMm = 110.0;
constexpr std::size_t kLineBudget = 62;
constexpr std::size_t kMinNameBudget = 4;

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

std::string tausch_partner_file_stem(const contracts::TauschvereinbarungDetail& d) {
  if (d.vertragspartner_name) return *d.vertragspartner_name;
  if (d.vertragspartner) return *d.vertragspartner;
  return "partner";
}

float render_tausch_side(ReportPage& page, double x_mm, std::string_view title,
                         const std::vector<contracts::TauschFlaeche>& flaechen, double summe_ha, float y_mm) {
  page.write_at(std::string(title) + " (" + format_fixed(summe_ha, 2) + " ha)", 12, x_mm, y_mm, true);
  y_mm -= line_advance_mm(12);
  if (flaechen.empty()) {
    page.write_at("— keine Fläche —", 10, x_mm, y_mm, false);
    return y_mm - line_advance_mm(10);
  }
  for (const auto& f : flaechen) {
    const std::string area = " (" + format_fixed(f.groesse_ha, 2) + " ha)";
    const std::size_t area_chars = count_code_points(area);
    const std::size_t budget = std::max(area_chars < kLineBudget ? kLineBudget - area_chars : 0, kMinNameBudget);
    page.write_at(truncate_with_ellipsis(f.name, budget) + area, 10, x_mm, y_mm, false);
    y_mm -= line_advance_mm(10);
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

  page.write_line("Tauschvereinbarung", 16, true);
  page.write_line("Betrieb: " + std::string(betrieb_name), 11, false);
  page.write_line("Tauschpartner: " + partner, 11, false);
  std::vector<std::string> gueltig;
  if (detail.gueltig_von) gueltig.push_back("Gültig von: " + *detail.gueltig_von);
  if (detail.gueltig_bis) gueltig.push_back("Gültig bis: " + *detail.gueltig_bis);
  if (detail.ist_entwurf) gueltig.emplace_back("Entwurf");
  if (!gueltig.empty()) page.write_line(join_with(gueltig, kPartSeparator), 11, false);
  page.move_down(4.0f);

  const float top = page.y();
  const float left =
      render_tausch_side(page, kLeftMarginMm, "Abgegeben", detail.abgegeben, detail.summe_abgegeben_ha, top);
  const float right =
      render_tausch_side(page, kRightColumnMm, "Erhalten", detail.erhalten, detail.summe_erhalten_ha, top);
  const float rule_y = std::min(left, right) - 2.0f;
  page.rule(rule_y);
  page.write_at(
      "Bilanz: " + bilanz_label(detail.bilanz) + " · Differenz: " + format_fixed(detail.differenz_ha, 2) + " ha", 10,
      kLeftMarginMm, rule_y - 5.0f, true);
  return doc.serialize();
}

}  // namespace tessavon::importexport
