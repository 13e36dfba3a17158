/*
 * Writes a small linked set of demo rows and later completes it, finding the rows by constant ids.
 * Values run from the constant tables through numbered SQL parameters, so the order of fields,
 * parameters and columns has to agree. Rows are written parents first: farm, parcels, fields,
 * field year, then the need and measures that carry the field year's id. Field-year dates are
 * built from the current UTC year, while contract dates are fixed text. The plain inserts rely on
 * their callers to check for existing rows; the completing steps carry their own conditions, and
 * an update that matches no row counts as success.
 */
#include "database/seed.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/text.h"

namespace tessavon::db {

namespace {

// These ids and coordinates are used both by the first insert and by the later completion, which
// finds the field and the measure through them. Changing an id would cut files already filled off
// from the completion.
constexpr std::string_view kDemoSchlagId = "schlag-nordweizen";
constexpr std::string_view kDemoSchlagJahrId = "schlag-jahr-nordweizen";
constexpr std::string_view kDemoPsmMassnahmeId = "massnahme-psm-herbizid";
constexpr double kDemoLatitude = 51.7837;
constexpr double kDemoLongitude = 12.0094;

// Reduces a statement to success or its error and drops whatever else execute returns, so callers
// do not learn whether an UPDATE or DELETE touched a row.
Result<void> exec(Connection& conn, std::string_view sql, Params params = {}) {
  auto r = conn.execute(sql, params);
  if (!r) return fail(std::move(r.error()));
  return {};
}

// "{year}-{month_day}", e.g. demo_date(2025, "03-12") -> "2025-03-12".
std::string demo_date(int year, std::string_view month_day) {
  // Nothing is padded or checked, so month_day must already be two digits, a hyphen and two
  // digits.
  return std::to_string(year) + "-" + std::string(month_day);
}

using Text = std::optional<std::string_view>;

// One row of `flaeche`, filled by position from the table below. An empty optional means the
// column has no value; the farm id and the gemarkung are the same for every row and are supplied
// by the insert.
struct DemoFlaeche {
  std::string_view id;
  std::string_view name;
  std::string_view flur;
  std::string_view flurstueck;
  double groesse_ha;
  std::string_view nutzungsart;
  std::string_view bewirtschaftungsart;
  // Bound as an integer, 1 or 0. Only flaeche-16 has 0, the parcel that
  // update_demo_umstellung_flaeche later puts into conversion.
  int bio_zertifiziert;
  Text vertragspartner;
  Text vertrag_beginn;
  // Stays empty for the swapped pair, whose agreement has a start but no end.
  Text vertrag_ende;
  std::optional<double> pachtzins_pro_jahr;
  Text notizen;
};

// clang-format off
constexpr std::array<DemoFlaeche, 8> kDemoFlaechen{{
    {"flaeche-675", "Flurstück 675", "1", "675", 2.42, "ACKERLAND", "EIGEN", 1, {}, {}, {}, {}, {}},
    {"flaeche-676", "Flurstück 676", "1", "676", 0.4865, "ACKERLAND", "EIGEN", 1, {}, {}, {}, {}, {}},
    {"flaeche-699", "Flurstück 699", "1", "699", 0.7596, "GRUENLAND", "EIGEN", 1, {}, {}, {}, {}, {}},
    {"flaeche-700", "Flurstück 700", "1", "700", 0.5, "GRUENLAND", "EIGEN", 1, {}, {}, {}, {}, {}},
    {"flaeche-701", "Flurstück 701", "1", "701", 0.75, "ACKERLAND", "EIGEN", 1, {}, {}, {}, {}, {}},
    {"flaeche-702", "Flurstück 702", "1", "702", 3.298, "ACKERLAND", "GEPACHTET", 1, kDemoErbengemeinschaft,
     "2020-04-01", "2030-03-31", 820.0, {}},
    // A swap, like a lease, runs from a date: the swapped pair starts with
    // the agreement, so their edits and the agreement's pass their checks.
    {"flaeche-16", "Flurstück 16", "6", "16", 2.4843, "ACKERLAND", "GETAUSCHT", 0, kDemoTauschNachbar, "2023-10-01",
     {}, {}, "Umstellung auf Bio läuft."},
    {"flaeche-tausch-aus", "Flurstück 720", "6", "720", 2.1, "GRUENLAND", "VERTAUSCHT", 1, kDemoTauschNachbar,
     "2023-10-01", {}, {}, {}},
}};
// clang-format on

// Parcels that get a field of their own, named after the parcel.
constexpr std::array<std::string_view, 5> kEinzelSchlagNummern{"699", "700", "701", "702", "16"};

// A measure dated relative to the field year. The quantity and its unit are not held here:
// insert_demo_schlag derives them from `art`.
struct DemoMassnahme {
  std::string_view id;
  std::string_view art;
  std::string_view month_day;
  // True for work done in the calendar year before the field year, as with autumn sowing: for
  // 2025, "10-15" becomes 2024-10-15.
  bool previous_year;
  std::string_view bezeichnung;
  Text duenger_art;
  std::optional<double> stickstoff_gesamt_kg_ha;
  std::optional<double> phosphor_kg_ha;
  std::optional<double> verfuegbarer_stickstoff_kg_ha;
};

// The plant-protection measure is left out of this table because the completion of older files
// must be able to insert it alone; insert_demo_psm_massnahme holds its values.
constexpr std::array<DemoMassnahme, 3> kDemoMassnahmen{{
    {"massnahme-grubbern", "BODENBEARBEITUNG", "03-12", false, "Grubbern", {}, {}, {}, {}},
    {"massnahme-guelle", "DUENGUNG", "03-20", false, "Rindergülle", "ORGANISCH", 28.5, 8.2, 18.0},
    {"massnahme-aussaat", "AUSSAAT", "10-15", true, "Winterweizen Tybalt", {}, {}, {}, {}},
}};

// A partner is either a firm or a person: each row below fills `firma`, or `vorname` and
// `nachname`, and leaves the other side empty.
struct DemoPartei {
  std::string_view id;
  Text firma;
  Text vorname;
  Text nachname;
  Text email;
  Text telefon;
};

constexpr std::array<DemoPartei, 3> kDemoParteien{{
    {"pacht-partei-mueller", kDemoErbengemeinschaft, {}, {}, "erbengemeinschaft.mueller@example.de", "03471 640210"},
    {"pacht-partei-schmidt", {}, "Karl", "Schmidt", {}, "0171 5550123"},
    {"pacht-partei-weber", kDemoGbr, {}, {}, "kontakt@weber-agrar.example.de", {}},
}};

// Names the partner to enter in the tenure relations of a parcel. The partner id must occur in
// kDemoParteien, which is written first.
struct DemoLink {
  std::string_view flaeche_id;
  std::string_view partei_id;
};

// Both sides of the swap point to the same partner. The third partner has no link and so stands in
// the list without a relation.
constexpr std::array<DemoLink, 3> kDemoLinks{{
    {"flaeche-702", "pacht-partei-mueller"},
    {"flaeche-16", "pacht-partei-schmidt"},
    {"flaeche-tausch-aus", "pacht-partei-schmidt"},
}};

}  // namespace

Result<void> seed_demo_data(Connection& conn) {
  // Any parcel at all, demo or not, ends the seeding here with success, so a second call changes
  // nothing.
  auto parcels = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM flaeche");
  if (!parcels) return fail(std::move(parcels.error()));
  if (*parcels > 0) return {};
  // The demo parcels belong to the demo farm; a file whose farms are all the
  // user's own keeps them as they are.
  auto foreign_farms_only = conn.query_value<bool>(
      "SELECT EXISTS (SELECT 1 FROM betrieb) AND NOT EXISTS (SELECT 1 FROM betrieb WHERE id = ?1)", {kDemoBetriebId});
  if (!foreign_farms_only) return fail(std::move(foreign_farms_only.error()));
  // True only when farms exist and none is the demo farm. An empty `betrieb` gives false and goes
  // on, as does a file holding the demo farm beside others.
  if (*foreign_farms_only) return {};

  // Opened after the checks, so a file that gets no demo is never written to. The error returns
  // below leave without reaching commit().
  auto tx = Savepoint::begin(conn, "seed_demo_data");
  if (!tx) return fail(std::move(tx.error()));
  // Demo fields of an earlier layout.
  for (std::string_view old_id : {"schlag-nord", "schlag-sued", "schlag-weide"}) {
    // Deleting an id that is not there succeeds, so this needs no check for the earlier layout.
    if (auto r = exec(conn, "DELETE FROM schlag WHERE id = ?1", {old_id}); !r) return r;
  }
  // The order is fixed: parcels carry the farm's id, and insert_demo_schlag reads parcel names
  // back and assigns the parcels to fields.
  if (auto r = ensure_demo_betrieb(conn); !r) return r;
  if (auto r = insert_demo_flaechen(conn); !r) return r;
  if (auto r = insert_demo_schlag(conn); !r) return r;
  return tx->commit();
}

Result<void> ensure_demo_betrieb(Connection& conn) {
  auto farms = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM betrieb");
  if (!farms) return fail(std::move(farms.error()));
  // Counts all farms, not just the demo one. If only other farms exist, the UPDATE below matches
  // nothing and still returns success; no demo farm is added beside them.
  if (*farms == 0) {
    return exec(conn, "INSERT INTO betrieb (id, name) VALUES (?1, ?2)", {kDemoBetriebId, kDemoBetriebName});
  }
  return exec(conn, "UPDATE betrieb SET name = ?2, updated_at = datetime('now') WHERE id = ?1",
              {kDemoBetriebId, kDemoBetriebName});
}

Result<void> insert_demo_flaechen(Connection& conn) {
  // The gemarkung is a literal in the fourth column, so from there on parameter numbers lag the
  // column positions by one: `flur` is the fifth column but ?4. A new column has to be added to
  // the list, the VALUES and the bound values alike.
  static constexpr std::string_view kInsert =
      "INSERT INTO flaeche (id, betrieb_id, name, gemarkung, flur, flurstueck, groesse_ha, nutzungsart, "
      "bewirtschaftungsart, bio_zertifiziert, vertragspartner, vertrag_beginn, vertrag_ende, pachtzins_pro_jahr, "
      "notizen) VALUES (?1, ?2, ?3, 'PELKOW', ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
  for (const auto& f : kDemoFlaechen) {
    auto r = exec(
        conn, kInsert,
        {f.id, kDemoBetriebId, f.name, f.flur, f.flurstueck, f.groesse_ha, f.nutzungsart, f.bewirtschaftungsart,
         f.bio_zertifiziert, f.vertragspartner, f.vertrag_beginn, f.vertrag_ende, f.pachtzins_pro_jahr, f.notizen});
    if (!r) return r;
  }
  return {};
}

Result<void> insert_demo_schlag(Connection& conn) {
  // Read once and passed on, so that the rows agree on the year even if it changes while they are
  // being written.
  const int jahr = current_utc_year();
  // The field year's sowing date lies in the autumn before it. It must match the massnahme-aussaat
  // row, which yields the same date: for 2025 both give 2024-10-15.
  const std::string aussaat = demo_date(jahr - 1, "10-15");

  if (auto r = exec(conn,
                    "INSERT INTO schlag (id, betrieb_id, name, notizen, latitude, longitude) "
                    "VALUES (?1, ?2, 'Nordweizen', 'Flurstücke 675 und 676 — gemeinsam Winterweizen', ?3, ?4)",
                    {kDemoSchlagId, kDemoBetriebId, kDemoLatitude, kDemoLongitude});
      !r) {
    return r;
  }
  // Two parcels share this one field, which is why neither 675 nor 676 is in kEinzelSchlagNummern.
  // The field is inserted first so that the id set here already exists.
  if (auto r =
          exec(conn, "UPDATE flaeche SET schlag_id = ?1 WHERE id IN ('flaeche-675', 'flaeche-676')", {kDemoSchlagId});
      !r) {
    return r;
  }
  for (std::string_view nummer : kEinzelSchlagNummern) {
    const std::string flaeche_id = "flaeche-" + std::string(nummer);
    const std::string schlag_id = "flaeche-schlag-" + std::string(nummer);
    // The name comes from the stored parcel, which ties field and parcel together without a second
    // list: "699" gives the field flaeche-schlag-699, named "Flurstück 699".
    auto name = conn.query_value<std::string>("SELECT name FROM flaeche WHERE id = ?1", {flaeche_id});
    if (!name) return fail(std::move(name.error()));
    if (auto r = exec(conn, "INSERT INTO schlag (id, betrieb_id, name) VALUES (?1, ?2, ?3)",
                      {schlag_id, kDemoBetriebId, *name});
        !r) {
      return r;
    }
    if (auto r = exec(conn, "UPDATE flaeche SET schlag_id = ?1 WHERE id = ?2", {schlag_id, flaeche_id}); !r) {
      return r;
    }
  }

  // Must come before the fertiliser need and the measures, which refer to this row by
  // kDemoSchlagJahrId.
  if (auto r = exec(conn,
                    "INSERT INTO schlag_jahr (id, schlag_id, jahr, kultur, eppo_code, sorte, vorfrucht, aussaat_datum) "
                    "VALUES (?1, ?2, ?3, 'Winterweizen', 'TRZAX', 'Tybalt', 'Wintergerste', ?4)",
                    {kDemoSchlagJahrId, kDemoSchlagId, jahr, aussaat});
      !r) {
    return r;
  }
  if (auto r =
          exec(conn,
               "INSERT INTO duengebedarf (id, schlag_jahr_id, kultur, zielertrag_dt_ha, stickstoff_bedarf_kg_ha, "
               "phosphor_bedarf_kg_ha, ermittelt_am, methode_quelle, nmin_kg_ha) VALUES ('duengebedarf-nordweizen', "
               "?1, 'Winterweizen', 85.0, 180.0, 45.0, ?2, 'DüV-Anhang 2, Beratungsdienst', 35.0)",
               {kDemoSchlagJahrId, demo_date(jahr, "02-15")});
      !r) {
    return r;
  }
  for (const auto& m : kDemoMassnahmen) {
    // Only fertilising gets a quantity: massnahme-guelle is stored with 25.0 m³/ha, while tillage
    // and sowing leave both quantity and unit without a value.
    const bool duengung = m.art == "DUENGUNG";
    const std::optional<double> menge = duengung ? std::optional<double>(25.0) : std::nullopt;
    const Text einheit = duengung ? Text("m³/ha") : std::nullopt;
    const std::string datum = demo_date(m.previous_year ? jahr - 1 : jahr, m.month_day);
    auto r = exec(conn,
                  "INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung, duenger_art, menge_pro_ha, "
                  "menge_einheit, stickstoff_gesamt_kg_ha, phosphor_kg_ha, verfuegbarer_stickstoff_kg_ha) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                  {m.id, kDemoSchlagJahrId, m.art, datum, m.bezeichnung, m.duenger_art, menge, einheit,
                   m.stickstoff_gesamt_kg_ha, m.phosphor_kg_ha, m.verfuegbarer_stickstoff_kg_ha});
    if (!r) return r;
  }
  return insert_demo_psm_massnahme(conn, kDemoSchlagJahrId, jahr);
}

