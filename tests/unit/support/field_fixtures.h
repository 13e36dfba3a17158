// Hand-made farm data for the field and record-book tests: a farm of its own
// (made the active one, so the demo farm stays out of the figures) and small
// helpers that insert parcels, fields, year rows, measures, need assessments
// and soil samples directly.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "core/json.h"
#include "database/open.h"
#include "database/sqlite.h"
#include "support/test_support.h"

namespace tessavon::testing {

inline void exec_sql(db::Connection& conn, std::string_view sql, db::Params params = {}) {
  auto r = conn.execute(sql, params);
  if (!r) throw std::runtime_error(std::string(sql) + ": " + r.error());
}

struct Parzelle {
  std::string id;
  double ha = 1.0;
  std::string nutzungsart = "ACKERLAND";
  std::string bewirtschaftungsart = "EIGEN";
  std::optional<std::string> schlag_id;
  bool im_papierkorb = false;
  std::optional<std::string> oeko_seit = std::nullopt;
};

struct Duengung {
  std::string id;
  std::string datum;
  std::optional<std::string> duenger_art = std::string("MINERALISCH");
  std::optional<double> n_gesamt = std::nullopt;
  std::optional<double> n_verfuegbar = std::nullopt;
  std::optional<double> p = std::nullopt;
  std::string art = "DUENGUNG";
  std::string bezeichnung = "Dünger";
  bool geloescht = false;
  std::optional<double> menge_pro_ha = std::nullopt;
  std::optional<std::string> menge_einheit = std::nullopt;
};

// A farm of its own inside a fresh back end (in this process or the command
// server), active from the start.
class TestFarm {
 public:
  explicit TestFarm(CommandBackend& backend, std::string id = "betrieb-test", std::string name = "Testhof")
      : backend_(backend), id_(std::move(id)) {
    backend_.with_db([&](db::Connection& c) {
      exec_sql(c, "INSERT INTO betrieb (id, name) VALUES (?1, ?2)", {id_, name});
      auto r = db::set_active_betrieb_id(c, id_);
      if (!r) throw std::runtime_error(r.error());
      return 0;
    });
  }

  const std::string& id() const { return id_; }

  void sql(std::string_view text, db::Params params = {}) {
    backend_.with_db([&](db::Connection& c) {
      exec_sql(c, text, params);
      return 0;
    });
  }

  void schlag(const std::string& id, const std::string& name, std::optional<std::string> geometrie = std::nullopt,
              std::optional<double> lat = std::nullopt, std::optional<double> lon = std::nullopt) {
    sql("INSERT INTO schlag (id, betrieb_id, name, geometrie, latitude, longitude) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        {id, id_, name, geometrie, lat, lon});
  }

  void flaeche(const Parzelle& p) {
    sql("INSERT INTO flaeche (id, betrieb_id, name, groesse_ha, nutzungsart, bewirtschaftungsart, schlag_id, "
        "oeko_kontrollverfahren_seit, deleted_at) VALUES (?1, ?2, ?1, ?3, ?4, ?5, ?6, ?7, "
        "CASE WHEN ?8 THEN datetime('now') END)",
        {p.id, id_, p.ha, p.nutzungsart, p.bewirtschaftungsart, p.schlag_id, p.oeko_seit, p.im_papierkorb});
  }

  // The year row of a field; its id is "{schlag}-{jahr}".
  std::string jahr(const std::string& schlag_id, int jahr, std::optional<std::string> kultur = std::nullopt,
                   std::optional<std::string> zwischenfrucht = std::nullopt, bool nitratbelastet = false,
                   std::optional<std::string> vorfrucht = std::nullopt) {
    const std::string id = schlag_id + "-" + std::to_string(jahr);
    sql("INSERT INTO schlag_jahr (id, schlag_id, jahr, kultur, zwischenfrucht, nitratbelastet, vorfrucht) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {id, schlag_id, jahr, kultur, zwischenfrucht, nitratbelastet, vorfrucht});
    return id;
  }

  void massnahme(const std::string& schlag_jahr_id, const Duengung& m) {
    sql("INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung, duenger_art, stickstoff_gesamt_kg_ha, "
        "verfuegbarer_stickstoff_kg_ha, phosphor_kg_ha, menge_pro_ha, menge_einheit, deleted_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, CASE WHEN ?12 THEN datetime('now') END)",
        {m.id, schlag_jahr_id, m.art, m.datum, m.bezeichnung, m.duenger_art, m.n_gesamt, m.n_verfuegbar, m.p,
         m.menge_pro_ha, m.menge_einheit, m.geloescht});
  }

  void bedarf(const std::string& schlag_jahr_id, double n, std::optional<double> p, const std::string& am,
              bool geloescht = false, std::optional<double> nmin = std::nullopt) {
    sql("INSERT INTO duengebedarf (id, schlag_jahr_id, kultur, stickstoff_bedarf_kg_ha, phosphor_bedarf_kg_ha, "
        "ermittelt_am, deleted_at, nmin_kg_ha) VALUES ('dbe-' || ?1, ?1, 'Weizen', ?2, ?3, ?4, "
        "CASE WHEN ?5 THEN datetime('now') END, ?6)",
        {schlag_jahr_id, n, p, am, geloescht, nmin});
  }

  void probe(const std::string& id, const std::string& schlag_id, const std::string& art, const std::string& datum,
             double wert, bool geloescht = false) {
    sql("INSERT INTO bodenprobe (id, schlag_id, probe_datum, art, methode, wert, wert_einheit, deleted_at) "
        "VALUES (?1, ?2, ?3, ?4, 'GEMESSEN', ?5, 'kg/ha', CASE WHEN ?6 THEN datetime('now') END)",
        {id, schlag_id, datum, art, wert, geloescht});
  }

 private:
  CommandBackend& backend_;
  std::string id_;
};

// The farm of case `n` where every case has a farm of its own in one back
// end: "betrieb-n" ("Hof n") with the field "s-n" ("Acker n") on one own
// arable parcel "f-n" of `ha` hectares.
inline TestFarm case_farm(CommandBackend& backend, const std::string& n, double ha) {
  TestFarm farm(backend, "betrieb-" + n, "Hof " + n);
  farm.schlag("s-" + n, "Acker " + n);
  farm.flaeche({"f-" + n, ha, "ACKERLAND", "EIGEN", "s-" + n});
  return farm;
}

// A square outline of roughly `ha` hectares near 52°N 13°E, counter-clockwise
// (tests that need the exact area compute it from the text).
inline std::string square_near_berlin(double ha, double x0 = 13.0, double y0 = 52.0) {
  const double side_m = std::sqrt(ha * 10000.0);
  const double dy = side_m / 111250.0;
  const double dx = side_m / (111250.0 * std::cos(y0 * 3.141592653589793 / 180.0));
  const auto pt = [](double x, double y) { return "[" + format_real(x) + "," + format_real(y) + "]"; };
  return R"({"type":"Polygon","coordinates":[[)" + pt(x0, y0) + "," + pt(x0 + dx, y0) + "," + pt(x0 + dx, y0 + dy) +
         "," + pt(x0, y0 + dy) + "," + pt(x0, y0) + "]]}";
}

}  // namespace tessavon::testing
