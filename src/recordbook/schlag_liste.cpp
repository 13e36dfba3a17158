/*
 * Builds the field list of a harvest year, the farm's nitrogen summary and the farm's nutrient
 * balance, with their JSON writers. The list reads the fields' own columns in one query and merges
 * in year summaries loaded for all fields together. The nitrogen summary is a fold over that same
 * list, so its figures agree with what the list shows. The nutrient balance goes its own way: it
 * reads fields, parcel areas and fertilisings separately, groups them by field in memory and hands
 * them to pure functions that sum them and judge the average against the limit.
 */
#include "recordbook/schlag_liste.h"

#include <cmath>
#include <unordered_map>

#include "core/text.h"
#include "database/open.h"
#include "database/row_columns.h"
#include "recordbook/schlagkartei.h"
#include "recordbook/schlagkartei_summaries.h"

namespace tessavon::recordbook {
namespace {

constexpr double kOrganischerNGrenzwert = 170.0;
// 90 % of the limit, 0.9 × 170 = 153. It is a figure of its own, so it has to be changed along
// with the limit.
constexpr double kOrganischerNWarnung = 153.0;

// The year stands in the join condition, so a field without an entry for that year is still
// listed, with a NULL crop. In the WHERE clause it would drop such fields. The parcels are counted
// and summed in subqueries, which keeps one row per field entry however many parcels there are.
// The columns are read by position below.
constexpr std::string_view kListSchlaegeSql =
    "SELECT s.id, s.name, s.notizen, "
    "(SELECT COUNT(*) FROM flaeche f WHERE f.schlag_id = s.id AND f.deleted_at IS NULL) AS flaeche_count, "
    "(SELECT COALESCE(SUM(f.groesse_ha), 0) FROM flaeche f WHERE f.schlag_id = s.id AND f.deleted_at IS NULL) "
    "AS groesse_ha, sj.kultur, sj.vorfrucht, s.gewaesserrandstreifen_relevant, s.gloez_relevant, s.schutzhinweis "
    "FROM schlag s LEFT JOIN schlag_jahr sj ON sj.schlag_id = s.id AND sj.jahr = ?2 WHERE s.betrieb_id = ?1 "
    "ORDER BY s.name COLLATE NOCASE ASC, s.id ASC";

constexpr std::string_view kBilanzSchlaegeSql =
    "SELECT id, name FROM schlag WHERE betrieb_id = ?1 ORDER BY name COLLATE NOCASE ASC";

// The parcel areas and fertilising measures of every field of the farm at
// once, grouped by field in memory: one statement each instead of two per
// field. The unary plus keeps the planner off the index on the nearly always
// NULL `massnahme.deleted_at`.
constexpr std::string_view kBilanzFlaechenSql =
    "SELECT schlag_id, groesse_ha FROM flaeche WHERE schlag_id IN (SELECT id FROM schlag WHERE betrieb_id = ?1) "
    "AND deleted_at IS NULL";

// Restricted to the one harvest year, unlike the parcel areas above, which are always the present
// ones.
constexpr std::string_view kBilanzDuengungenSql =
    "SELECT sj.schlag_id, m.art, m.duenger_art, m.stickstoff_gesamt_kg_ha, m.verfuegbarer_stickstoff_kg_ha, "
    "m.phosphor_kg_ha FROM massnahme m INNER JOIN schlag_jahr sj ON sj.id = m.schlag_jahr_id "
    "INNER JOIN schlag s ON s.id = sj.schlag_id WHERE s.betrieb_id = ?1 AND sj.jahr = ?2 "
    "AND m.art = 'DUENGUNG' AND +m.deleted_at IS NULL";

}  // namespace

// ---- records ----

void write_record(JsonStream& w, const SchlagListItem& item) {
  // The summary's values are written flat beside the field's own columns. Only the nutrient
  // balance becomes a nested object.
  const SchlagKarteiStatus& st = item.status;
  w.begin_object()
      .field("id", item.id)
      .field("name", item.name)
      .field("notizen", item.notizen)
      .field("flaecheCount", item.flaeche_count)
      .field("groesseHa", item.groesse_ha)
      .field("kultur", item.kultur)
      .field("vorfrucht", item.vorfrucht)
      .field("massnahmenCount", st.massnahmen_count)
      .field("letzteMassnahmeDatum", st.letzte_massnahme_datum)
      .field("dbeErmitteltAm", st.dbe_ermittelt_am)
      .field("dbeStickstoffBedarfKgHa", st.dbe_stickstoff_bedarf_kg_ha)
      .field("dbeKultur", st.dbe_kultur)
      .field("dbeKulturAbweichend", st.dbe_kultur_abweichend)
      .field("nminProbeDatum", st.nmin_probe_datum)
      .field("nminKgHa", st.nmin_kg_ha)
      .field("nminFehltWarnung", st.nmin_fehlt_warnung)
      .field("pProbeFaelligWarnung", st.p_probe_faellig_warnung)
      .field("nitratbelastet", st.nitratbelastet)
      .field("eutrophiert", st.eutrophiert)
      .field("gewaesserrandstreifenRelevant", item.gewaesserrandstreifen_relevant)
      .field("gloezRelevant", item.gloez_relevant)
      .field("schutzhinweis", item.schutzhinweis)
      .key("duengeSaldo");
  // Writes the value for the `duengeSaldo` key opened just before, so nothing may be written
  // between the two.
  write_record(w, st.duenge_saldo);
  w.field("complianceAmpel", to_text(st.compliance_ampel)).end_object();
}

void write_record(JsonStream& w, const DuengeSaldoBetrieb& s) {
  w.begin_object()
      .field("jahr", s.jahr)
      .field("schlaegeMitOffenemN", s.schlaege_mit_offenem_n)
      .field("schlaegeUeberschritten", s.schlaege_ueberschritten)
      .field("schlaegeOhneDbeMitDuengung", s.schlaege_ohne_dbe_mit_duengung)
      .field("gesamtNOffenKg", s.gesamt_n_offen_kg)
      .end_object();
}

std::string_view to_text(BilanzStatus status) {
  switch (status) {
    case BilanzStatus::ok: return "ok";
    case BilanzStatus::warnung: return "warnung";
    case BilanzStatus::ueberschritten: return "ueberschritten";
  }
  // Reached only by a value outside the enumerators. As the switch has no default, a compiler that
  // warns about unhandled enumerators can point out a newly added status.
  return "ok";
}

void write_record(JsonStream& w, const Naehrstoffbilanz& b) {
  w.begin_object()
      .field("jahr", b.jahr)
      .field("betriebFlaecheHa", b.betrieb_flaeche_ha)
      .field("landwirtschaftlicheFlaecheHa", b.landwirtschaftliche_flaeche_ha)
      .field("organischerNKgGesamt", b.organischer_n_kg_gesamt)
      .field("organischerNKgProHa", b.organischer_n_kg_pro_ha)
      .field("phosphorKgGesamt", b.phosphor_kg_gesamt)
      .field("phosphorKgProHa", b.phosphor_kg_pro_ha)
      .field("status", to_text(b.status))
      .field("grenzwertKgHa", b.grenzwert_kg_ha)
      .key("schlaege")
      .begin_array();
  for (const auto& s : b.schlaege) {
    w.begin_object()
        .field("schlagId", s.schlag_id)
        .field("schlagName", s.schlag_name)
        .field("groesseHa", s.groesse_ha)
        .field("organischerNKgHa", s.organischer_n_kg_ha)
        .field("organischerNKg", s.organischer_n_kg)
        .field("phosphorKgHa", s.phosphor_kg_ha)
        .field("phosphorKg", s.phosphor_kg)
        .end_object();
  }
  w.end_array().end_object();
}

// ---- the farm balance (pure) ----

std::vector<NaehrstoffbilanzSchlag> build_naehrstoffbilanz_schlaege(std::span<const BilanzSchlagQuelle> quellen) {
  std::vector<NaehrstoffbilanzSchlag> out;
  out.reserve(quellen.size());
  for (const auto& q : quellen) {
    NaehrstoffbilanzSchlag s;
    s.schlag_id = q.schlag_id;
    s.schlag_name = q.schlag_name;
    for (const double ha : q.flaechen_ha) s.groesse_ha += ha;
    for (const auto& d : q.duengungen) {
      // Other kinds of measure are passed over, so the result does not depend on the source having
      // filtered them.
      if (d.art != kMassnahmeArtDuengung) continue;
      // Nitrogen counts from organic fertilisers only, whereas phosphorus below counts from every
      // fertilising, with a missing figure taken as 0.
      if (is_organischer_duenger(d.duenger_art)) {
        s.organischer_n_kg_ha +=
            organischer_stickstoff_kg_ha(d.stickstoff_gesamt_kg_ha, d.verfuegbarer_stickstoff_kg_ha);
      }
      s.phosphor_kg_ha += d.phosphor_kg_ha.value_or(0.0);
    }
    s.organischer_n_kg = s.groesse_ha * s.organischer_n_kg_ha;
    s.phosphor_kg = s.groesse_ha * s.phosphor_kg_ha;
    out.push_back(std::move(s));
  }
  return out;
}

Naehrstoffbilanz build_naehrstoffbilanz(std::span<const BilanzSchlagQuelle> quellen, double betrieb_flaeche_ha,
                                        double landwirtschaftliche_flaeche_ha, int jahr) {
  Naehrstoffbilanz b;
  b.jahr = jahr;
  b.schlaege = build_naehrstoffbilanz_schlaege(quellen);
  // The farm totals add kilograms, so the average is weighted by area. 5 ha at 100 kg/ha and 10 ha
  // at 40 kg/ha make 900 kg, which over 15 ha is 60 kg/ha; the plain mean of the two rates would
  // be 70.
  for (const auto& s : b.schlaege) {
    b.organischer_n_kg_gesamt += s.organischer_n_kg;
    b.phosphor_kg_gesamt += s.phosphor_kg;
  }
  b.betrieb_flaeche_ha = betrieb_flaeche_ha;
  // The average is one over agricultural land: a yard or a wood beside the
  // fields must not thin out what the fields received.
  b.landwirtschaftliche_flaeche_ha = landwirtschaftliche_flaeche_ha;
  // Without agricultural land the division is skipped and both averages keep their initial values,
  // from which the status is then judged.
  if (landwirtschaftliche_flaeche_ha > 0.0) {
    b.organischer_n_kg_pro_ha = b.organischer_n_kg_gesamt / landwirtschaftliche_flaeche_ha;
    b.phosphor_kg_pro_ha = b.phosphor_kg_gesamt / landwirtschaftliche_flaeche_ha;
  }
  // "Höchstens 170": the limit itself is allowed, only above it is exceeded.
  if (b.organischer_n_kg_pro_ha > kOrganischerNGrenzwert) {
    b.status = BilanzStatus::ueberschritten;
  } else if (b.organischer_n_kg_pro_ha >= kOrganischerNWarnung) {
    // Both ends belong to the warning: 152.9 is ok, 153 and 170 warn, and 170.1 is exceeded.
    b.status = BilanzStatus::warnung;
  } else {
    b.status = BilanzStatus::ok;
  }
  b.grenzwert_kg_ha = kOrganischerNGrenzwert;
  return b;
}

// ---- reads ----

Result<std::vector<SchlagListItem>> db_list_schlaege(db::Connection& conn, const std::string& betrieb_id, int jahr) {
  std::vector<SchlagListItem> items;
  std::vector<std::string> ids;
  std::unordered_map<std::string, double> flaechen_ha;
  auto r = conn.query_each(kListSchlaegeSql, {betrieb_id, jahr}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    SchlagListItem item;
    item.id = c.get<std::string>(0);
    item.name = c.get<std::string>(1);
    item.notizen = c.get<std::optional<std::string>>(2);
    item.flaeche_count = c.get<std::int64_t>(3);
    item.groesse_ha = c.get<double>(4);
    item.kultur = c.get<std::optional<std::string>>(5);
    item.vorfrucht = c.get<std::optional<std::string>>(6);
    item.gewaesserrandstreifen_relevant = c.flag(7);
    item.gloez_relevant = c.flag(8);
    item.schutzhinweis = c.get<std::optional<std::string>>(9);
    if (auto st = c.status(); !st) return st;
    // The id and the area are taken before the item is moved into the list. Both collections go to
    // the summary loader, which thereby gets the areas the list itself shows.
    ids.push_back(item.id);
    flaechen_ha[item.id] = item.groesse_ha;
    items.push_back(std::move(item));
    return {};
  });
  if (!r) return fail(std::move(r.error()));

