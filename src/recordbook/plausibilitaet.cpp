/*
 * Finds a farm's measures whose recorded area has drifted from their field's present area, and
 * applies one of two corrections to a single measure. The listing reads the fields, their areas
 * and the candidate measures in three statements, joins them in memory by field id and lets the
 * pure rules compute each recommended amount. Both corrections first check that the measure
 * belongs to the farm, then run one UPDATE and its operation-log entry in one transaction. The
 * recalculation takes no figures from its caller: it derives the finding again from the stored
 * rows and writes that finding's numbers.
 */
#include "recordbook/plausibilitaet.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <tuple>

#include "core/text.h"
#include "database/oplog.h"
#include "database/row_columns.h"
#include "recordbook/erntejahr.h"
#include "recordbook/schlagkartei_frame.h"
#include "recordbook/schlagkartei_write.h"

namespace tessavon::recordbook {
namespace {

// Answered by the recalculation when the measure yields no finding now. That includes an ignored
// measure, one without an amount and one whose field has no area left, because none of these gets
// through the candidate query and the rules.
constexpr std::string_view kKeinProblem = "Kein Plausibilitätsproblem für diese Maßnahme gefunden — bereits behoben?";

// `kandidat_from` reads these columns by position, so their order must match it. There is no
// condition on the year: a change of the field's size concerns its measures of every harvest year.
constexpr std::string_view kKandidatenSql =
    "SELECT m.id, m.datum, m.bezeichnung, m.flaeche_ha_bei_erfassung, m.menge_pro_ha, m.menge_einheit "
    "FROM massnahme m INNER JOIN schlag_jahr sj ON sj.id = m.schlag_jahr_id WHERE sj.schlag_id = ?1 "
    "AND m.deleted_at IS NULL AND m.plausibilitaet_ignoriert_am IS NULL AND m.flaeche_ha_bei_erfassung IS NOT NULL "
    "ORDER BY m.datum ASC, m.created_at ASC";

// The same candidates for all fields of a farm in one statement (the unary
// plus keeps the planner on the way in through the farm's fields). Sorting
// them in the statement would sort the whole farm's measures at once; each
// field's few are put in order after reading instead.
constexpr std::string_view kBetriebKandidatenSql =
    "SELECT sj.schlag_id, m.id, m.datum, m.bezeichnung, m.flaeche_ha_bei_erfassung, m.menge_pro_ha, m.menge_einheit, "
    "m.created_at FROM massnahme m INNER JOIN schlag_jahr sj ON sj.id = m.schlag_jahr_id "
    "INNER JOIN schlag s ON s.id = sj.schlag_id WHERE s.betrieb_id = ?1 "
    "AND +m.deleted_at IS NULL AND m.plausibilitaet_ignoriert_am IS NULL AND m.flaeche_ha_bei_erfassung IS NOT NULL";

// A field without live parcels gives no row here, and the listing then takes its area as 0. The
// COALESCE covers a field whose parcels all have a NULL size.
constexpr std::string_view kBetriebFlaechenSql =
    "SELECT schlag_id, COALESCE(SUM(groesse_ha), 0) FROM flaeche "
    "WHERE schlag_id IN (SELECT id FROM schlag WHERE betrieb_id = ?1) AND deleted_at IS NULL GROUP BY schlag_id";

// Reads six consecutive columns starting at `first`. A failed conversion is not reported from
// here, so the caller has to check `c.status()` before it relies on the result.
PlausibilitaetsKandidat kandidat_from(db::RowColumns& c, int first) {
  PlausibilitaetsKandidat k;
  k.id = c.get<std::string>(first);
  k.datum = c.get<std::string>(first + 1);
  k.bezeichnung = c.get<std::string>(first + 2);
  k.flaeche_ha_bei_erfassung = c.get<std::optional<double>>(first + 3);
  k.menge_pro_ha = c.get<std::optional<double>>(first + 4);
  k.menge_einheit = c.get<std::optional<std::string>>(first + 5);
  return k;
}

// One row of a live measure changed and logged, in a transaction of its own.
Result<void> update_massnahme_logged(db::Connection& conn, const std::string& massnahme_id, std::string_view sql,
                                     db::Params params) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  auto changed = conn.execute_cached(sql, params);
  if (!changed) return fail(std::move(changed.error()));
  // The statements passed in match live rows only, so a measure that is gone by now changes
  // nothing and is answered as not found, without a log entry.
  if (*changed == 0) return fail(std::string(kMassnahmeNichtGefunden));
  // The log entry is written inside the same transaction as the change, and the commit is reached
  // only when both succeeded. Logging after the commit could leave a changed row without its
  // entry.
  if (auto r = db::record_row_upsert(conn, db::OplogEntity::massnahme, massnahme_id); !r) return r;
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  return {};
}

}  // namespace

