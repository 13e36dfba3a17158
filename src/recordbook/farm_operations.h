// The farm cockpit: one call that sums up the active farm's harvest year for
// the dashboard: farm name, fields and their area, the area-weighted
// fertiliser balance, four compliance counts, the crop shares and the ten
// latest measures.
//
// Contract: runs on a connection the caller holds under the connection lock,
// only reads, keeps nothing between calls, and returns the first error as
// its text. It is built from the field list, the crop plan and one bounded
// query on the measures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"
#include "database/sqlite.h"
#include "recordbook/anbauplanung.h"

namespace tessavon::recordbook {

inline constexpr std::int64_t kCockpitMassnahmenLimit = 10;

struct DuengeBilanzPosten {
  double ermittelt_kg = 0.0;
  double ermittelt_kg_ha = 0.0;
  double geduengt_kg = 0.0;
  double geduengt_kg_ha = 0.0;
  double offen_kg = 0.0;
  double offen_kg_ha = 0.0;
};

struct CockpitCompliance {
  std::uint64_t schlaege_ohne_dbe = 0;
  std::uint64_t schlaege_ohne_nmin = 0;
  std::uint64_t schlaege_p_probe_faellig = 0;
  std::uint64_t schlaege_bedarf_ueberschritten = 0;
};

struct CockpitMassnahme {
  std::string id;
  std::string schlag_id;
  std::string schlag_name;
  std::string art;
  std::string datum;
  std::string bezeichnung;
  std::optional<double> menge_pro_ha;
  std::optional<std::string> menge_einheit;
};

struct FarmOperationsCockpit {
  std::string betrieb_name;
  int jahr = 0;
  std::uint64_t schlag_count = 0;
  double gesamt_ha = 0.0;
  DuengeBilanzPosten stickstoff;
  DuengeBilanzPosten phosphor;
  CockpitCompliance compliance;
  std::vector<AnbauAnteil> anbau_uebersicht;
  std::vector<CockpitMassnahme> letzte_massnahmen;
};

void write_record(JsonStream& w, const FarmOperationsCockpit& cockpit);

Result<FarmOperationsCockpit> db_get_farm_operations_cockpit(db::Connection& conn, const std::string& betrieb_id,
                                                             int jahr);

}  // namespace tessavon::recordbook