  auto summaries = load_schlag_kartei_summaries(conn, betrieb_id, jahr, ids, flaechen_ha);
  if (!summaries) return fail(std::move(summaries.error()));
  // The balance of a field without assessment and fertilising, produced by the same function as
  // real balances so that its traffic light follows the same rules.
  const DuengeSaldo leer = compute_duenge_saldo(false, 0.0, std::nullopt, {}, false);
  for (auto& item : items) {
    item.status.duenge_saldo = leer;
    // Replaces the whole status, including the empty balance set just before, which therefore
    // survives only for fields without a summary.
    if (auto it = summaries->find(item.id); it != summaries->end()) item.status = std::move(it->second);
  }
  return items;
}

Result<DuengeSaldoBetrieb> db_get_duenge_saldo_betrieb(db::Connection& conn, const std::string& betrieb_id, int jahr) {
  auto schlaege = db_list_schlaege(conn, betrieb_id, jahr);
  if (!schlaege) return fail(std::move(schlaege.error()));
  DuengeSaldoBetrieb out;
  out.jahr = jahr;
  for (const auto& s : *schlaege) {
    const DuengeSaldo& d = s.status.duenge_saldo;
    // Only open need is added up, so a field fertilised beyond its need does not offset another
    // one. 30 kg/ha open on 4 ha adds 120 kg.
    if (d.stickstoff.offen_kg_ha > 0.0) {
      ++out.schlaege_mit_offenem_n;
      out.gesamt_n_offen_kg += d.stickstoff.offen_kg_ha * s.groesse_ha;
    }
    // A field over in both nutrients counts once. One over in phosphorus alone can also be among
    // the fields with open nitrogen.
    if (d.stickstoff.ueberschritten || d.phosphor.ueberschritten) ++out.schlaege_ueberschritten;
    if (d.dbe_fehlt) ++out.schlaege_ohne_dbe_mit_duengung;
  }
  return out;
}

