// Row images of the record-book tables as another installation sends
// them, on the demo data every fresh database holds. Without gtest, so that
// the fuzz targets build them too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json.h"

namespace tessavon::testing {

// Ids of the demo data every fresh test back end holds (the same on every
// installation, so rows of one apply on the other).
inline constexpr std::string_view kDemoSchlag = "schlag-nordweizen";
inline constexpr std::string_view kDemoSchlagJahr = "schlag-jahr-nordweizen";
inline constexpr std::string_view kOtherSchlag = "flaeche-schlag-699";

// A measure row as the record book writes it (every column the table needs),
// created on `created_by`, dated in the demo farm's harvest year (this year).
// The arguments of `save_massnahme` for a tillage measure on the demo
// field in the current year.
inline SortedJson measure_input(std::string_view bezeichnung) {
  const int jahr = current_utc_year();
  return {{"input",
           {{"schlagId", kDemoSchlag},
            {"jahr", jahr},
            {"art", "BODENBEARBEITUNG"},
            {"datum", std::to_string(jahr) + "-03-01"},
            {"bezeichnung", bezeichnung}}}};
}

inline SortedJson measure_payload(std::string_view id, std::string_view schlag_jahr_id = kDemoSchlagJahr,
                                  std::string_view bezeichnung = "Grubbern",
                                  std::string_view created_by = "device-peer") {
  SortedJson p = SortedJson::object();
  p["created_device_id"] = created_by;
  p["id"] = id;
  p["schlag_jahr_id"] = schlag_jahr_id;
  p["art"] = "BODENBEARBEITUNG";
  p["datum"] = std::to_string(current_utc_year()) + "-03-01";
  p["bezeichnung"] = bezeichnung;
  p["created_at"] = "2026-03-01 08:00:00";
  p["updated_at"] = "2026-03-01 08:00:00";
  p["deleted_at"] = nullptr;
  return p;
}

inline SortedJson year_payload(std::string_view id, std::string_view schlag_id, std::int64_t jahr,
                               std::string_view kultur = "Winterweizen") {
  SortedJson p = SortedJson::object();
  p["id"] = id;
  p["schlag_id"] = schlag_id;
  p["jahr"] = jahr;
  p["kultur"] = kultur;
  return p;
}

inline SortedJson need_payload(std::string_view id, std::string_view schlag_jahr_id, double stickstoff = 150.0) {
  SortedJson p = SortedJson::object();
  p["id"] = id;
  p["schlag_jahr_id"] = schlag_jahr_id;
  p["kultur"] = "Winterweizen";
  p["stickstoff_bedarf_kg_ha"] = stickstoff;
  p["ermittelt_am"] = "2026-02-01";
  p["deleted_at"] = nullptr;
  return p;
}

inline SortedJson sample_payload(std::string_view id, std::string_view schlag_id) {
  SortedJson p = SortedJson::object();
  p["id"] = id;
  p["schlag_id"] = schlag_id;
  p["probe_datum"] = "2026-02-10";
  p["art"] = "NMIN";
  p["methode"] = "PROBE";
  p["wert"] = 42.0;
  p["wert_einheit"] = "kg N/ha";
  p["deleted_at"] = nullptr;
  return p;
}

// A plant-protection measure with every field its kind needs, the waiting
// time included.
inline SortedJson psm_payload(std::string_view id, std::string_view created_by = "device-peer") {
  SortedJson p = measure_payload(id, kDemoSchlagJahr, "Grubbern", created_by);
  p["art"] = "PFLANZENSCHUTZ";
  p["wirkstoff"] = "Fluroxypyr";
  p["zulassungsnummer"] = "006234-00";
  p["anwender"] = "Hof";
  p["indikation"] = "Unkraut";
  p["menge_pro_ha"] = 0.75;
  p["menge_einheit"] = "l/ha";
  p["bbch_stadium"] = "12";
  p["wartezeit_tage"] = 35;
  return p;
}

}  // namespace tessavon::testing
