/*
 * Lays out field records as PDF text, for one field or for a collection. Both entry points create
 * the document, add the fonts, open a `ReportPage` and let `render_schlagkartei` write the
 * sections in a fixed order; the document is serialized last. The sections share only the page,
 * whose current position carries over from one to the next, so the order of the calls is the order
 * on paper. Text goes through `line`, which wraps but does not test the page before its first
 * line; `heading` and `line_after_check` make that test.
 */
#include "importexport/schlagkartei_pdf.h"

#include "core/text.h"
#include "importexport/report_text.h"

namespace tessavon::importexport {

namespace {

constexpr std::string_view kLayerName = "Schlag";
constexpr float kSectionGapMm = 4.0f;
// The break thresholds are heights on the page in millimetres, handed to `break_below`. A larger
// value turns the page earlier and leaves more room at the bottom.
constexpr float kHeadingBreakMm = 24.0f;
constexpr float kBodyBreakMm = 24.0f;
constexpr float kWarningBreakMm = 24.0f;
constexpr float kSampleBreakMm = 20.0f;
constexpr float kParcelBreakMm = 20.0f;
constexpr float kDetailBreakMm = 22.0f;

constexpr double kTitlePt = 16, kInfoPt = 11, kHeadingPt = 12, kBodyPt = 10, kWarningPt = 9, kSamplePt = 9,
                 kParcelPt = 9.5, kDetailPt = 8.5;

// Only an unset value becomes "-"; a stored empty text is printed as it is.
std::string or_dash(const std::optional<std::string>& text) { return text ? *text : "-"; }
std::string date_or_dash(const std::optional<std::string>& date) { return date ? german_date(*date) : "-"; }

// Every line of the record wraps at the right margin; a continuation line
// breaks the page as its first line would.
void line(ReportPage& page, std::string_view text, double size, bool bold = false, float threshold = kBodyBreakMm) {
  write_wrapped(page, text, size, bold, threshold);
}

// A code not listed here is printed as stored, so a new kind of measure still appears in the
// record.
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
  // Tested with the same threshold that `line` then uses for the heading's continuation lines.
  page.break_below(kHeadingBreakMm);
  line(page, text, kHeadingPt, true, kHeadingBreakMm);
}

// The one threshold serves the first line, tested here, and the continuation lines, tested while
// wrapping.
void line_after_check(ReportPage& page, float threshold, std::string_view text, double size) {
  page.break_below(threshold);
  line(page, text, size, false, threshold);
}

// Writes from the position the page has now, without a break test before its lines, so the caller
// must start it with enough room.
void head(ReportPage& page, std::string_view betrieb_name, const recordbook::SchlagKartei& k) {
  line(page, "Schlagkartei — " + k.name, kTitlePt, true);
  line(page, "Betrieb: " + std::string(betrieb_name), kInfoPt);
  line(page, "Wirtschaftsjahr: " + std::to_string(k.jahr) + " · Fläche: " + format_de(k.groesse_ha, 2) + " ha",
       kInfoPt);
  page.move_down(kSectionGapMm);
}

void kultur(ReportPage& page, const recordbook::SchlagKartei& k) {
  heading(page, "Kultur");
  // Written with `line`, so no page break is tested between the heading and its first line.
  line(page, "Kultur: " + or_dash(k.kultur) + " · Sorte: " + or_dash(k.sorte) + " · Vorfrucht: " + or_dash(k.vorfrucht),
       kBodyPt);
  // One known date is enough for the line; the other then shows "-".
  if (k.aussaat_datum || k.ernte_datum) {
    line_after_check(page, kBodyBreakMm,
                     "Aussaat: " + date_or_dash(k.aussaat_datum) + " · Ernte: " + date_or_dash(k.ernte_datum), kBodyPt);
  }
  if (k.ertrag_dt_ha)
    line_after_check(page, kBodyBreakMm, "Ertrag: " + format_de(*k.ertrag_dt_ha, 1) + " dt/ha", kBodyPt);
  // The end date may be unset, and the line then ends in "bis -".
  if (k.zwischenfrucht) {
    line_after_check(page, kBodyBreakMm,
                     "Zwischenfrucht: " + *k.zwischenfrucht + " bis " + date_or_dash(k.zwischenfrucht_bis), kBodyPt);
  }
  page.move_down(kSectionGapMm);
}

// The balance as the card shows it: nitrogen always, phosphate when a need
// exists or some was applied.
void saldo(ReportPage& page, const recordbook::DuengeSaldo& s) {
  const auto row = [&](std::string_view label, const recordbook::DuengeSaldoNaehrstoff& n) {
    // An unset need shows "—", which keeps it apart from a determined need of zero, shown as "0,00
    // kg/ha".
    const std::string need = n.ermittelt_kg_ha ? format_de(*n.ermittelt_kg_ha, 2) + " kg/ha" : "—";
    // The exceeded flag decides before the number: when it is set, `offen_kg_ha` is not printed at
    // all.
    const std::string open = n.ueberschritten ? "überschritten" : format_de(n.offen_kg_ha, 2) + " kg/ha";
    line_after_check(page, kBodyBreakMm,
                     std::string(label) + ": Ermittelt " + need + " · Gedüngt " + format_de(n.geduengt_kg_ha, 2) +
                         " kg/ha · Offen " + open,
                     kBodyPt);
  };
  // Stands above the figures, so the reader meets the reservation before the balance it concerns.
  if (s.dbe_fehlt) {
    line_after_check(page, kWarningBreakMm, "Düngung ohne dokumentierte Bedarfsermittlung — Saldo nicht belastbar.",
                     kWarningPt);
  }
  row("Stickstoff (N)", s.stickstoff);
  // The need is tested for being set, not for its value: a determined phosphate need of 0 still
  // gets its row, while an unset need with nothing applied gets none.
  if (s.phosphor.ermittelt_kg_ha || s.phosphor.geduengt_kg_ha > 0) row("Phosphor (P₂O₅)", s.phosphor);
}

// The balance and the warnings follow whether or not a need is on record, since fertiliser may
// have been applied without one. The three warnings are tested independently and can appear
// together.
void duengebedarf(ReportPage& page, const recordbook::SchlagKartei& k) {
  heading(page, "Düngungsbedarf (DüV §4)");
  if (!k.duengebedarf) {
    line(page, "Kein Düngungsbedarf hinterlegt.", kBodyPt);
  } else {
    // The need as entered, the need after the soil's Nmin (the figure the
    // balance judges by) and phosphate counted as P₂O₅, as on the card.
    const auto& d = *k.duengebedarf;
    std::string text =
        "Kultur: " + d.kultur + " · N-Bedarf vor Nmin-Abzug: " + format_de(d.stickstoff_bedarf_kg_ha, 2) + " kg/ha";
    if (d.nmin_kg_ha) text += " · Nmin: " + format_de(*d.nmin_kg_ha, 2) + " kg/ha";
    // Taken from the balance rather than subtracted here, so this figure and the "Ermittelt" value
    // of the nitrogen row below are the same number.
    if (k.duenge_saldo.stickstoff.ermittelt_kg_ha) {
      text += " · nach Nmin-Abzug: " + format_de(*k.duenge_saldo.stickstoff.ermittelt_kg_ha, 2) + " kg/ha";
    }
    if (d.phosphor_bedarf_kg_ha) text += " · P₂O₅-Bedarf: " + format_de(*d.phosphor_bedarf_kg_ha, 2) + " kg/ha";
    text += " · ermittelt am " + german_date(d.ermittelt_am);
    line_after_check(page, kBodyBreakMm, text, kBodyPt);
  }
  saldo(page, k.duenge_saldo);
  if (k.duengebedarf_warnung) {
    const auto& w = *k.duengebedarf_warnung;
    // Any type other than `fehlt` gets the text about a need determined after the first
    // application, the only one that prints `erste_duengung`.
    const std::string text = w.typ == recordbook::DuengebedarfWarnung::Typ::fehlt
                                 ? "⚠ DüV-Warnung: Düngung ohne Bedarfsermittlung (" +
                                       count_noun(w.anzahl_duengungen, "Eintrag", "Einträge") + ")"
                                 : "⚠ DüV-Warnung: Bedarfsermittlung nach erster Düngung (" +
                                       count_noun(w.anzahl_duengungen, "Eintrag", "Einträge") +
                                       ", erste Düngung: " + german_date(w.erste_duengung.value_or("")) + ")";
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

// Unlike the parcels, this section keeps its heading when empty and says that no samples are on
// record.
void bodenproben(ReportPage& page, const recordbook::SchlagKartei& k) {
  heading(page, "Bodenproben (DüV §4 Abs. 4)");
  if (k.bodenproben.empty()) line(page, "Keine Bodenproben hinterlegt.", kBodyPt);
  for (const auto& p : k.bodenproben) {
    // Only "NMIN" is told apart; a sample of any other kind is labelled "Phosphat".
    std::string text = german_date(p.probe_datum) + " · " + (p.art == "NMIN" ? "Nmin" : "Phosphat") + " · " +
                       format_de(p.wert, 2) + " " + p.wert_einheit + " · " + p.methode + " (" +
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
  // The prefix is set only when a district or "Flur" stands before it: "Flur 3" and "12/4" give
  // the parts "Flur 3" and "Flurst. 12/4", while a parcel number alone stays "12/4".
  if (f.flurstueck) parts.push_back(f.gemarkung || f.flur ? "Flurst. " + *f.flurstueck : *f.flurstueck);
  if (parts.empty()) return std::nullopt;
  return join_with(parts, kPartSeparator);
}

void flurstuecke(ReportPage& page, const recordbook::SchlagKartei& k) {
  // Returns before the heading and the closing gap, so a field without parcels leaves no trace of
  // this section.
  if (k.flurstuecke.empty()) return;
  heading(page, "Flurstücke");
  for (const auto& f : k.flurstuecke) {
    // A parcel with none of its three parts set gives no text and is passed over.
    if (auto text = flurstueck_text(f)) line_after_check(page, kParcelBreakMm, *text, kParcelPt);
  }
  page.move_down(kSectionGapMm);
}

// Collects the values that are set, in print order, and gives none when there are none, so the
// caller writes no empty line. Everything that is not plant protection takes the fertiliser
// branch; `massnahmen` calls this for "PFLANZENSCHUTZ" and "DUENGUNG" only.
std::optional<std::string> detail_text(const recordbook::KarteiMassnahme& m) {
  std::vector<std::string> parts;
  if (m.art == "PFLANZENSCHUTZ") {
    if (m.wirkstoff) parts.push_back("Wirkstoff: " + *m.wirkstoff);
    if (m.bbch_stadium) parts.push_back("BBCH: " + *m.bbch_stadium);
    if (m.indikation) parts.push_back("Indikation: " + *m.indikation);
    if (m.menge_pro_ha) {
      // The fallback unit depends on the branch: an amount of 1.5 without a unit reads "1,50 l/ha"
      // here and "1,50 kg/ha" for fertiliser.
      parts.push_back("Aufwand: " + format_de(*m.menge_pro_ha, 2) + " " + m.menge_einheit.value_or("l/ha"));
    }
    if (m.wartezeit_tage) parts.push_back("Wartezeit: " + std::to_string(*m.wartezeit_tage) + " Tage");
    if (m.anwender) parts.push_back("Anwender: " + *m.anwender);
  } else {
    if (m.duenger_art) parts.push_back("Düngerart: " + duenger_art_label(*m.duenger_art));
    if (m.menge_pro_ha) {
      parts.push_back("Menge: " + format_de(*m.menge_pro_ha, 2) + " " + m.menge_einheit.value_or("kg/ha"));
    }
    if (m.stickstoff_gesamt_kg_ha) parts.push_back("N: " + format_de(*m.stickstoff_gesamt_kg_ha, 2) + " kg/ha");
    if (m.verfuegbarer_stickstoff_kg_ha) {
      parts.push_back("N verfügbar: " + format_de(*m.verfuegbarer_stickstoff_kg_ha, 2) + " kg/ha");
    }
    if (m.phosphor_kg_ha) parts.push_back("P₂O₅: " + format_de(*m.phosphor_kg_ha, 2) + " kg/ha");
  }
  if (parts.empty()) return std::nullopt;
  return join_with(parts, kPartSeparator);
}

// Prints the measures in the order of the record, without sorting. It leaves no gap at its end;
// `summen` moves down itself before its heading.
void massnahmen(ReportPage& page, const recordbook::SchlagKartei& k) {
  heading(page, "Maßnahmen");
  for (const auto& m : k.massnahmen) {
    line_after_check(page, kBodyBreakMm,
                     german_date(m.datum) + " · " + massnahme_art_label(m.art) + " — " + m.bezeichnung, kBodyPt);
    // A harvest shows its yield only, while sowing, tillage and other measures get no detail line.
    // The note below is tested for every kind.
    if (m.art == "ERNTE") {
      if (m.ertrag_dt_ha) {
        line_after_check(page, kDetailBreakMm, "Ertrag: " + format_de(*m.ertrag_dt_ha, 1) + " dt/ha", kDetailPt);
      }
    } else if (m.art == "PFLANZENSCHUTZ" || m.art == "DUENGUNG") {
      // The test comes first, even when no detail follows.
      page.break_below(kDetailBreakMm);
      // Plain `line`, because the break test has just been made.
      if (auto text = detail_text(m)) line(page, *text, kDetailPt, false, kDetailBreakMm);
    }
    // Trimming serves the test only: a note of nothing but white space is left out, and any other
    // is passed on as stored.
    if (m.notizen && !trim_unicode(*m.notizen).empty()) {
      line_after_check(page, kDetailBreakMm, "Notiz: " + *m.notizen, kDetailPt);
    }
  }
}

void summen(ReportPage& page, const recordbook::SchlagKartei& k) {
  page.move_down(kSectionGapMm);
  heading(page, "Düngung Summen");
  const auto& s = k.duengung_summen;
  // Prints the sums as the record carries them, per hectare and for the whole field; available
  // nitrogen has a figure per hectare only.
  line(page,
       "N: " + format_de(s.stickstoff_kg_ha, 2) + " kg/ha (gesamt " + format_de(s.stickstoff_kg_gesamt, 2) +
           " kg) · P₂O₅: " + format_de(s.phosphor_kg_ha, 2) + " kg/ha (gesamt " + format_de(s.phosphor_kg_gesamt, 2) +
           " kg) · N verfügbar: " + format_de(s.verfuegbarer_stickstoff_kg_ha, 2) + " kg/ha",
       kBodyPt);
}

}  // namespace

// Neither opens a page nor sets the position; the caller does both before the call.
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
  // A font failure ends the export before any page is opened, as `ReportPage` needs the fonts.
  if (!fonts) return fail(std::move(fonts.error()));
  ReportPage page(doc, *fonts, std::string(kLayerName));
  render_schlagkartei(page, betrieb_name, kartei);
  return doc.serialize();
}

Result<std::string> write_schlagkartei_sammel_pdf(std::string_view betrieb_name, int jahr,
                                                  std::span<const recordbook::SchlagKartei> karteien) {
  // Refused before a document exists, so an empty list does not end in a blank PDF.
  if (karteien.empty()) return fail(std::string(kKeineSchlaegeFuerExport));
  PdfDocument doc("Schlagkartei Sammelexport " + std::to_string(jahr));
  auto fonts = add_report_fonts(doc);
  if (!fonts) return fail(std::move(fonts.error()));
  ReportPage page(doc, *fonts, std::string(kLayerName));
  if (karteien.size() > 1) {
    line(page, "Schlagkartei — Sammelexport", kTitlePt, true);
    line(page, "Betrieb: " + std::string(betrieb_name), kInfoPt);
    // The year is the argument, while each record's head prints its own `jahr`; the caller has to
    // pass records of that one year.
    line(page, "Wirtschaftsjahr: " + std::to_string(jahr) + " · Schläge: " + std::to_string(karteien.size()), kInfoPt);
    // Leaves the cover, so the first record finds a fresh page and the loop below adds none for
    // it. Three fields thus take the cover and at least three pages.
    page.new_page();
  }
  for (std::size_t i = 0; i < karteien.size(); ++i) {
    if (i > 0) page.new_page();
    // Sets the starting height for the first record too, which gets no `new_page` in this loop. A
    // single record starts on the document's first page.
    page.set_y(kPageTopMm);
    render_schlagkartei(page, betrieb_name, karteien[i]);
  }
  return doc.serialize();
}

}  // namespace tessavon::importexport
