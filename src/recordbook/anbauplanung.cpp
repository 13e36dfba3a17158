/*
 * Builds a farm's crop plan from three queries and writes it as JSON. `build_anbauplan` first
 * decides whether the farm is organic, then loads the fields with three empty year slots each,
 * fills the slots from the year rows, and finally runs the rotation checks and
 * `compute_anbauverhaeltnis` over the filled fields. The order matters: the year rows find their
 * field through an index made while loading the fields, and the farm check needs both the organic
 * flag and one entry per field.
 */
#include "recordbook/anbauplanung.h"

#include <algorithm>
#include <unordered_map>

#include "core/text.h"
#include "database/row_columns.h"

namespace tessavon::recordbook {
namespace {

constexpr std::string_view kAckerland = "ACKERLAND";

// The farmed tenure kinds are a fixed list placed into the statement text.
// One pass gives both counts: all farmed arable parcels, and those of them
// without an organic control procedure.
constexpr std::string_view kAckerParzellenSql =
    "SELECT COUNT(*), COALESCE(SUM(oeko_kontrollverfahren_seit IS NULL), 0) FROM flaeche "
    "WHERE betrieb_id = ?1 AND nutzungsart = ?2 AND deleted_at IS NULL "
    "AND bewirtschaftungsart IN ('EIGEN', 'GEPACHTET', 'GETAUSCHT')";

// The fields with their two areas, and the year rows of all fields for the
// three years: two statements for the whole farm instead of four per field.
// The areas come from correlated subqueries over each field's own parcels
// (no sort of the joined rows); fields whose names are equal but for case
// keep the order by id that grouping by id gave them.
constexpr std::string_view kSchlaegeSql =
    "SELECT s.id, s.name, (SELECT COALESCE(SUM(f.groesse_ha), 0) FROM flaeche f "
    "WHERE f.schlag_id = s.id AND f.deleted_at IS NULL), "
    "(SELECT COALESCE(SUM(CASE WHEN f.nutzungsart = ?2 THEN f.groesse_ha ELSE 0 END), 0) FROM flaeche f "
    "WHERE f.schlag_id = s.id AND f.deleted_at IS NULL) FROM schlag s WHERE s.betrieb_id = ?1 "
    "ORDER BY s.name COLLATE NOCASE ASC, s.id ASC";
// No ORDER BY is needed, since each row is placed by its field id and year. BETWEEN includes both
// ends and so keeps the slot computed from `jahr` within 0 to 2.
constexpr std::string_view kJahreSql =
    "SELECT sj.schlag_id, sj.jahr, sj.kultur, sj.zwischenfrucht, sj.eppo_code FROM schlag_jahr sj "
    "INNER JOIN schlag s ON s.id = sj.schlag_id WHERE s.betrieb_id = ?1 AND sj.jahr BETWEEN ?2 AND ?3";

// Folds A to Z and compares other bytes exactly, so "MAIS" equals "Mais", but "Ä" and "ä" in UTF-8
// stay different.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The pointer leads into `s` and is valid only as long as that field stays in place; null means
// that no year is marked as planned.
const AnbauplanJahr* geplantes_jahr(const AnbauplanSchlag& s) {
  for (const auto& j : s.jahre) {
    if (j.geplant) return &j;
  }
  return nullptr;
}

}  // namespace

void write_record(JsonStream& w, const AnbauAnteil& a) {
  w.begin_object()
      .field("hauptkultur", a.hauptkultur)
      .field("flaecheHa", a.flaeche_ha)
      .field("anteil", a.anteil)
      .end_object();
}

void write_record(JsonStream& w, const Anbauplan& plan) {
  w.begin_object().field("jahr", plan.jahr).key("jahre").begin_array();
  for (const int jahr : plan.jahre) w.value(jahr);
  w.end_array().field("bioBetrieb", plan.bio_betrieb).key("betriebFruchtwechsel");
  // Completes the key written just before; the nested overload supplies the value, so nothing may
  // be written in between.
  write_record(w, plan.betrieb_fruchtwechsel);
  w.key("schlaege").begin_array();
  for (const auto& s : plan.schlaege) {
    w.begin_object()
        .field("schlagId", s.schlag_id)
        .field("schlagName", s.schlag_name)
        .field("groesseHa", s.groesse_ha)
        .field("ackerHa", s.acker_ha)
        .field("istAckerland", s.ist_ackerland)
        .key("jahre")
        .begin_array();
    for (const auto& y : s.jahre) {
      w.begin_object()
          .field("jahr", y.jahr)
          .field("kultur", y.kultur)
          .field("hauptkultur", y.hauptkultur)
          .field("zwischenfrucht", y.zwischenfrucht)
          .field("geplant", y.geplant)
          .end_object();
    }
    w.end_array().key("fruchtwechsel");
    write_record(w, s.fruchtwechsel);
    w.end_object();
  }
  w.end_array().key("anbauverhaeltnis");
  write_record_array(w, plan.anbauverhaeltnis);
  w.end_object();
}

// Groups the arable area by planned main crop, then sorts and divides. With "Weizen" on 6 ha,
// "weizen" on 3 ha and a field without a crop on 1 ha, the result is Weizen 9 ha with 0.9 and Ohne
// Kultur 1 ha with 0.1.
std::vector<AnbauAnteil> compute_anbauverhaeltnis(std::span<const AnbauplanSchlag> schlaege) {
  std::vector<AnbauAnteil> anteile;
  double gesamt = 0.0;
  for (const auto& s : schlaege) {
    if (!s.ist_ackerland) continue;
    const AnbauplanJahr* geplant = geplantes_jahr(s);
    std::string name(kOhneKultur);
    // Trimming only decides whether the name is blank; a name that is not blank is kept with its
    // spaces.
    if (geplant && geplant->hauptkultur && !trim_unicode(*geplant->hauptkultur).empty()) {
      name = *geplant->hauptkultur;
    }
    // Sums `acker_ha`, not the whole field size, so the shares relate to arable land alone.
    gesamt += s.acker_ha;
    const auto it = std::find_if(anteile.begin(), anteile.end(),
                                 [&](const AnbauAnteil& a) { return ascii_equal_ignoring_case(a.hauptkultur, name); });
    if (it != anteile.end()) {
      it->flaeche_ha += s.acker_ha;
    } else {
      // The share stays 0 until the total over all fields is known.
      anteile.push_back(AnbauAnteil{std::move(name), s.acker_ha, 0.0});
    }
  }
  // The stable sort keeps crops of equal area in the order they were first met.
  std::stable_sort(anteile.begin(), anteile.end(),
                   [](const AnbauAnteil& a, const AnbauAnteil& b) { return a.flaeche_ha > b.flaeche_ha; });
  // Without any arable area the total is 0, and the guard avoids a division by zero.
  for (auto& a : anteile) a.anteil = gesamt > 0.0 ? a.flaeche_ha / gesamt : 0.0;
  return anteile;
}

Result<Anbauplan> build_anbauplan(db::Connection& conn, const std::string& betrieb_id, int jahr) {
  Anbauplan plan;
  plan.jahr = jahr;
  // Planning 2025 gives 2023, 2024 and 2025; the slot arithmetic below relies on this order.
  plan.jahre = {jahr - 2, jahr - 1, jahr};

  auto acker = conn.query_row(kAckerParzellenSql, {betrieb_id, kAckerland}, [](const db::Row& row) -> Result<bool> {
    db::RowColumns c(row);
    const auto alle = c.get<std::int64_t>(0);
    const auto ohne_oeko = c.get<std::int64_t>(1);
    if (auto st = c.status(); !st) return fail(std::move(st.error()));
    // A farm without arable parcels is not organic, and a single arable parcel without a control
    // date is enough to make it conventional.
    return alle > 0 && ohne_oeko == 0;
  });
  if (!acker) return fail(std::move(acker.error()));
  plan.bio_betrieb = *acker;

  // Maps a field id to its position in `plan.schlaege`. Positions stay right when the vector
  // grows, where pointers would not.
  std::unordered_map<std::string, std::size_t> index;
  auto r = conn.query_each(kSchlaegeSql, {betrieb_id, kAckerland}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    AnbauplanSchlag s;
    s.schlag_id = c.get<std::string>(0);
    s.schlag_name = c.get<std::string>(1);
    s.groesse_ha = c.get<double>(2);
    s.acker_ha = c.get<double>(3);
    if (auto st = c.status(); !st) return st;
    s.ist_ackerland = s.acker_ha > 0.0;
    // All three slots get their year here, so a year without a database row still appears in the
    // plan, just without crops.
    for (std::size_t i = 0; i < 3; ++i) {
      s.jahre[i].jahr = plan.jahre[i];
      s.jahre[i].geplant = plan.jahre[i] == jahr;
    }
    // Must come before the push_back: the size is still the position the field is about to take,
    // and `schlag_id` has not been moved away yet.
    index.emplace(s.schlag_id, plan.schlaege.size());
    plan.schlaege.push_back(std::move(s));
    return {};
  });
  if (!r) return fail(std::move(r.error()));

