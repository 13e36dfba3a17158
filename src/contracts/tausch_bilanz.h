// The balance rating of a land-swap agreement's two sides: the parcels the
// farm gives away and those it receives.
//
// Contract: a pure function, no database, no failure. The difference is the
// absolute difference of the two area sums, never rounded; rounding belongs
// to whatever shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessavon::contracts {

inline constexpr std::string_view kBilanzOk = "OK";
inline constexpr std::string_view kBilanzSeiteLeer = "SEITE_LEER";
inline constexpr std::string_view kBilanzUnausgeglichen = "UNAUSGEGLICHEN";

struct TauschBilanz {
  std::string bilanz;  // one of the three texts above
  double differenz_ha = 0;
};

// "SEITE_LEER" when a side holds no parcel; "UNAUSGEGLICHEN" when the areas
// differ by more than 0.25 ha and by more than 10 % of the larger side (both
// strictly); otherwise "OK".
TauschBilanz rate_tausch_bilanz(std::int64_t anzahl_abgegeben, std::int64_t anzahl_erhalten, double summe_abgegeben_ha,
                                double summe_erhalten_ha);

}  // namespace tessavon::contracts
