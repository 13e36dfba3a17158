#include "importexport/schlagkartei_pdf.h"

#include "core/text.h"

namespace tessavon::importexport {

namespace {

constexpr std::string_view kLayerName = "Schlag";
constexpr float kSectionGapMm = 4.0f;
constexpr float kHeadingBreakMm = 24.0f;
constexpr float kBodyBreakMm = 24.0f;
constexpr float kWarningBreakMm = 24.0f;
constexpr float kSampleBreakMm = 20.0f;
constexpr float kParcelBreakMm = 20.0f;
constexpr float kDetailBreakMm = 22.0f;

constexpr double kTitlePt = 16, kInfoPt = 11, kHeadingPt = 12, kBodyPt = 10, kWarningPt = 9, kSamplePt = 9,
                 kParcelPt = 9.5, kDetailPt = 8.5;

std::string or_dash(const std::optional<std::string>& text) { return text ? *text : "-"; }

std::string massnahme_art_label(const std::string& art) {
  if (art == "AUSSAAT") return "Aussaat";
  if (art == "DUENGUNG") return "Düngung";
  if (art == "PFLANZENSCHUTZ") return "Pflanzenschutz";
  if (art == "BODENBEARBEITUNG") return "Bodenbearbeitung";
  if (art == "ERNTE") return "Ernte";
  if (art == "SONSTIGES") return "Sonstiges";
  return art;
}

std::string duenger_art_label(const std::string& art) {
  if (art == "ORGANISCH") return "organisch";
  if (art == "MINERALISCH") return "mineralisch";
  if (art == "ORGANISCH_MINERALISCH") return "organisch-mineralisch";
  return art;
}

// The heading of a section after its break test.
void heading(ReportPage& page, std::string_view text) {
  page.break_below(kHeadingBreakMm);
  page.write_line(text, kHeadingPt, true);
}

void line_after_check(ReportPage& page, float threshold, std::string_view text, double size) {
  page.break_below(threshold);
  page.write_line(text, size, false);
}

void head(ReportPage& page, std::string_view betrieb_name, const recordbook::SchlagKartei& k) {
  page.write_line("Schlagkartei — " + k.name, kTitlePt, true);
  page.write_line("Betrieb: " + std::string(betrieb_name), kInfoPt, false);
  page.write_line("Wirtschaftsjahr: " + std::to_string(k.jahr) + " · Fläche: " + format_fixed(k.groesse_ha, 2) + " ha",
                  kInfoPt, false);
  page.move_down(kSectionGapMm);
}

void kultur(ReportPage& page, const recordbook::SchlagKartei& k) {
  heading(page, "Kultur");
  page.write_line(
      "Kultur: " + or_dash(k.kultur) + " · Sorte: " + or_dash(k.sorte) + " · Vorfrucht: " + or_dash(k.vorfrucht),
      kBodyPt, false);
  if (k.aussaat_datum || k.ernte_datum) {
    line_after_check(page, kBodyBreakMm, "Aussaat: " + or_dash(k.aussaat_datum) + " · Ernte: " + or_dash(k.ernte_datum),
                     kBodyPt);
  }
  if (k.ertrag_dt_ha)
    line_after_check(page, kBodyBreakMm, "Ertrag: " + format_fixed(*k.ertrag_dt_ha, 1) + " dt/ha", kBodyPt);
  if (k.zwischenfrucht) {
    line_after_check(page, kBodyBreakMm,
                     "Zwischenfrucht: " + *k.zwischenfrucht + " bis " + or_dash(k.zwischenfrucht_bis), kBodyPt);
  }
  page.move_down(kSectionGapMm);
}

void duengebedarf(ReportPage& page, const recordbook::SchlagKartei& k) {
  heading(page, "Düngungsbedarf (DüV §4)");
  if (!k.duengebedarf) {
    page.write_line("Kein Düngungsbedarf hinterlegt.", kBodyPt, false);
  } else {
    const auto& d = *k.duengebedarf;
    std::string text = "Kultur: " + d.kultur + " · N-Bedarf: " + format_fixed(d.stickstoff_bedarf_kg_ha, 2) +
                       " kg/ha · ermittelt am " + d.ermittelt_am;
    if (d.phosphor_bedarf_kg_ha) text += " · P-Bedarf: " + format_fixed(*d.phosphor_bedarf_kg_ha, 2) + " kg/ha";
    if (d.nmin_kg_ha) text += " · Nmin: " + format_fixed(*d.nmin_kg_ha, 2) + " kg/ha";
    line_after_check(page, kBodyBreakMm, text, kBodyPt);
  }
  if (k.duengebedarf_warnung) {
    const auto& w = *k.duengebedarf_warnung;
    const std::string text = w.typ == recordbook::DuengebedarfWarnung::Typ::fehlt
                                 ? "⚠ DüV-Warnung: Düngung ohne Bedarfsermittlung (" +
                                       std::to_string(w.anzahl_duengungen) + " Eintrag/Einträge)"
                                 : "⚠ DüV-Warnung: Bedarfsermittlung nach erster Düngung (" +
                                       std::to_string(w.anzahl_duengungen) +
                                       " Einträge, erste Düngung: " + w.erste_duengung.value_or("") + ")";
    line_after_check(page, kWarningBreakMm, text, kWarningPt);
  }
  if (k.nmin_fehlt_warnung) {
    line_after_check(page, kWarningBreakMm, "⚠ DüV-Warnung: Keine Nmin-Bestimmung für dieses Jahr dokumentiert",
                     kWarningPt);
  }
  if (k.p_probe_faellig_warnung) {
    line_after_check(page, kWarningBreakMm, "⚠ DüV-Warnung: P-Bodenprobe überfällig (> 6 Jahre)", kWarningPt);
  }
  page.move_down(kSectionGapMm);
}

void bodenproben(ReportPage& page, const recordbook::SchlagKartei& k) {
  heading(page, "Bodenproben (DüV §4 Abs. 4)");
  if (k.bodenproben.empty()) page.write_line("Keine Bodenproben hinterlegt.", kBodyPt, false);
  for (const auto& p : k.bodenproben) {
    std::string text = p.probe_datum + " · " + (p.art == "NMIN" ? "Nmin" : "Phosphat") + " · " +
                       format_fixed(p.wert, 2) + " " + p.wert_einheit + " · " + p.methode + " (" +
                       or_dash(p.tiefe_beschreibung) + ")";
    if (p.p_klasse) text += " · P-Klasse " + *p.p_klasse;
    line_after_check(page, kSampleBreakMm, text, kSamplePt);
  }
  page.move_down(kSectionGapMm);
}

std::optional<std::string> flurstueck_text(const recordbook::KarteiFlurstueck& f) {
  std::vector<std::string> parts;
  if (f.gemarkung) parts.push_back(*f.gemarkung);
  if (f.flur) parts.push_back("Flur " + *f.flur);
  if (f.flurstueck) parts.push_back(f.gemarkung || f.flur ? "Flurst. " + *f.flurstueck : *f.flurstueck);
  if (parts.empty()) return std::nullopt;
  return join_with(parts, kPartSeparator);
}

void flurstuecke(ReportPage& page, const recordbook::SchlagKartei& k) {
  if (k.flurstuecke.empty()) return;
  heading(page, "Flurstücke");
  for (const auto& f : k.flurstuecke) {
    if (auto text = flurstueck_text(f)) line_after_check(page, kParcelBreakMm, *text, kParcelPt);
  }
  page.move_down(kSectionGapMm);
}

std::optional<std::string> detail_text(const recordbook::KarteiMassnahme& m) {
  std::vector<std::string> parts;
  if (m.art == "PFLANZENSCHUTZ") {
    if (m.wirkstoff) parts.push_back("Wirkstoff: " + *m.wirkstoff);
    if (m.bbch_stadium) parts.push_back("BBCH: " + *m.bbch_stadium);
    if (m.indikation) parts.push_back("Indikation: " + *m.indikation);
    if (m.menge_pro_ha) {
      parts.push_back("Aufwand: " + format_fixed(*m.menge_pro_ha, 2) + " " + m.menge_einheit.value_or("l/ha"));
    }
    if (m.wartezeit_tage) parts.push_back("Wartezeit: " + std::to_string(*m.wartezeit_tage) + " Tage");
    if (m.anwender) parts.push_back("Anwender: " + *m.anwender);
  } else {
    if (m.duenger_art) parts.push_back("Düngerart: " + duenger_art_label(*m.duenger_art));
    if (m.menge_pro_ha) {
      parts.push_back("Menge: " + format_fixed(*m.menge_pro_ha, 2) + " " + m.menge_einheit.value_or("kg/ha"));
    }
    if (m.stickstoff_gesamt_kg_ha) parts.push_back("N: " + format_fixed(*m.stickstoff_gesamt_kg_ha, 2) + " kg/ha");
    if (m.verfuegbarer_stickstoff_kg_ha) {
      parts.push_back("N verfügbar: " + format_fixed(*m.verfuegbarer_stickstoff_kg_ha, 2) + " kg/ha");
    }
    if (m.phosphor_kg_ha) parts.push_back("P: " + format_fixed(*m.phosphor_kg_ha, 2) + " kg/ha");
  }
  if (parts.empty()) return std::nullopt;
  return join_with(parts, kPartSeparator);
}

void massnahmen(ReportPage& page, const recordbook::SchlagKartei& k) {
  heading(page, "Maßnahmen");
  for (const auto& m : k.massnahmen) {
    line_after_check(page, kBodyBreakMm, m.datum + " · " + massnahme_art_label(m.art) + " — " + m.bezeichnung, kBodyPt);
    if (m.art == "ERNTE") {
      if (m.ertrag_dt_ha) {
        line_after_check(page, kDetailBreakMm, "Ertrag: " + format_fixed(*m.ertrag_dt_ha, 1) + " dt/ha", kDetailPt);
      }
    } else if (m.art == "PFLANZENSCHUTZ" || m.art == "DUENGUNG") {
      // The test comes first, even when no detail follows.
      page.break_below(kDetailBreakMm);
      if (auto text = detail_text(m)) page.write_line(*text, kDetailPt, false);
    }
    if (m.notizen && !trim_unicode(*m.notizen).empty()) {
      line_after_check(page, kDetailBreakMm, "Notiz: " + *m.notizen, kDetailPt);
    }
  }
}

void summen(ReportPage& page, const recordbook::SchlagKartei& k) {
  page.move_down(kSectionGapMm);
  heading(page, "Düngung Summen");
  const auto& s = k.duengung_summen;
  page.write_line("N: " + format_fixed(s.stickstoff_kg_ha, 2) + " kg/ha (gesamt " +
                      format_fixed(s.stickstoff_kg_gesamt, 2) + " kg) · P: " + format_fixed(s.phosphor_kg_ha, 2) +
                      " kg/ha (gesamt " + format_fixed(s.phosphor_kg_gesamt, 2) +
                      " kg) · N verfügbar: " + format_fixed(s.verfuegbarer_stickstoff_kg_ha, 2) + " kg/ha",
                  kBodyPt, false);
}

}  // namespace

void render_schlagkartei(ReportPage& page, std::string_view betrieb_name, const recordbook::SchlagKartei& kartei) {
  head(page, betrieb_name, kartei);
  kultur(page, kartei);
  duengebedarf(page, kartei);
  bodenproben(page, kartei);
  flurstuecke(page, kartei);
  massnahmen(page, kartei);
  summen(page, kartei);
}

Result<std::string> write_schlagkartei_pdf(std::string_view betrieb_name, const recordbook::SchlagKartei& kartei) {
  PdfDocument doc("Schlagkartei " + kartei.name);
  auto fonts = add_report_fonts(doc);
  if (!fonts) return fail(std::move(fonts.error()));
  ReportPage page(doc, *fonts, std::string(kLayerName));
  render_schlagkartei(page, betrieb_name, kartei);
  return doc.serialize();
}

Result<std::string> write_schlagkartei_sammel_pdf(std::string_view betrieb_name, int jahr,
                                                  std::span<const recordbook::SchlagKartei> karteien) {
  if (karteien.empty()) return fail(std::string(kKeineSchlaegeFuerExport));
  PdfDocument doc("Schlagkartei Sammelexport " + std::to_string(jahr));
  auto fonts = add_report_fonts(doc);
  if (!fonts) return fail(std::move(fonts.error()));
  ReportPage page(doc, *fonts, std::string(kLayerName));
  if (karteien.size() > 1) {
    page.write_line("Schlagkartei — Sammelexport", kTitlePt, true);
    page.write_line("Betrieb: " + std::string(betrieb_name), kInfoPt, false);
    page.write_line("Wirtschaftsjahr: " + std::to_string(jahr) + " · Schläge: " + std::to_string(karteien.size()),
                    kInfoPt, false);
    page.new_page();
  }
  for (std::size_t i = 0; i < karteien.size(); ++i) {
    if (i > 0) page.new_page();
    page.set_y(kPageTopMm);
    render_schlagkartei(page, betrieb_name, karteien[i]);
  }
  return doc.serialize();
}

}  // namespace tessavon::importexport
