/*
 * Builds the dashboard summary in one pass: it loads the farm, its fields for the year and the
 * crop plan, then derives totals, compliance counts and nutrient balances from the field list. The
 * latest measures come from a separate query with a row limit. The first failing step ends the
 * call with its error, so a summary is returned complete or not at all. The writers then nest the
 * result as JSON, with both nutrients under one balance object.
 */
#include "recordbook/farm_operations.h"

#include <limits>

#include "database/row_columns.h"
#include "recordbook/schlag_liste.h"
#include "register/betriebe.h"

namespace tessavon::recordbook {
namespace {

// The unary plus keeps the planner off the index on the nearly always NULL
// `deleted_at`, so it enters through the farm's fields and their year rows.
constexpr std::string_view kLetzteMassnahmenSql =
    "SELECT m.id, s.id, s.name, m.art, m.datum, m.bezeichnung, m.menge_pro_ha, m.menge_einheit FROM massnahme m "
    "INNER JOIN schlag_jahr sj ON sj.id = m.schlag_jahr_id INNER JOIN schlag s ON s.id = sj.schlag_id "
    "WHERE s.betrieb_id = ?1 AND sj.jahr = ?2 AND +m.deleted_at IS NULL "
    "ORDER BY m.datum DESC, m.bezeichnung COLLATE NOCASE ASC, m.id ASC LIMIT ?3";

void write_record(JsonStream& w, const DuengeBilanzPosten& p) {
  w.begin_object()
      .field("ermitteltKg", p.ermittelt_kg)
      .field("ermitteltKgHa", p.ermittelt_kg_ha)
      .field("geduengtKg", p.geduengt_kg)
      .field("geduengtKgHa", p.geduengt_kg_ha)
      .field("offenKg", p.offen_kg)
      .field("offenKgHa", p.offen_kg_ha)
      .end_object();
}

// Area-weighted over all fields: fields without a determined need count
// with zero need, and the per-hectare figures divide by the whole area.
DuengeBilanzPosten bilanz_posten(const std::vector<SchlagListItem>& schlaege,
                                 const DuengeSaldoNaehrstoff& (*naehrstoff)(const DuengeSaldo&)) {
  // Sums kilograms first and divides by area last, so large fields weigh more. With 10 ha needing
  // 100 kg/ha and 5 ha without a determined need, the need is 1000 kg over 15 ha, about 66.7
  // kg/ha.
  DuengeBilanzPosten p;
  double flaeche = 0.0;
  for (const auto& s : schlaege) {
    // The callback picks the nutrient, so one loop serves nitrogen and phosphorus. It returns a
    // reference into the field's balance, which lives as long as the list.
    const DuengeSaldoNaehrstoff& n = naehrstoff(s.status.duenge_saldo);
    const double a = s.groesse_ha;
    // The need is optional and must be tested before it is read; the applied and open amounts are
    // plain numbers and are added for each field.
    if (n.ermittelt_kg_ha) p.ermittelt_kg += a * *n.ermittelt_kg_ha;
    p.geduengt_kg += a * n.geduengt_kg_ha;
    p.offen_kg += a * n.offen_kg_ha;
    flaeche += a;
  }
  // With no fields, or a total area of practically zero, dividing by 1.0 keeps the per-hectare
  // figures finite; an empty list gives 0.0 throughout.
  const double divisor = flaeche > std::numeric_limits<double>::epsilon() ? flaeche : 1.0;
  p.ermittelt_kg_ha = p.ermittelt_kg / divisor;
  p.geduengt_kg_ha = p.geduengt_kg / divisor;
  p.offen_kg_ha = p.offen_kg / divisor;
  return p;
}

const DuengeSaldoNaehrstoff& stickstoff_of(const DuengeSaldo& s) { return s.stickstoff; }
const DuengeSaldoNaehrstoff& phosphor_of(const DuengeSaldo& s) { return s.phosphor; }

}  // namespace

void write_record(JsonStream& w, const FarmOperationsCockpit& c) {
  w.begin_object()
      .field("betriebName", c.betrieb_name)
      .field("jahr", c.jahr)
      .field("schlagCount", c.schlag_count)
      .field("gesamtHa", c.gesamt_ha)
      .key("duengeBilanz")
      .begin_object()
      .key("stickstoff");
  write_record(w, c.stickstoff);
  w.key("phosphor");
  write_record(w, c.phosphor);
  w.end_object()
      .key("compliance")
      .begin_object()
      .field("schlaegeOhneDbe", c.compliance.schlaege_ohne_dbe)
      .field("schlaegeOhneNmin", c.compliance.schlaege_ohne_nmin)
      .field("schlaegePProbeFaellig", c.compliance.schlaege_p_probe_faellig)
      .field("schlaegeBedarfUeberschritten", c.compliance.schlaege_bedarf_ueberschritten)
      .end_object()
      .key("anbauUebersicht");
  write_record_array(w, c.anbau_uebersicht);
  // The array is opened and closed even when there are no measures, so the key holds an empty
  // list.
  w.key("letzteMassnahmen").begin_array();
  for (const auto& m : c.letzte_massnahmen) {
    w.begin_object()
        .field("id", m.id)
        .field("schlagId", m.schlag_id)
        .field("schlagName", m.schlag_name)
        .field("art", m.art)
        .field("datum", m.datum)
        .field("bezeichnung", m.bezeichnung)
        .field("mengeProHa", m.menge_pro_ha)
        .field("mengeEinheit", m.menge_einheit)
        .end_object();
  }
  w.end_array().end_object();
}

Result<FarmOperationsCockpit> db_get_farm_operations_cockpit(db::Connection& conn, const std::string& betrieb_id,
                                                             int jahr) {
  auto betrieb = registry::load_betrieb(conn, betrieb_id);
  if (!betrieb) return fail(std::move(betrieb.error()));
  auto schlaege = db_list_schlaege(conn, betrieb_id, jahr);
  if (!schlaege) return fail(std::move(schlaege.error()));
  auto plan = build_anbauplan(conn, betrieb_id, jahr);
  if (!plan) return fail(std::move(plan.error()));

  FarmOperationsCockpit c;
  c.betrieb_name = betrieb->name;
  c.jahr = jahr;
  c.schlag_count = schlaege->size();
  // The four counts are independent: a field without an assessment that also lacks its Nmin value
  // adds one to each of two counts, so their sum can exceed the number of fields.
  for (const auto& s : *schlaege) {
    c.gesamt_ha += s.groesse_ha;
    const SchlagKarteiStatus& st = s.status;
    if (!st.dbe_ermittelt_am) ++c.compliance.schlaege_ohne_dbe;
    if (st.nmin_fehlt_warnung) ++c.compliance.schlaege_ohne_nmin;
    if (st.p_probe_faellig_warnung) ++c.compliance.schlaege_p_probe_faellig;
    // A field over its need in both nitrogen and phosphorus counts once.
    if (st.duenge_saldo.stickstoff.ueberschritten || st.duenge_saldo.phosphor.ueberschritten) {
      ++c.compliance.schlaege_bedarf_ueberschritten;
    }
  }
  c.stickstoff = bilanz_posten(*schlaege, stickstoff_of);
  c.phosphor = bilanz_posten(*schlaege, phosphor_of);
  // The crop plan is built for this one part, which is moved out because the rest of the plan is
  // not used afterwards.
  c.anbau_uebersicht = std::move(plan->anbauverhaeltnis);

  // Newest date first; equal dates go by name without regard to ASCII case and then by id, so the
  // cut at the limit is the same on each call.
  auto r = conn.query_each(kLetzteMassnahmenSql, {betrieb_id, jahr, kCockpitMassnahmenLimit},
                           [&](const db::Row& row) -> Result<void> {
                             // The indexes follow the order of the SELECT list, so a column added
                             // or moved there must be changed here as well. Amount and unit are
                             // read as optionals and may be NULL.
                             db::RowColumns col(row);
                             CockpitMassnahme m;
                             m.id = col.get<std::string>(0);
                             m.schlag_id = col.get<std::string>(1);
                             m.schlag_name = col.get<std::string>(2);
                             m.art = col.get<std::string>(3);
                             m.datum = col.get<std::string>(4);
                             m.bezeichnung = col.get<std::string>(5);
                             m.menge_pro_ha = col.get<std::optional<double>>(6);
                             m.menge_einheit = col.get<std::optional<std::string>>(7);
                             // One check covers all eight reads and has to come before the push,
                             // so a row with a failed read stops the query and does not enter the
                             // list.
                             if (auto st = col.status(); !st) return st;
                             c.letzte_massnahmen.push_back(std::move(m));
                             return {};
                           });
  if (!r) return fail(std::move(r.error()));
  return c;
}

}  // namespace tessavon::recordbook