  r = conn.query_each(kJahreSql, {betrieb_id, jahr - 2, jahr}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    const auto schlag_id = c.get<std::string>(0);
    const int y = c.get<std::int32_t>(1);
    auto kultur = c.get<std::optional<std::string>>(2);
    auto zwischenfrucht = c.get<std::optional<std::string>>(3);
    const auto eppo_code = c.get<std::optional<std::string>>(4);
    if (auto st = c.status(); !st) return st;
    const auto it = index.find(schlag_id);
    if (it == index.end()) return {};
    // For 2025 the first year is 2023, so a row of 2023 goes to slot 0 and one of 2025 to slot 2.
    AnbauplanJahr& entry = plan.schlaege[it->second].jahre[static_cast<std::size_t>(y - (jahr - 2))];
    // Derived before `kultur` is moved into the entry. Without a crop the main crop stays empty,
    // even if the row has an EPPO code.
    if (kultur) entry.hauptkultur = derive_hauptkultur(*kultur, y, eppo_code);
    entry.kultur = std::move(kultur);
    entry.zwischenfrucht = std::move(zwischenfrucht);
    return {};
  });
  if (!r) return fail(std::move(r.error()));

  std::vector<BetriebPruefEintrag> eintraege;
  eintraege.reserve(plan.schlaege.size());
  for (auto& s : plan.schlaege) {
    const AnbauplanJahr& geplant = s.jahre[2];
    // Any stored text counts as a catch crop, even an empty one; only NULL means none.
    const bool hat_zwischenfrucht = geplant.zwischenfrucht.has_value();
    const std::array<std::optional<std::string>, 3> hauptkulturen = {s.jahre[0].hauptkultur, s.jahre[1].hauptkultur,
                                                                     s.jahre[2].hauptkultur};
    const std::array<std::optional<std::string>, 3> kulturen = {s.jahre[0].kultur, s.jahre[1].kultur,
                                                                s.jahre[2].kultur};
    // The exemption is judged by the crops as entered, not by the derived main crops, and its
    // result goes into both the field check and the farm check.
    const bool ausgenommen = ist_ausgenommene_selbstfolge(kulturen);
    s.fruchtwechsel = check_fruchtwechsel_schlag(hauptkulturen, hat_zwischenfrucht, ausgenommen);
    // The farm check gets the main crops of the previous and the planning year only. Fields
    // without arable land are passed too, marked by their flag.
    eintraege.push_back(BetriebPruefEintrag{s.jahre[1].hauptkultur, geplant.hauptkultur, s.acker_ha, s.ist_ackerland,
                                            hat_zwischenfrucht, ausgenommen});
  }
  plan.betrieb_fruchtwechsel = check_fruchtwechsel_betrieb(eintraege, plan.bio_betrieb);
  plan.anbauverhaeltnis = compute_anbauverhaeltnis(plan.schlaege);
  return plan;
}

}  // namespace tessavon::recordbook
