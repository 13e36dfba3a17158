// The plant-protection record of a harvest year: one `PsmApplication` per
// live plant-protection measure, the completeness check that refuses the
// whole export when any application lacks a field the authorities require,
// and the two file forms, CSV and JSON.
//
// The rows come from the query in importexport/export_queries.h; everything here is pure.
// Only the approval number, the BBCH stage and the unit of the amount are
// trimmed; every other text is exported as stored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_stream.h"
#include "core/result.h"

namespace tessavon::importexport {

inline constexpr std::string_view kPsmStandortQuelle = "schlag_centroid";
inline constexpr std::string_view kPsmExportVersion = "1.1";
inline constexpr std::string_view kPsmExportFormat = "velko-tools-psm-export";

// The field's reference point: its stored position, else the centroid of its
// outline.
struct PsmStandort {
  double latitude = 0.0;
  double longitude = 0.0;
};

struct PsmAufwandmenge {
  double wert = 0.0;
  std::string einheit;  // trimmed, never empty
};

struct PsmApplication {
  std::string id;
  std::string datum;
  std::string schlag_id;
  std::string schlag;
  double schlag_groesse_ha = 0.0;  // live parcels of the field
  // The area the measure was recorded for; the field's current area for a
  // measure recorded without one. The area treated is the one recorded,
  // whatever the field's parcels became since.
  double behandelte_flaeche_ha = 0.0;
  std::optional<std::string> kultur;
  std::optional<std::string> eppo_code;
  std::optional<std::string> sorte;
  std::optional<PsmStandort> standort;
  std::string handelsname;
  std::optional<std::string> zulassungsnummer;  // trimmed, never empty
  std::optional<std::string> bvl_register_url;  // exactly when zulassungsnummer is set
  std::optional<std::string> wirkstoff;
  std::optional<PsmAufwandmenge> aufwandmenge;
  std::optional<std::string> bbch_stadium;  // trimmed, never empty
  std::optional<std::string> indikation;
  std::optional<std::int32_t> wartezeit_tage;
  std::optional<std::string> anwender;
  std::optional<std::string> notizen;
};

void write_record(JsonStream& w, const PsmStandort& standort);
void write_record(JsonStream& w, const PsmAufwandmenge& menge);
void write_record(JsonStream& w, const PsmApplication& application);

// The stored position when both coordinates are stored, kept only within ±90
// / ±180 (bounds included); without one, the centroid of the field's outline
// (the stored GeoJSON text), as the map places the field. None when neither
// gives a point.
std::optional<PsmStandort> build_psm_standort(std::optional<double> latitude, std::optional<double> longitude,
                                              const std::optional<std::string>& geometrie);

// An amount with a unit that is not blank after trimming.
std::optional<PsmAufwandmenge> build_psm_aufwandmenge(std::optional<double> menge_pro_ha,
                                                      const std::optional<std::string>& einheit);

// "https://{host}/psm/jsp/SearchAction.do?zulassungsnummer={number}" with
// the trimmed number percent-encoded; none for a blank number.
std::optional<std::string> build_psm_register_url(std::string_view zulassungsnummer, std::string_view host);

struct PsmIncompleteRow {
  std::string id;
  std::string schlag;
  std::string datum;
  std::string handelsname;
  std::vector<std::string> fehlend;  // names of the missing fields, in check order
};

// None for a complete application.
std::optional<PsmIncompleteRow> find_missing_psm_fields(const PsmApplication& application);

// Success, or "PSM-Export unvollständig: {n} Datensatz|Datensätze (by n) mit
// fehlenden Pflichtfeldern. {first five described}[ … und {m} weitere]".
Status check_psm_completeness(std::span<const PsmApplication> applications);

// A CSV field: enclosed in double quotes (inner ones doubled) when it holds
// a comma, a double quote, CR or LF; otherwise unchanged.
std::string escape_csv_field(std::string_view text);

// The shortest decimal that reads back as the same double, never in
// exponent form, without trailing zeros or a point for whole numbers.
std::string csv_number_text(double value);

// `text` as a CSV field appended to `out`.
void append_csv_field(std::string& out, std::string_view text);

// The header line and one line per application, joined with LF, with no
// line end after the last. The treated area closes each line.
std::string write_psm_csv(std::span<const PsmApplication> applications);

struct PsmExport {
  std::string generated_at;  // RFC 3339, UTC
  std::string betrieb_name;
  int jahr = 0;
  std::vector<PsmApplication> applications;
};

void write_record(JsonStream& w, const PsmExport& export_record);

// The envelope with the time `generated_at`.
PsmExport build_psm_export_meta(std::string_view betrieb_name, int jahr, std::vector<PsmApplication> applications,
                                std::string generated_at);

// Pretty JSON with a two-space indent.
std::string write_psm_json(const PsmExport& export_record);

}  // namespace tessavon::importexport
