// The fertilising booking preview: the nutrient balance of a field's year
// without and with a planned fertilising measure, and coded hints under the
// fertiliser ordinance. The body of `preview_duengung_booking_cmd`.
//
// Contract: pure; computed by the same balance rule the record card uses,
// from what the caller sends. No database, no lock, no failure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"
#include "recordbook/schlagkartei.h"

namespace tessavon::recordbook {

struct BookingWarning {
  std::string code;  // dbe_fehlt, nmin_fehlt, n_ueberschritten, p_ueberschritten, org_n_grenze
  std::string message;
};

struct DuengungBookingPreview {
  DuengeSaldo saldo_vorher;
  DuengeSaldo saldo_nachher;
  std::vector<BookingWarning> warnings;  // in the order of the codes above, each at most once
};

void write_record(JsonStream& w, const BookingWarning& warning);
void write_record(JsonStream& w, const DuengungBookingPreview& preview);

// `stickstoff_bedarf_kg_ha` is the need the applied nitrogen is measured
// against, the net need of the card. `dbe_vorhanden` decides the hint
// `dbe_fehlt`, given only when the year's fertilising with the planned one
// calls for an assessment on a field of `groesse_ha` (`dbe_erforderlich`);
// the balances count a need assessment as present when a
// nitrogen need is given. The planned measure counts only when its kind is
// exactly DUENGUNG. The organic limit gives a hint only on a field in a
// nitrate-polluted area (`nitrat_belastet`), and only above it.
DuengungBookingPreview preview_duengung_booking(std::optional<double> stickstoff_bedarf_kg_ha,
                                                std::optional<double> phosphor_bedarf_kg_ha,
                                                std::vector<MassnahmeForPreview> bestehende_massnahmen,
                                                const MassnahmeForPreview& entwurf, bool nmin_fehlt_warnung,
                                                bool dbe_vorhanden, bool nitrat_belastet,
                                                std::optional<double> groesse_ha = std::nullopt);

}  // namespace tessavon::recordbook
