// The field list of a harvest year with each field's record-book summary
// (`SchlagListItem`), and the two farm-wide balances of the year: the
// nitrogen summary built on that list (`DuengeSaldoBetrieb`) and the
// organic-nitrogen and phosphorus balance against the farmed area
// (`Naehrstoffbilanz`). The register's field columns and the record book's
// year data meet here, so the reads live with the record book.
//
// Contract: every read runs on a connection the caller holds under the
// connection lock, takes the active farm's id, only reads, runs a fixed
// number of statements whatever the number of fields, and returns the first
// database error. The balance builders are pure.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"
#include "database/sqlite.h"
#include "recordbook/records.h"

namespace tessavon::recordbook {

enum class BilanzStatus { ok, warnung, ueberschritten };

std::string_view to_text(BilanzStatus status);

struct NaehrstoffbilanzSchlag {
  std::string schlag_id;
  std::string schlag_name;
  double groesse_ha = 0.0;
  double organischer_n_kg_ha = 0.0;
  double organischer_n_kg = 0.0;
  double phosphor_kg_ha = 0.0;
  double phosphor_kg = 0.0;
};

struct Naehrstoffbilanz {
  int jahr = 0;
  double betrieb_flaeche_ha = 0.0;
  // The divisor of the per-hectare figures: the farmed area that is
  // agricultural land.
  double landwirtschaftliche_flaeche_ha = 0.0;
  double organischer_n_kg_gesamt = 0.0;
  double organischer_n_kg_pro_ha = 0.0;
  double phosphor_kg_gesamt = 0.0;
  double phosphor_kg_pro_ha = 0.0;
  BilanzStatus status = BilanzStatus::ok;
  double grenzwert_kg_ha = 170.0;
  std::vector<NaehrstoffbilanzSchlag> schlaege;
};

void write_record(JsonStream& w, const Naehrstoffbilanz& bilanz);

// One fertilising measure as the farm balance reads it.
struct BilanzDuengung {
  std::string art;
  std::optional<std::string> duenger_art;
  std::optional<double> stickstoff_gesamt_kg_ha;
  std::optional<double> verfuegbarer_stickstoff_kg_ha;
  std::optional<double> phosphor_kg_ha;
};

// The inputs of one field of the farm balance.
struct BilanzSchlagQuelle {
  std::string schlag_id;
  std::string schlag_name;
  std::vector<double> flaechen_ha;  // each live parcel's area
  std::vector<BilanzDuengung> duengungen;
};

// The per-field rows of the farm balance, in the given order. Pure.
std::vector<NaehrstoffbilanzSchlag> build_naehrstoffbilanz_schlaege(std::span<const BilanzSchlagQuelle> quellen);

// The farm balance against the organic nitrogen limit of 170 kg/ha of the
// farm's agricultural land (warning from 153). Pure; an agricultural area of
// 0 gives per-hectare 0.
Naehrstoffbilanz build_naehrstoffbilanz(std::span<const BilanzSchlagQuelle> quellen, double betrieb_flaeche_ha,
                                        double landwirtschaftliche_flaeche_ha, int jahr);

// The farm's fields with their figures of a year, by name (case-insensitive).
Result<std::vector<SchlagListItem>> db_list_schlaege(db::Connection& conn, const std::string& betrieb_id, int jahr);

Result<DuengeSaldoBetrieb> db_get_duenge_saldo_betrieb(db::Connection& conn, const std::string& betrieb_id, int jahr);

Result<Naehrstoffbilanz> db_get_naehrstoffbilanz(db::Connection& conn, const std::string& betrieb_id, int jahr);

}  // namespace tessavon::recordbook