// An unknown id, a deleted measure and a measure of another farm all count 0 and give false rather
// than an error, so the callers answer all three with the same text.
Result<bool> massnahme_belongs_to_betrieb(db::Connection& conn, const std::string& massnahme_id,
                                          const std::string& betrieb_id) {
  auto n = conn.query_value<std::int64_t>(
      "SELECT COUNT(*) FROM massnahme m INNER JOIN schlag_jahr sj ON sj.id = m.schlag_jahr_id "
      "INNER JOIN schlag s ON s.id = sj.schlag_id WHERE m.id = ?1 AND s.betrieb_id = ?2 AND m.deleted_at IS NULL",
      {massnahme_id, betrieb_id});
  if (!n) return fail(std::move(n.error()));
  return *n > 0;
}

Result<std::vector<PlausibilitaetsKandidat>> load_plausibilitaets_kandidaten(db::Connection& conn,
                                                                             const std::string& schlag_id) {
  std::vector<PlausibilitaetsKandidat> out;
  auto r = conn.query_each(kKandidatenSql, {schlag_id}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    out.push_back(kandidat_from(c, 0));
    return c.status();
  });
  if (!r) return fail(std::move(r.error()));
  return out;
}

Result<std::vector<PlausibilitaetsProblem>> db_list_plausibilitaets_probleme(db::Connection& conn,
                                                                             const std::string& betrieb_id) {
  struct Feld {
    std::string id;
    std::string name;
  };
  std::vector<Feld> felder;
  // This order becomes the order of the result, because the last loop walks `felder` and only
  // looks things up in the maps.
  auto r = conn.query_each("SELECT id, name FROM schlag WHERE betrieb_id = ?1 ORDER BY name COLLATE NOCASE ASC",
                           {betrieb_id}, [&](const db::Row& row) -> Result<void> {
                             db::RowColumns c(row);
                             felder.push_back({c.get<std::string>(0), c.get<std::string>(1)});
                             return c.status();
                           });
  if (!r) return fail(std::move(r.error()));

  // The fields' present areas, by id (looked up by the id as read).
  TextMap<double> flaechen;
  // Has to run before the candidate query, whose callback already judges each row by its field's
  // area.
  r = conn.query_each(kBetriebFlaechenSql, {betrieb_id}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    auto id = c.get<std::string>(0);
    flaechen[std::move(id)] = c.get<double>(1);
    return c.status();
  });
  if (!r) return fail(std::move(r.error()));

  // Only a measure that is a finding is kept: the check needs its two
  // figures and its field's area alone, and the farm has many measures and
  // few findings. Every column is still read by its type, so a row that
  // would not convert fails the list as before. Each field's findings are
  // put in order afterwards, which gives the order of the field's measures
  // with the others left out.
  struct Gelesen {
    PlausibilitaetsKandidat kandidat;
    std::string created_at;
  };
  TextMap<std::vector<Gelesen>> gefunden;
  r = conn.query_each(kBetriebKandidatenSql, {betrieb_id}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    // The text columns are read as views and copied into strings only once the row has proved to
    // be a finding.
    const auto schlag_id = c.get<std::string_view>(0);
    const auto id = c.get<std::string_view>(1);
    const auto datum = c.get<std::string_view>(2);
    const auto bezeichnung = c.get<std::string_view>(3);
    const auto bei_erfassung = c.get<std::optional<double>>(4);
    const auto menge = c.get<std::optional<double>>(5);
    const auto einheit = c.get<std::optional<std::string_view>>(6);
    const auto created_at = c.get<std::string_view>(7);
    if (auto st = c.status(); !st) return st;
    const auto a = flaechen.find(schlag_id);
    const double flaeche = a != flaechen.end() ? a->second : 0.0;
    // A field without area is dropped here because there is nothing to spread an amount over. It
    // also means that every field entered in `gefunden` has an entry in `flaechen`, which the
    // lookup in the last loop relies on.
    if (!(flaeche > 0.0) || !ist_plausibilitaets_problem(bei_erfassung, menge, flaeche)) return {};
    PlausibilitaetsKandidat k{std::string(id),
                              std::string(datum),
                              std::string(bezeichnung),
                              bei_erfassung,
                              menge,
                              einheit ? std::optional<std::string>(*einheit) : std::nullopt};
    // Looked up by the view first, so a key string is built only for a field's first finding.
    auto slot = gefunden.find(schlag_id);
    if (slot == gefunden.end()) slot = gefunden.emplace(std::string(schlag_id), std::vector<Gelesen>{}).first;
    slot->second.push_back({std::move(k), std::string(created_at)});
    return {};
  });
  if (!r) return fail(std::move(r.error()));

  std::vector<PlausibilitaetsProblem> out;
  std::vector<PlausibilitaetsKandidat> kandidaten;
  for (const Feld& f : felder) {
    const auto g = gefunden.find(f.id);
    if (g == gefunden.end()) continue;
    // Gives the same order as `kKandidatenSql`: by date, then creation time, both compared as
    // text. Rows equal in both keep the order in which they were read.
    std::stable_sort(g->second.begin(), g->second.end(), [](const Gelesen& a, const Gelesen& b) {
      return std::tie(a.kandidat.datum, a.created_at) < std::tie(b.kandidat.datum, b.created_at);
    });
    kandidaten.clear();
    for (auto& x : g->second) kandidaten.push_back(std::move(x.kandidat));
    // The area is dereferenced without a check because a field gets into `gefunden` only with an
    // area above 0. The rules test each measure again with the same predicate and area, so none is
    // lost here, and they add the recommended amount.
    for (auto& p : collect_schlag_plausibilitaets_probleme(f.id, f.name, flaechen.find(f.id)->second, kandidaten)) {
      out.push_back(std::move(p));
    }
  }
  return out;
}

