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

// One field as the farm check sees it. `selbstfolge_ausgenommen`: the field
// grows rye, tobacco or seed maize after itself over the three years, so its
// land is left out of the share (it still counts as the farm's arable land
// for the small-farm exemption).
struct BetriebPruefEintrag {
  std::optional<std::string> vorjahr_hauptkultur;
  std::optional<std::string> hauptkultur;
  double acker_ha = 0.0;
  bool ist_ackerland = false;
  bool hat_zwischenfrucht = false;
  bool selbstfolge_ausgenommen = false;
};

inline constexpr double kSchwellenwertAnteil = 1.0 / 3.0;
inline constexpr int kErstesJahrMaisMischkultur = 2026;
inline constexpr std::string_view kSelbstfolgeAusgenommen =
    "Selbstfolge von Roggen, Tabak oder Saatmais ist von der Fruchtwechselregel ausgenommen.";

// Whether a crop is maize: its text contains "mais", or names it as "CCM",
// "LKS", "Corn-Cob-Mix", "Zea mays", "Maize", "Corn" or "Popcorn" (whole
// words), or the
// year's EPPO code is a maize code (beginning with ZEAM); letter case is
// ignored throughout.
bool ist_mais(std::string_view kultur, std::optional<std::string_view> eppo_code = std::nullopt);

// The main crop of one year: the trimmed crop text, or "Mais" for maize.
// Main crops go by genus, so grain, silage and every other maize are one
// (Zea) in every year; a mixture with maize (a maize text naming a
// "Gemenge", "Mischung", "Gemisch" or "Mischkultur", or joining another crop
// than an undersown one with "+", "/", "&", " und " or " mit ") joins them
// only from harvest year 2026 on and is a main crop of its own before.
std::string derive_hauptkultur(std::string_view kultur, int jahr,
                               std::optional<std::string_view> eppo_code = std::nullopt);

// Whether two crop texts of a year are one main crop, as the rotation
// check compares them (by the key of `derive_hauptkultur`).
bool gleiche_hauptkultur(std::string_view a, std::string_view b, int jahr);

// Whether the three years' crop texts (oldest first) grow one and the same
// of rye (a word ending in "roggen", not "Wickroggen"), tobacco (Tabak) or
// seed maize (containing "saatmais" or "vermehrungsmais") in each year, and
// not as a mixture: such land is left out of the rotation rule.
bool ist_ausgenommene_selbstfolge(std::span<const std::optional<std::string>> kulturen);

// The keys of the present, non-empty main crops, in the given order,
// duplicates kept.
std::vector<std::string> normalize_hauptkulturen(std::span<const std::optional<std::string>> hauptkulturen);

// The field verdict over the main crops of three years, oldest first. A
// field in exempt self-succession (`ist_ausgenommene_selbstfolge`) passes
// and says why; its counts are still filled in.
FruchtwechselSchlag check_fruchtwechsel_schlag(std::span<const std::optional<std::string>> hauptkulturen,
                                               bool hat_zwischenfrucht, bool selbstfolge_ausgenommen = false);

// The farm verdict; sums and share are filled in also for exempt farms. The
// arable area and the change area leave out fields in exempt
// self-succession.
FruchtwechselBetrieb check_fruchtwechsel_betrieb(std::span<const BetriebPruefEintrag> eintraege, bool bio_betrieb);

}  // namespace tessavon::recordbook
