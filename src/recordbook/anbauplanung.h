// The crop plan of a farm: every field with its crops over the planning year
// and the two years before it, the main crop of each year, the rotation
// verdicts per field and for the farm, whether the farm counts as organic,
// and the crop shares of the planning year on the arable land.
//
// Contract: `build_anbauplan` runs on a connection the caller holds under
// the connection lock, only reads, and returns the first database error. It
// runs a fixed number of statements whatever the number of fields. The
// verdicts themselves are the pure checks of recordbook/fruchtwechsel.h.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"
#include "database/sqlite.h"
#include "recordbook/fruchtwechsel.h"

namespace tessavon::recordbook {

inline constexpr std::string_view kOhneKultur = "Ohne Kultur";

struct AnbauplanJahr {
  int jahr = 0;
  std::optional<std::string> kultur;
  std::optional<std::string> hauptkultur;
  std::optional<std::string> zwischenfrucht;
  bool geplant = false;
};

struct AnbauplanSchlag {
  std::string schlag_id;
  std::string schlag_name;
  double groesse_ha = 0.0;
  double acker_ha = 0.0;  // live parcels with land use ACKERLAND
  bool ist_ackerland = false;
  std::array<AnbauplanJahr, 3> jahre;  // oldest first; the last is the planning year
  FruchtwechselSchlag fruchtwechsel;
};

struct AnbauAnteil {
  std::string hauptkultur;
  double flaeche_ha = 0.0;
  double anteil = 0.0;  // a fraction of the arable area, not a percentage
};

struct Anbauplan {
  int jahr = 0;
  std::array<int, 3> jahre{};
  bool bio_betrieb = false;
  FruchtwechselBetrieb betrieb_fruchtwechsel;
  std::vector<AnbauplanSchlag> schlaege;
  std::vector<AnbauAnteil> anbauverhaeltnis;
};

void write_record(JsonStream& w, const AnbauAnteil& anteil);
void write_record(JsonStream& w, const Anbauplan& plan);

// One share per main crop of the arable fields in the planning year (crops
// equal under ASCII case folding are one share, named as first met; a field
// without a crop counts as "Ohne Kultur"), largest area first.
std::vector<AnbauAnteil> compute_anbauverhaeltnis(std::span<const AnbauplanSchlag> schlaege);

Result<Anbauplan> build_anbauplan(db::Connection& conn, const std::string& betrieb_id, int jahr);

}  // namespace tessavon::recordbook