// Sets only a time stamp. Both candidate queries ask for NULL in that column, so as long as it is
// set the measure is neither listed nor open to recalculation.
Result<void> db_ignore_plausibilitaets_problem(db::Connection& conn, const std::string& massnahme_id,
                                               const std::string& betrieb_id) {
  auto belongs = massnahme_belongs_to_betrieb(conn, massnahme_id, betrieb_id);
  if (!belongs) return fail(std::move(belongs.error()));
  if (!*belongs) return fail(std::string(kMassnahmeNichtGefunden));
  return update_massnahme_logged(conn, massnahme_id,
                                 "UPDATE massnahme SET plausibilitaet_ignoriert_am = datetime('now'), "
                                 "updated_at = datetime('now') WHERE id = ?1 AND deleted_at IS NULL",
                                 {massnahme_id});
}

Result<void> db_recalculate_massnahme_menge_pro_ha(db::Connection& conn, const std::string& massnahme_id,
                                                   const std::string& betrieb_id, bool confirm) {
  if (!confirm) return fail("Neuberechnung erfordert eine Bestätigung.");
  auto belongs = massnahme_belongs_to_betrieb(conn, massnahme_id, betrieb_id);
  if (!belongs) return fail(std::move(belongs.error()));
  if (!*belongs) return fail(std::string(kMassnahmeNichtGefunden));
  auto schlag_id = conn.query_value<std::string>(
      "SELECT sj.schlag_id FROM massnahme m INNER JOIN schlag_jahr sj ON sj.id = m.schlag_jahr_id WHERE m.id = ?1",
      {massnahme_id});
  if (!schlag_id) return fail(std::move(schlag_id.error()));
  auto flaeche = sum_schlag_flaeche_ha(conn, *schlag_id);
  if (!flaeche) return fail(std::move(flaeche.error()));
  auto kandidaten = load_plausibilitaets_kandidaten(conn, *schlag_id);
  if (!kandidaten) return fail(std::move(kandidaten.error()));
  std::optional<PlausibilitaetsProblem> problem;
  // The field name stays empty because the finding is used only for its figures and is not handed
  // out. A measure the candidate query left out cannot match, and `problem` stays empty.
  for (auto& p : collect_schlag_plausibilitaets_probleme(*schlag_id, "", *flaeche, *kandidaten)) {
    if (p.massnahme_id == massnahme_id) problem = std::move(p);
  }
  if (!problem) return fail(std::string(kKeinProblem));
  // The recalculation rewrites the measure's amount, so a closed year's
  // measure keeps its record; ignoring the finding only marks it and stays open.
  auto jahr = conn.query_value<std::int64_t>(
      "SELECT sj.jahr FROM massnahme m INNER JOIN schlag_jahr sj ON sj.id = m.schlag_jahr_id WHERE m.id = ?1",
      {massnahme_id});
  if (!jahr) return fail(std::move(jahr.error()));
  // The year tested is the one the measure hangs on, which need not be the current one.
  if (auto offen = ensure_erntejahr_offen(conn, betrieb_id, static_cast<std::int32_t>(*jahr)); !offen) {
    return fail(std::move(offen.error()));
  }
  // Amount and recorded area must change together. With 200 per ha recorded for 10 ha on a field
  // that now has 8 ha, 250 per ha and 8 ha are stored, and the total stays 2000. If the recorded
  // area stayed at 10, the measure would remain a finding, and a second run would raise the amount
  // to 312.5.
  return update_massnahme_logged(conn, massnahme_id,
                                 "UPDATE massnahme SET menge_pro_ha = ?1, flaeche_ha_bei_erfassung = ?2, "
                                 "updated_at = datetime('now') WHERE id = ?3 AND deleted_at IS NULL",
                                 {problem->empfohlene_menge_pro_ha, problem->aktuelle_flaeche_ha, massnahme_id});
}

}  // namespace tessavon::recordbook
