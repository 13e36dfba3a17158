// The read commands and arguments whose answers read_answers_test.cpp
// holds to the texts in tests/fixtures/read_answers/answers.txt, and the
// form of one case there; and the reads of the record book that must still
// answer after a merge took in what another installation sent (no gtest
// here, so that the fuzz targets use them too).
#pragma once

#include <string>
#include <string_view>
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
         {{{"art", "DUENGUNG"},
           {"datum", "2024-03-10"},
           {"duengerArt", "ORGANISCH"},
           {"stickstoffGesamtKgHa", 60.0},
           {"phosphorKgHa", 12.5},
           {"verfuegbarerStickstoffKgHa", 42.0}}}},
        {"entwurf",
         {{"art", "DUENGUNG"}, {"datum", "2024-04-01"}, {"duengerArt", "ORGANISCH"}, {"stickstoffGesamtKgHa", 60}}},
        {"nminFehltWarnung", false},
        {"dbeVorhanden", true},
        {"nitratBelastet", true}}}};
  return {
      {"list_betriebe", SortedJson::object()},
      {"get_betrieb", SortedJson::object()},
      {"get_betrieb_by_id", {{"betriebId", "betrieb-lesen"}}},
      {"list_flaechen", SortedJson::object()},
      {"list_deleted_flaechen", SortedJson::object()},
      {"get_flaechen_kennzahlen", SortedJson::object()},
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

// Every read of the record book and of what is built on it (the phone's
// home, the sync file, the exports), for one field and year of the active
// farm. The exports build their text before the save dialog, so with the
// dialog cancelled they answer "Export abgebrochen." when that text could
// be built.
inline std::vector<ReadCase> record_book_reads(std::string_view schlag_id, int jahr) {
  const SortedJson y = {{"jahr", jahr}};
  const SortedJson field = {{"schlagId", schlag_id}, {"jahr", jahr}};
  return {
      {"get_schlag_kartei", field},
      {"list_schlaege", y},
      {"get_karte", y},
      {"get_naehrstoffbilanz", y},
      {"get_duenge_saldo_betrieb", y},
      {"get_farm_operations_cockpit", y},
      {"get_anbauplan", y},
      {"list_plausibilitaets_probleme", SortedJson::object()},
      {"get_mobile_home", y},
      {"export_sync_oplog", SortedJson::object()},
      {"export_psm_csv", y},
      {"export_psm_json", y},
      {"export_schlag_pdf", field},
  };
}

// "== command {args}" and the answer (or "ERROR: text") on the next line.
inline std::string case_text(const ReadCase& c, const tessavon::Answer& answer) {
  return "== " + c.command + " " + write_json(c.args) + "\n" + (answer ? *answer : "ERROR: " + answer.error()) + "\n";
}

}  // namespace tessavon::testing
