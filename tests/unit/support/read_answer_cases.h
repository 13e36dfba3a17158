// The read commands and arguments whose answers read_answers_test.cpp
// holds to the texts in tests/fixtures/read_answers/answers.txt, and the
// form of one case there.
#pragma once

#include <string>
#include <vector>

#include "core/json.h"
#include "shell/dispatcher.h"

namespace tessavon::testing {

struct ReadCase {
  std::string command;
  SortedJson args;
};

inline std::vector<ReadCase> read_cases() {
  const SortedJson y = {{"jahr", 2024}};
  const SortedJson preview = {
      {"input",
       {{"stickstoffBedarfKgHa", 170.0},
        {"phosphorBedarfKgHa", 55.5},
        {"bestehendeMassnahmen",
         {{{"art", "DUENGUNG"}, {"datum", "2024-03-10"}, {"duengerArt", "ORGANISCH"}, {"stickstoffGesamtKgHa", 60.0},
           {"phosphorKgHa", 12.5}, {"verfuegbarerStickstoffKgHa", 42.0}}}},
        {"entwurf", {{"art", "DUENGUNG"}, {"datum", "2024-04-01"}, {"duengerArt", "ORGANISCH"},
                     {"stickstoffGesamtKgHa", 60}}},
        {"nminFehltWarnung", false},
        {"dbeVorhanden", true},
        {"nitratBelastet", true}}}};
  return {
      {"list_betriebe", SortedJson::object()},
      {"get_betrieb", SortedJson::object()},
      {"get_betrieb_by_id", {{"betriebId", "betrieb-lesen"}}},
      {"list_flaechen", SortedJson::object()},
      {"list_deleted_flaechen", SortedJson::object()},
      {"get_flaeche", {{"flaecheId", "f-2"}}},
      {"list_nutzungsverhaeltnisse", {{"flaecheId", "f-2"}}},
      {"get_active_nutzungsverhaeltnis", {{"flaecheId", "f-3"}}},
      {"list_vertragspartner", SortedJson::object()},
      {"list_vertragsdokumente", {{"vertragspartnerId", "vp-a"}}},
      {"list_tauschvereinbarungen", SortedJson::object()},
      {"get_schlag", {{"schlagId", "s-acker"}}},
      {"get_schlag", {{"schlagId", "s-form"}}},
      {"get_karte", y},
      {"list_schlaege", y},
      {"list_schlaege", {{"jahr", 2023}}},
      {"get_naehrstoffbilanz", y},
      {"get_duenge_saldo_betrieb", y},
      {"get_farm_operations_cockpit", y},
      {"get_anbauplan", y},
      {"get_erntejahr_status", y},
      {"list_geschlossene_erntejahre", SortedJson::object()},
      {"get_schlag_kartei", {{"schlagId", "s-acker"}, {"jahr", 2024}}},
      {"get_schlag_kartei", {{"schlagId", "s-form"}, {"jahr", 2024}}},
      {"list_plausibilitaets_probleme", SortedJson::object()},
      {"preview_duengung_booking_cmd", preview},
  };
}

// "== command {args}" and the answer (or "ERROR: text") on the next line.
inline std::string case_text(const ReadCase& c, const commands::Answer& answer) {
  return "== " + c.command + " " + write_json(c.args) + "\n" + (answer ? *answer : "ERROR: " + answer.error()) + "\n";
}

}  // namespace tessavon::testing
