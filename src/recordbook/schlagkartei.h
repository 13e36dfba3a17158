// The field record card's derived values: the nutrient balance
// (`DuengeSaldo`) with its traffic light, and the soil-sample and land-use
// rules. The field list reads them for all fields at once with
// `load_schlag_kartei_summaries` (recordbook/schlagkartei_summaries.h).
//
// Contract: the rules (`compute_duenge_saldo`, `find_latest_nmin_probe`,
// `is_p_probe_faellig`, `has_ackerland_nutzung`) are pure and never fail; no
// database here. `heute_lokal` reads the local clock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/decode.h"
#include "core/json.h"
#include "recordbook/records.h"

namespace tessavon::recordbook {

// A measure as the balance rules see it; also an input record of the
// booking preview (6 fields, `art` and `datum` required).
struct MassnahmeForPreview {
  std::string art;
  std::string datum;
  std::optional<std::string> duenger_art;
  std::optional<double> stickstoff_gesamt_kg_ha;
  std::optional<double> phosphor_kg_ha;
  std::optional<double> verfuegbarer_stickstoff_kg_ha;

  static const tessavon::RecordSchema<MassnahmeForPreview>& schema();
};

// A soil sample as the card's warnings see it.
struct BodenprobeKurz {
  std::string art;
  std::string probe_datum;
  double wert = 0.0;
  std::string methode;
};

inline constexpr std::string_view kMassnahmeArtDuengung = "DUENGUNG";

// ORGANISCH and ORGANISCH_MINERALISCH, compared byte for byte.
bool is_organischer_duenger(const std::optional<std::string>& duenger_art);

// The nitrogen a fertilising measure brings: the available nitrogen when
// present and above 0, else the total nitrogen, else 0.
double ausgebrachter_stickstoff_kg_ha(const std::optional<double>& verfuegbarer_stickstoff_kg_ha,
                                      const std::optional<double>& stickstoff_gesamt_kg_ha);

// The nitrogen an organic or organic-mineral measure counts towards the
// organic-nitrogen limit: the ordinance caps total nitrogen, so the total
// when present and above 0, else the available nitrogen, else 0. (The need
// balance keeps counting the available nitrogen above.)
double organischer_stickstoff_kg_ha(const std::optional<double>& stickstoff_gesamt_kg_ha,
                                    const std::optional<double>& verfuegbarer_stickstoff_kg_ha);

// The nitrogen need that applied nitrogen is measured against: the assessed
// need less the Nmin the assessment took into account, never below 0; without
// an Nmin value, or on grassland (`gruenland`), the need as entered: Nmin is
// only measured and taken off on arable land.
double netto_stickstoff_bedarf_kg_ha(double stickstoff_bedarf_kg_ha, std::optional<double> nmin_kg_ha,
                                     bool gruenland = false);

// Whether the year's fertilising on a field is enough to call for a need
// assessment: more than 50 kg total nitrogen, or more than 30 kg phosphate
// (P2O5), per hectare and year. Phosphate counts only on a field of 1 ha or
// more; a field of unknown size (none given) is taken as one of that size.
// A measure's total nitrogen is its total when above 0, else its available
// nitrogen (what was recorded of it at least).
bool dbe_erforderlich(std::span<const MassnahmeForPreview> massnahmen, std::optional<double> groesse_ha);

// The balance of one field and year. `stickstoff_bedarf_kg_ha` is the net
// need and is read only when `dbe_vorhanden`. A missing assessment counts
// (`dbe_fehlt`, red) only where `dbe_erforderlich` holds for the field's
// size `groesse_ha`. With no need and no measures it
// is the empty balance (light "gelb"). The organic limit of 170 kg N/ha binds
// a field only in a nitrate-polluted area: there 90 % of it up to the limit
// itself warns and only more than the limit is exceeded. Elsewhere the limit
// is the farm's average, so the field's own figure is shown but never
// warns and never turns the light.
DuengeSaldo compute_duenge_saldo(bool dbe_vorhanden, double stickstoff_bedarf_kg_ha,
                                 std::optional<double> phosphor_bedarf_kg_ha,
                                 std::span<const MassnahmeForPreview> massnahmen, bool nitratbelastet,
                                 std::optional<double> groesse_ha = std::nullopt);

// The latest "NMIN" sample dated no later than the year's 31 December (text
// order; of equal dates the later one in the list), or null.
const BodenprobeKurz* find_latest_nmin_probe(std::span<const BodenprobeKurz> proben, int jahr);

// A field of at least 1 ha without a "PHOSPHAT" sample in the six years up
// to `heute` (both ends included; 29 February counts back to 28 February).
bool is_p_probe_faellig(double groesse_ha, std::span<const BodenprobeKurz> proben, const Date& heute);

// True for no land use at all, or when ACKERLAND or ACKER_GRUENLAND is among
// them.
bool has_ackerland_nutzung(std::span<const std::string> nutzungsarten);

// True when the field has parcels and every one of them is grassland
// (GRUENLAND); a field with any arable parcel, or ACKER_GRUENLAND, is not.
bool is_nur_gruenland(std::span<const std::string> nutzungsarten);

// At least one fertilising measure with a total nitrogen above 0: together
// with arable land it makes an Nmin sample necessary.
bool hat_stickstoff_duengung(std::span<const MassnahmeForPreview> massnahmen);

// The Nmin warning of a field and year: arable land with a need assessment
// or nitrogen fertilising, and no Nmin sample that counts for the year.
bool nmin_fehlt(bool arable, bool dbe_vorhanden, std::span<const MassnahmeForPreview> massnahmen,
                const BodenprobeKurz* nmin_probe);

// Today's date on the local clock.
Date heute_lokal();

}  // namespace tessavon::recordbook
