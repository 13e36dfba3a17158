/*
 * Runs the same balance calculation twice over one list of measures, first as passed in and then
 * with the draft appended, and compares the two results to choose the warnings. The arithmetic and
 * the test for a required assessment sit in helpers; decided here are which warning applies and
 * how it is worded. The JSON writers nest both balances and the warnings in one object.
 */
#include "recordbook/duengung_preview.h"

#include <cstdio>

namespace tessavon::recordbook {
namespace {

// Rounds for display, so a limit of 170.0 reads "170" in the message. snprintf cuts a longer text
// at the buffer's size.
std::string whole_kg(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", value);
  return buf;
}

}  // namespace

void write_record(JsonStream& w, const BookingWarning& warning) {
  w.begin_object().field("code", warning.code).field("message", warning.message).end_object();
}

void write_record(JsonStream& w, const DuengungBookingPreview& p) {
  w.begin_object().key("saldoVorher");
  write_record(w, p.saldo_vorher);
  w.key("saldoNachher");
  write_record(w, p.saldo_nachher);
  w.key("warnings");
  write_record_array(w, p.warnings);
  w.end_object();
}

DuengungBookingPreview preview_duengung_booking(std::optional<double> stickstoff_bedarf_kg_ha,
                                                std::optional<double> phosphor_bedarf_kg_ha,
                                                std::vector<MassnahmeForPreview> bestehende_massnahmen,
                                                const MassnahmeForPreview& entwurf, bool nmin_fehlt_warnung,
                                                bool dbe_vorhanden, bool nitrat_belastet,
                                                std::optional<double> groesse_ha) {
  const bool n_bedarf = stickstoff_bedarf_kg_ha.has_value();
  const double n = stickstoff_bedarf_kg_ha.value_or(0.0);
  DuengungBookingPreview p;
  // Has to run before the draft is appended, because both balances read the same vector. A missing
  // nitrogen need goes in as false plus 0.0, which keeps it apart from a stated need of zero.
  p.saldo_vorher =
      compute_duenge_saldo(n_bedarf, n, phosphor_bedarf_kg_ha, bestehende_massnahmen, nitrat_belastet, groesse_ha);
  // The list is a by-value parameter, so the append leaves the caller's measures alone. With a
  // draft of another kind both balances come from equal inputs.
  if (entwurf.art == kMassnahmeArtDuengung) bestehende_massnahmen.push_back(entwurf);
  p.saldo_nachher =
      compute_duenge_saldo(n_bedarf, n, phosphor_bedarf_kg_ha, bestehende_massnahmen, nitrat_belastet, groesse_ha);

  const auto& vorher = p.saldo_vorher;
  const auto& nachher = p.saldo_nachher;
  if (!dbe_vorhanden && dbe_erforderlich(bestehende_massnahmen, groesse_ha))
    p.warnings.push_back({"dbe_fehlt", "Keine Düngebedarfsermittlung für dieses Jahr (DüV §4)."});
  if (nmin_fehlt_warnung) p.warnings.push_back({"nmin_fehlt", "Nmin ist auf Ackerland nicht dokumentiert."});
  // Nitrogen warns even if the need was exceeded before the draft; the earlier balance then picks
  // the "bereits" wording.
  if (nachher.stickstoff.ueberschritten) {
    p.warnings.push_back({"n_ueberschritten", vorher.stickstoff.ueberschritten
                                                  ? "Der Stickstoffbedarf ist bereits überschritten."
                                                  : "Der Stickstoffbedarf würde durch diese Düngung überschritten."});
  }
  // Phosphorus warns on the change alone: exceeded before and after gives no entry.
  if (nachher.phosphor.ueberschritten && !vorher.phosphor.ueberschritten) {
    p.warnings.push_back({"p_ueberschritten", "Der Phosphorbedarf würde durch diese Düngung überschritten."});
  }
  if (nachher.organischer_stickstoff.ausgeschoepft) {
    const std::string grenze = whole_kg(nachher.organischer_stickstoff.grenze_kg_ha);
    p.warnings.push_back(
        {"org_n_grenze", vorher.organischer_stickstoff.ausgeschoepft
                             ? "Organischer Stickstoff überschreitet bereits " + grenze + " kg N/ha."
                             : "Organischer Stickstoff würde die Grenze von " + grenze + " kg N/ha überschreiten."});
  }
  return p;
}

}  // namespace tessavon::recordbook