Result<Naehrstoffbilanz> db_get_naehrstoffbilanz(db::Connection& conn, const std::string& betrieb_id, int jahr) {
  // Two farm areas are read: the managed area is only reported, while the agricultural area is the
  // divisor of the averages.
  auto betrieb_ha = db::sum_bewirtschaftete_flaeche_ha(conn, betrieb_id);
  if (!betrieb_ha) return fail(std::move(betrieb_ha.error()));
  auto lf_ha = db::sum_landwirtschaftliche_flaeche_ha(conn, betrieb_id);
  if (!lf_ha) return fail(std::move(lf_ha.error()));

  std::vector<BilanzSchlagQuelle> quellen;
  // Each field's place, found by the id as a row holds it (a row per parcel
  // and per fertilising).
  TextMap<std::size_t> index;
  auto r = conn.query_each(kBilanzSchlaegeSql, {betrieb_id}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    BilanzSchlagQuelle q;
    q.schlag_id = c.get<std::string>(0);
    q.schlag_name = c.get<std::string>(1);
    if (auto st = c.status(); !st) return st;
    // Stores the position the field is about to take, so it must come before the push. A pointer
    // into `quellen` would not survive the vector's growth, but a position does.
    index.emplace(q.schlag_id, quellen.size());
    quellen.push_back(std::move(q));
    return {};
  });
  if (!r) return fail(std::move(r.error()));

  r = conn.query_each(kBilanzFlaechenSql, {betrieb_id}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    const auto schlag_id = c.get<std::string_view>(0);
    const double ha = c.get<double>(1);
    if (auto st = c.status(); !st) return st;
    // A row whose field is not in the index is skipped. Each parcel is kept as its own entry and
    // summed later by the pure part.
    if (auto it = index.find(schlag_id); it != index.end()) quellen[it->second].flaechen_ha.push_back(ha);
    return {};
  });
  if (!r) return fail(std::move(r.error()));

  r = conn.query_each(kBilanzDuengungenSql, {betrieb_id, jahr}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    const auto schlag_id = c.get<std::string_view>(0);
    BilanzDuengung d;
    d.art = c.get<std::string>(1);
    d.duenger_art = c.get<std::optional<std::string>>(2);
    d.stickstoff_gesamt_kg_ha = c.get<std::optional<double>>(3);
    d.verfuegbarer_stickstoff_kg_ha = c.get<std::optional<double>>(4);
    d.phosphor_kg_ha = c.get<std::optional<double>>(5);
    if (auto st = c.status(); !st) return st;
    // A field with no fertilising in the year keeps an empty list and appears in the balance with
    // 0 kg.
    if (auto it = index.find(schlag_id); it != index.end()) quellen[it->second].duengungen.push_back(std::move(d));
    return {};
  });
  if (!r) return fail(std::move(r.error()));

  return build_naehrstoffbilanz(quellen, *betrieb_ha, *lf_ha, jahr);
}

}  // namespace tessavon::recordbook
