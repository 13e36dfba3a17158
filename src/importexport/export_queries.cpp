#include "importexport/export_queries.h"

#include <chrono>

#include "core/app_config.h"
#include "core/clock.h"
#include "core/text.h"
#include "database/row_columns.h"

namespace tessavon::importexport {

namespace {

// One row per measure. The farm's fields come first, each with the area of
// its live parcels summed once (in the parcels' index order, as a join over
// them would add them up); the year's measures are then reached through
// their field year, so only this farm's year is read. The outline (column
// 20) places a field without a stored position; it is read only for such a
// field, so the rows of the others do not carry it. Column 21 is the area the
// measure was recorded for. Measures of one date and creation time keep the
// order of their ids.
constexpr std::string_view kPsmApplicationsSql =
    "WITH felder AS MATERIALIZED ("
    "SELECT s.id, s.name, s.latitude, s.longitude, "
    "CASE WHEN s.latitude IS NULL OR s.longitude IS NULL THEN s.geometrie END AS umriss, "
    "(SELECT COALESCE(SUM(f.groesse_ha), 0) FROM flaeche f WHERE f.schlag_id = s.id AND f.deleted_at IS NULL) AS ha "
    "FROM schlag s WHERE s.betrieb_id = ?1) "
    "SELECT m.id, m.datum, m.bezeichnung, m.zulassungsnummer, m.bbch_stadium, m.menge_pro_ha, m.menge_einheit, "
    "m.wirkstoff, m.indikation, m.wartezeit_tage, m.anwender, m.notizen, s.id, s.name, s.latitude, s.longitude, "
    "sj.kultur, sj.eppo_code, sj.sorte, s.ha, s.umriss, m.flaeche_ha_bei_erfassung "
    "FROM felder s "
    "CROSS JOIN schlag_jahr sj ON sj.schlag_id = s.id AND sj.jahr = ?2 "
    "CROSS JOIN massnahme m ON m.schlag_jahr_id = sj.id "
    "WHERE m.art = 'PFLANZENSCHUTZ' AND m.deleted_at IS NULL "
    "ORDER BY m.datum ASC, m.created_at ASC, m.id ASC";

// The query and the completeness check both texts start with.
Result<std::vector<importexport::PsmApplication>> checked_applications(db::Connection& conn,
                                                                       const std::string& betrieb_id, int jahr) {
  auto rows = load_psm_applications(conn, betrieb_id, jahr);
  if (!rows) return fail(std::move(rows.error()));
  if (auto complete = importexport::check_psm_completeness(*rows); !complete) {
    return fail(std::move(complete.error()));
  }
  return std::move(*rows);
}

}  // namespace

Result<importexport::PsmApplication> map_psm_application_row(const db::Row& row, PsmStandortCache* standorte) {
  db::RowColumns c(row);
  importexport::PsmApplication a;
  const auto zulassungsnummer = trim_to_option(c.get<std::optional<std::string>>(3));
  a.id = c.get<std::string>(0);
  a.datum = c.get<std::string>(1);
  a.schlag_id = c.get<std::string>(12);
  a.schlag = c.get<std::string>(13);
  a.schlag_groesse_ha = c.get<double>(19);
  a.behandelte_flaeche_ha = c.get<std::optional<double>>(21).value_or(a.schlag_groesse_ha);
  a.kultur = c.get<std::optional<std::string>>(16);
  a.eppo_code = c.get<std::optional<std::string>>(17);
  a.sorte = c.get<std::optional<std::string>>(18);
  const auto latitude = c.get<std::optional<double>>(14);
  const auto longitude = c.get<std::optional<double>>(15);
  if (latitude && longitude) {
    a.standort = importexport::build_psm_standort(latitude, longitude, std::nullopt);
  } else if (!standorte) {
    a.standort = importexport::build_psm_standort(latitude, longitude, c.get<std::optional<std::string>>(20));
  } else if (const auto known = standorte->find(a.schlag_id); known != standorte->end()) {
    a.standort = known->second;
  } else {
    a.standort = importexport::build_psm_standort(latitude, longitude, c.get<std::optional<std::string>>(20));
    standorte->emplace(a.schlag_id, a.standort);
  }
  a.handelsname = c.get<std::string>(2);
  if (zulassungsnummer) {
    a.bvl_register_url = importexport::build_psm_register_url(*zulassungsnummer, kPsmRegisterHost);
    a.zulassungsnummer = zulassungsnummer;
  }
  a.wirkstoff = c.get<std::optional<std::string>>(7);
  const auto menge = c.get<std::optional<double>>(5);
  const auto einheit = c.get<std::optional<std::string>>(6);
  a.aufwandmenge = importexport::build_psm_aufwandmenge(menge, einheit);
  a.bbch_stadium = trim_to_option(c.get<std::optional<std::string>>(4));
  a.indikation = c.get<std::optional<std::string>>(8);
  a.wartezeit_tage = c.get<std::optional<std::int32_t>>(9);
  a.anwender = c.get<std::optional<std::string>>(10);
  a.notizen = c.get<std::optional<std::string>>(11);
  if (auto s = c.status(); !s) return fail(std::move(s.error()));
  return a;
}

Result<std::vector<importexport::PsmApplication>> load_psm_applications(db::Connection& conn,
                                                                        const std::string& betrieb_id, int jahr) {
  std::vector<importexport::PsmApplication> out;
  PsmStandortCache standorte;
  auto r = conn.query_each(kPsmApplicationsSql, {betrieb_id, jahr}, [&](const db::Row& row) -> Result<void> {
    auto a = map_psm_application_row(row, &standorte);
    if (!a) return fail(std::move(a.error()));
    out.push_back(std::move(*a));
    return {};
  });
  if (!r) return fail(std::move(r.error()));
  return out;
}

Result<std::string> build_psm_csv_export(db::Connection& conn, const std::string& betrieb_id, int jahr) {
  auto rows = checked_applications(conn, betrieb_id, jahr);
  if (!rows) return fail(std::move(rows.error()));
  return importexport::write_psm_csv(*rows);
}

Result<std::string> build_psm_json_export(db::Connection& conn, const std::string& betrieb_id,
                                          const std::string& betrieb_name, int jahr) {
  auto rows = checked_applications(conn, betrieb_id, jahr);
  if (!rows) return fail(std::move(rows.error()));
  const auto meta = importexport::build_psm_export_meta(
      betrieb_name, jahr, std::move(*rows),
      rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now())));
  return importexport::write_psm_json(meta);
}

}  // namespace tessavon::importexport
