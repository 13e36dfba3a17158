/*
 * Decides whether a measure's recorded area is too far from its field's present area, and builds
 * the finding with an amount per hectare that keeps the total. The threshold sits in one predicate
 * that the builder calls itself, so a finding cannot be built for a measure the predicate rejects.
 */
#include "recordbook/plausibilitaet_regeln.h"

#include <cmath>

namespace tessavon::recordbook {

void write_record(JsonStream& w, const PlausibilitaetsProblem& p) {
  w.begin_object()
      .field("massnahmeId", p.massnahme_id)
      .field("schlagId", p.schlag_id)
      .field("schlagName", p.schlag_name)
      .field("datum", p.datum)
      .field("bezeichnung", p.bezeichnung)
      .field("flaecheHaBeiErfassung", p.flaeche_ha_bei_erfassung)
      .field("aktuelleFlaecheHa", p.aktuelle_flaeche_ha)
      .field("mengeProHa", p.menge_pro_ha)
      .field("mengeEinheit", p.menge_einheit)
      .field("empfohleneMengeProHa", p.empfohlene_menge_pro_ha)
      .end_object();
}

bool ist_plausibilitaets_problem(std::optional<double> flaeche_ha_bei_erfassung, std::optional<double> menge_pro_ha,
                                 double aktuelle_flaeche_ha) {
  if (!flaeche_ha_bei_erfassung || !menge_pro_ha) return false;
  const double e = *flaeche_ha_bei_erfassung;
  // Growth and shrinkage count alike. For 10 ha recorded, 11.5 ha now gives 0.15 and is a finding,
  // while 9.5 ha gives 0.05 and is none. Testing e first keeps the division away from 0.
  return e > 0.0 && std::abs(aktuelle_flaeche_ha - e) / e > kToleranz;
}

std::optional<PlausibilitaetsProblem> build_plausibilitaets_problem(const std::string& schlag_id,
                                                                    const std::string& schlag_name,
                                                                    double aktuelle_flaeche_ha,
                                                                    const PlausibilitaetsKandidat& k) {
  if (!ist_plausibilitaets_problem(k.flaeche_ha_bei_erfassung, k.menge_pro_ha, aktuelle_flaeche_ha)) {
    return std::nullopt;
  }
  // Both optionals hold a value here, since the predicate is false when either is missing.
  const double e = *k.flaeche_ha_bei_erfassung;
  const double g = *k.menge_pro_ha;
  const double f = aktuelle_flaeche_ha;
  PlausibilitaetsProblem p;
  p.massnahme_id = k.id;
  p.schlag_id = schlag_id;
  p.schlag_name = schlag_name;
  p.datum = k.datum;
  p.bezeichnung = k.bezeichnung;
  p.flaeche_ha_bei_erfassung = e;
  p.aktuelle_flaeche_ha = f;
  p.menge_pro_ha = g;
  p.menge_einheit = k.menge_einheit.value_or("");
  // The present area must be above 0, which the collecting function ensures before it calls.
  p.empfohlene_menge_pro_ha = e * g / f;
  return p;
}

std::vector<PlausibilitaetsProblem> collect_schlag_plausibilitaets_probleme(
    const std::string& schlag_id, const std::string& schlag_name, double aktuelle_flaeche_ha,
    std::span<const PlausibilitaetsKandidat> kandidaten) {
  std::vector<PlausibilitaetsProblem> out;
  // Written as a negation so that NaN is turned away as well as 0 and negative areas.
  if (!(aktuelle_flaeche_ha > 0.0)) return out;
  for (const auto& k : kandidaten) {
    if (auto p = build_plausibilitaets_problem(schlag_id, schlag_name, aktuelle_flaeche_ha, k)) {
      out.push_back(std::move(*p));
    }
  }
  return out;
}

}  // namespace tessavon::recordbook
