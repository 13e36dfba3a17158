// Crop-rotation judgement under GLÖZ 7: the main crop of a field's year, the
// verdict per field over three harvest years, and the verdict of the farm
// over the planning year and the year before.
//
// Contract: pure functions, no database, no clock, no failure. Main crops
// are compared by their key: trimmed of Unicode white space and lower-cased
// by Unicode rules.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"

namespace tessavon::recordbook {

// In order of severity.
enum class GloezStatus { ok, warnung, verstoss };

std::string_view to_text(GloezStatus status);

struct FruchtwechselSchlag {
  GloezStatus status = GloezStatus::warnung;
  std::uint64_t anzahl_hauptkulturen = 0;
  std::uint64_t dokumentierte_jahre = 0;
  bool hat_zwischenfrucht = false;
  std::string begruendung;
};

void write_record(JsonStream& w, const FruchtwechselSchlag& schlag);

struct FruchtwechselBetrieb {
  GloezStatus status = GloezStatus::ok;
  double acker_flaeche_ha = 0.0;
  double wechsel_flaeche_ha = 0.0;
  double wechsel_anteil = 0.0;
  double schwellenwert_anteil = 0.0;
  std::optional<std::string> befreiung;
  std::string begruendung;
};

void write_record(JsonStream& w, const FruchtwechselBetrieb& betrieb);

// One field as the farm check sees it.
struct BetriebPruefEintrag {
  std::optional<std::string> vorjahr_hauptkultur;
  std::optional<std::string> hauptkultur;
  double acker_ha = 0.0;
  bool ist_ackerland = false;
  bool hat_zwischenfrucht = false;
};

inline constexpr double kSchwellenwertAnteil = 1.0 / 3.0;

// The trimmed crop text; every crop whose lower-case form contains "mais"
// counts as the one main crop "Mais" in every year: main crops go by genus,
// and grain, silage and every other maize are one (Zea).
std::string derive_hauptkultur(std::string_view kultur);

// The keys of the present, non-empty main crops, in the given order,
// duplicates kept.
std::vector<std::string> normalize_hauptkulturen(std::span<const std::optional<std::string>> hauptkulturen);

// The field verdict over the main crops of three years, oldest first.
FruchtwechselSchlag check_fruchtwechsel_schlag(std::span<const std::optional<std::string>> hauptkulturen,
                                               bool hat_zwischenfrucht);

// The farm verdict; sums and share are filled in also for exempt farms.
FruchtwechselBetrieb check_fruchtwechsel_betrieb(std::span<const BetriebPruefEintrag> eintraege, bool bio_betrieb);

}  // namespace tessavon::recordbook
