// Plausibility findings after a field changed its size: a measure whose
// amount per hectare was recorded for another area than the field has now,
// with the amount that spreads the same total over the present area.
//
// Contract: pure functions, no database, no clock, no failure.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"

namespace tessavon::recordbook {

// The relative change of area (of the recorded area) above which a measure
// is a finding; exactly this much is none.
inline constexpr double kToleranz = 0.1;

// A measure as the check reads it.
struct PlausibilitaetsKandidat {
  std::string id;
  std::string datum;
  std::string bezeichnung;
  std::optional<double> flaeche_ha_bei_erfassung;
  std::optional<double> menge_pro_ha;
  std::optional<std::string> menge_einheit;
};

struct PlausibilitaetsProblem {
  std::string massnahme_id;
  std::string schlag_id;
  std::string schlag_name;
  std::string datum;
  std::string bezeichnung;
  double flaeche_ha_bei_erfassung = 0.0;
  double aktuelle_flaeche_ha = 0.0;
  double menge_pro_ha = 0.0;
  std::string menge_einheit;  // "" when the measure has none
  double empfohlene_menge_pro_ha = 0.0;
};

void write_record(JsonStream& w, const PlausibilitaetsProblem& problem);

// Whether a measure with the recorded area e and the amount g is a finding
// on a field of the present area f: e > 0, g given and |f − e| ÷ e > 0.1.
bool ist_plausibilitaets_problem(std::optional<double> flaeche_ha_bei_erfassung, std::optional<double> menge_pro_ha,
                                 double aktuelle_flaeche_ha);

// A finding when `ist_plausibilitaets_problem`; it recommends e × g ÷ f.
std::optional<PlausibilitaetsProblem> build_plausibilitaets_problem(const std::string& schlag_id,
                                                                    const std::string& schlag_name,
                                                                    double aktuelle_flaeche_ha,
                                                                    const PlausibilitaetsKandidat& kandidat);

// The findings of one field's measures in their order; none at all when the
// field's present area is not above 0.
std::vector<PlausibilitaetsProblem> collect_schlag_plausibilitaets_probleme(
    const std::string& schlag_id, const std::string& schlag_name, double aktuelle_flaeche_ha,
    std::span<const PlausibilitaetsKandidat> kandidaten);

}  // namespace tessavon::recordbook