// Takes the field year's id as an argument because seed_demo_psm_massnahme looks it up and may
// find one other than kDemoSchlagJahrId. It does not check whether the measure exists; that is up
// to the caller.
Result<void> insert_demo_psm_massnahme(Connection& conn, std::string_view schlag_jahr_id, int jahr) {
  return exec(conn,
              "INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung, zulassungsnummer, bbch_stadium, "
              "wirkstoff, indikation, wartezeit_tage, anwender, menge_pro_ha, menge_einheit, notizen) "
              "VALUES (?1, ?2, 'PFLANZENSCHUTZ', ?3, 'Attribut Twin', '006234-00', '31', 'Fluroxypyr + Florasulam', "
              "'Einjährige zweikeimblättrige Unkräuter', 35, ?4, 0.75, 'l/ha', "
              "'Demo-Pflanzenschutzmaßnahme für Export-Tests')",
              {kDemoPsmMassnahmeId, schlag_jahr_id, demo_date(jahr, "04-18"), kDemoBetriebName});
}

// Latitude and longitude are written as a pair even if just one is missing, so a stored value
// never ends up beside a demo value. A field with both set keeps them, and its updated_at too.
Result<void> complete_demo_schlag_coordinates(Connection& conn) {
  return exec(conn,
              "UPDATE schlag SET latitude = ?2, longitude = ?3, updated_at = datetime('now') "
              "WHERE id = ?1 AND (latitude IS NULL OR longitude IS NULL)",
              {kDemoSchlagId, kDemoLatitude, kDemoLongitude});
}

