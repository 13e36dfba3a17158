#include "contracts/tausch_bilanz.h"

#include <cmath>

namespace tessavon::contracts {

TauschBilanz rate_tausch_bilanz(std::int64_t anzahl_abgegeben, std::int64_t anzahl_erhalten, double summe_abgegeben_ha,
                                double summe_erhalten_ha) {
  const double d = std::fabs(summe_erhalten_ha - summe_abgegeben_ha);
  if (anzahl_abgegeben == 0 || anzahl_erhalten == 0) return {std::string(kBilanzSeiteLeer), d};
  // fmax takes the other value when one is not a number.
  const double m = std::fmax(summe_abgegeben_ha, summe_erhalten_ha);
  // Unequal only when the difference is large both in hectares and relative
  // to the larger side.
  if (d > 0.25 && m > 0 && d / m > 0.1) return {std::string(kBilanzUnausgeglichen), d};
  return {std::string(kBilanzOk), d};
}

}  // namespace tessavon::contracts