// Can be run again: each step writes only what it finds missing. An error ends the run but keeps
// the steps before it, and the next run continues from there.
Result<void> seed_demo_psm_massnahme(Connection& conn) {
  const int jahr = current_utc_year();
  if (auto r = complete_demo_schlag_coordinates(conn); !r) return r;

  // A blank code counts as missing; blank means Unicode white space, as
  // everywhere else in the program.
  std::optional<std::string> missing_eppo_for;
  // The scan only notes the id; the update waits until it has ended, so the table is not changed
  // while it is being read.
  auto scan =
      conn.query_each("SELECT id, eppo_code FROM schlag_jahr WHERE schlag_id = ?1 AND jahr = ?2", {kDemoSchlagId, jahr},
                      [&](const Row& row) -> Result<void> {
                        auto id = row.get<std::string>(0);
                        if (!id) return fail(std::move(id.error()));
                        // Inspects the raw value to tell the cases apart: NULL or text such as "
                        // " marks the row, while "TRZAX" or a value that is not text leaves it
                        // alone. `v` must outlive `text`, which points into it.
                        const auto v = row.value(1);
                        const auto* text = std::get_if<std::string>(&v);
                        if (std::holds_alternative<std::monostate>(v) || (text && trim_unicode(*text).empty())) {
                          missing_eppo_for = std::move(*id);
                        }
                        return {};
                      });
  if (!scan) return scan;
  if (missing_eppo_for) {
    if (auto r = exec(conn, "UPDATE schlag_jahr SET eppo_code = 'TRZAX', updated_at = datetime('now') WHERE id = ?1",
                      {*missing_eppo_for});
        !r) {
      return r;
    }
  }

  // Looks for the id alone, whatever the year. A measure written for 2025 still counts in 2026, so
  // no second one is added.
  auto present = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM massnahme WHERE id = ?1", {kDemoPsmMassnahmeId});
  if (!present) return fail(std::move(present.error()));
  if (*present > 0) return {};
  // The measure needs the current year's field year; without one there is
  // nothing to complete.
  auto schlag_jahr_id = conn.query_optional<std::string>(
      "SELECT id FROM schlag_jahr WHERE schlag_id = ?1 AND jahr = ?2", {kDemoSchlagId, jahr});
  if (!schlag_jahr_id || !*schlag_jahr_id) return {};
  return insert_demo_psm_massnahme(conn, **schlag_jahr_id, jahr);
}

// One statement runs once in each direction with its arguments exchanged, so each parcel's
// relations name the other parcel. Repeating it sets the same links again and renews updated_at.
Result<void> pair_demo_tauschflaechen(Connection& conn) {
  static constexpr std::string_view kPair =
      "UPDATE nutzungsverhaeltnis SET tausch_flaeche_id = ?2, updated_at = datetime('now') "
      "WHERE flaeche_id = ?1 AND EXISTS (SELECT 1 FROM nutzungsverhaeltnis WHERE flaeche_id = ?2)";
  if (auto r = exec(conn, kPair, {"flaeche-16", "flaeche-tausch-aus"}); !r) return r;
  return exec(conn, kPair, {"flaeche-tausch-aus", "flaeche-16"});
}

Result<void> seed_demo_pacht_parteien(Connection& conn) {
  // The partners belong to the farm of the leased demo parcel; without it
  // there is no demo to complete.
  auto betrieb_id = conn.query_optional<std::string>("SELECT betrieb_id FROM flaeche WHERE id = 'flaeche-702'");
  if (!betrieb_id || !*betrieb_id) return {};
  for (const auto& p : kDemoParteien) {
    // An existing partner id is skipped rather than updated, so edited partner data survives
    // another run. Partners are inserted before the loop that refers to them.
    auto r = exec(conn,
                  "INSERT INTO pacht_partei (id, betrieb_id, firma, vorname, nachname, email, telefon) "
                  "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7 WHERE NOT EXISTS (SELECT 1 FROM pacht_partei WHERE id = ?1)",
                  {p.id, **betrieb_id, p.firma, p.vorname, p.nachname, p.email, p.telefon});
    if (!r) return r;
  }
  for (const auto& link : kDemoLinks) {
    // The partner id replaces the free-text name, which is cleared in the same statement. A
    // relation that already has a partner keeps it, and a second run therefore matches none of the
    // rows linked here.
    auto r = exec(conn,
                  "UPDATE nutzungsverhaeltnis SET pachtpartei_id = ?2, vertragspartner = NULL, "
                  "updated_at = datetime('now') WHERE flaeche_id = ?1 AND pachtpartei_id IS NULL",
                  {link.flaeche_id, link.partei_id});
    if (!r) return r;
  }
  return {};
}

// Has no condition beyond the parcel's id, so each run sets these values again whatever they were.
// bio_zertifiziert is not touched and keeps the 0 from the insert.
Result<void> update_demo_umstellung_flaeche(Connection& conn) {
  return exec(conn,
              "UPDATE flaeche SET bio_status = 'IN_UMSTELLUNG', umstellung_seit = '2025-03-01', "
              "oeko_kontrollverfahren_seit = NULL, updated_at = datetime('now') WHERE id = 'flaeche-16'");
}

}  // namespace tessavon::db
