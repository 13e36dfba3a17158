#include "recordbook/schlagkartei_summaries.h"

#include "core/text.h"
#include "database/row_columns.h"
#include "recordbook/fruchtwechsel.h"
#include "recordbook/schlagkartei.h"

namespace tessavon::recordbook {
namespace {

// Working data of one field, gathered from the five statements.
struct SummaryWork {
  std::int64_t massnahmen_count = 0;
  std::optional<std::string> letzte_massnahme_datum;
  bool dbe_vorhanden = false;
  double stickstoff_bedarf = 0.0;
  std::optional<double> nmin;
  std::optional<double> phosphor_bedarf;
  std::optional<std::string> ermittelt_am;
  std::optional<std::string> dbe_kultur;
  std::optional<std::string> kultur;  // the year's crop
  bool nitratbelastet = false;
  bool eutrophiert = false;
  std::vector<MassnahmeForPreview> massnahmen;  // its fertilisings
  std::vector<BodenprobeKurz> proben;
  std::vector<std::string> nutzungsarten;
};

constexpr std::string_view kDuengebedarfSql =
    "SELECT sj.schlag_id, d.stickstoff_bedarf_kg_ha, d.phosphor_bedarf_kg_ha, d.ermittelt_am, d.nmin_kg_ha, "
    "d.kultur "
    "FROM duengebedarf d INNER JOIN schlag_jahr sj ON sj.id = d.schlag_jahr_id "
    "INNER JOIN schlag s ON s.id = sj.schlag_id "
    "WHERE s.betrieb_id = ?1 AND sj.jahr = ?2 AND d.deleted_at IS NULL";

constexpr std::string_view kGebietsmerkmaleSql =
    "SELECT sj.schlag_id, sj.nitratbelastet, sj.eutrophiert, sj.kultur FROM schlag_jahr sj "
    "INNER JOIN schlag s ON s.id = sj.schlag_id WHERE s.betrieb_id = ?1 AND sj.jahr = ?2";

// Measures of the farm's year rows. The unary plus keeps the planner off the
// index on `massnahme.deleted_at`: nearly every measure is live, so that
// index selects almost the whole table, while the way in through the farm's
// fields and their year rows selects only the year's measures.
constexpr std::string_view kMassnahmenSql =
    "SELECT sj.schlag_id, m.art, m.datum, m.duenger_art, "
    "m.stickstoff_gesamt_kg_ha, m.phosphor_kg_ha, m.verfuegbarer_stickstoff_kg_ha "
    "FROM massnahme m INNER JOIN schlag_jahr sj ON sj.id = m.schlag_jahr_id "
    "INNER JOIN schlag s ON s.id = sj.schlag_id "
    "WHERE s.betrieb_id = ?1 AND sj.jahr = ?2 AND +m.deleted_at IS NULL";

constexpr std::string_view kBodenprobenSql =
    "SELECT schlag_id, art, probe_datum, wert, methode FROM bodenprobe "
    "WHERE schlag_id IN ( SELECT id FROM schlag WHERE betrieb_id = ?1 ) AND deleted_at IS NULL";

constexpr std::string_view kNutzungsartenSql =
    "SELECT schlag_id, nutzungsart FROM flaeche "
    "WHERE schlag_id IN (SELECT id FROM schlag WHERE betrieb_id = ?1) "
    "AND deleted_at IS NULL AND schlag_id IS NOT NULL";

// Each given field's working data, found by the id as the row holds it: the
// statements give one row per measure, sample and parcel. A row of a field
// that was not asked for is read (its columns checked) and passed over, as
// its entry would never be looked at.
class WorkByField {
 public:
  explicit WorkByField(std::span<const std::string> schlag_ids) {
    work_.reserve(schlag_ids.size());
    for (const std::string& id : schlag_ids) work_.try_emplace(id);
  }

  // The entry a row of field `id` adds to; a spare one for a field not asked for.
  SummaryWork& of_row(std::string_view id) {
    const auto it = work_.find(id);
    if (it != work_.end()) return it->second;
    nicht_gefragt_ = SummaryWork{};
    return nicht_gefragt_;
  }

  // What was gathered for a given field (an empty entry if nothing was).
  const SummaryWork& of_given(std::string_view id) const {
    const auto it = work_.find(id);
    return it != work_.end() ? it->second : leer_;
  }

 private:
  TextMap<SummaryWork> work_;
  SummaryWork nicht_gefragt_;
  const SummaryWork leer_;
};

Status read_duengebedarf(db::Connection& conn, const std::string& betrieb_id, int jahr, WorkByField& work) {
  return conn.query_each(kDuengebedarfSql, {betrieb_id, jahr}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    auto& w = work.of_row(c.get<std::string_view>(0));
    w.dbe_vorhanden = true;
    w.stickstoff_bedarf = c.get<double>(1);
    w.phosphor_bedarf = c.get<std::optional<double>>(2);
    w.ermittelt_am = c.get<std::string>(3);
    w.nmin = c.get<std::optional<double>>(4);
    w.dbe_kultur = c.get<std::string>(5);
    return c.status();
  });
}

Status read_gebietsmerkmale(db::Connection& conn, const std::string& betrieb_id, int jahr, WorkByField& work) {
  return conn.query_each(kGebietsmerkmaleSql, {betrieb_id, jahr}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    auto& w = work.of_row(c.get<std::string_view>(0));
    w.nitratbelastet = c.flag(1);
    w.eutrophiert = c.flag(2);
    w.kultur = c.get<std::optional<std::string>>(3);
    return c.status();
  });
}

Status read_massnahmen(db::Connection& conn, const std::string& betrieb_id, int jahr, WorkByField& work) {
  return conn.query_each(kMassnahmenSql, {betrieb_id, jahr}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    auto& w = work.of_row(c.get<std::string_view>(0));
    const auto art = c.get<std::string_view>(1);
    const auto datum = c.get<std::string_view>(2);
    const auto duenger_art = c.get<std::optional<std::string_view>>(3);
    const auto stickstoff = c.get<std::optional<double>>(4);
    const auto phosphor = c.get<std::optional<double>>(5);
    const auto verfuegbar = c.get<std::optional<double>>(6);
    if (auto st = c.status(); !st) return st;
    // The count and the latest date come from the same rows: a text compares
    // byte for byte, as MAX does under the column's collation.
    ++w.massnahmen_count;
    if (!w.letzte_massnahme_datum || *w.letzte_massnahme_datum < datum) {
      w.letzte_massnahme_datum = std::string(datum);
    }
    // The balance and the Nmin warning look at fertilisings alone; the other
    // measures of the year are counted and dated only.
    if (art != kMassnahmeArtDuengung) return {};
    MassnahmeForPreview& m = w.massnahmen.emplace_back();
    m.art = std::string(art);
    m.datum = std::string(datum);
    if (duenger_art) m.duenger_art = std::string(*duenger_art);
    m.stickstoff_gesamt_kg_ha = stickstoff;
    m.phosphor_kg_ha = phosphor;
    m.verfuegbarer_stickstoff_kg_ha = verfuegbar;
    return {};
  });
}

// A field's soil samples of every year: the P sample falls due by its age.
Status read_bodenproben(db::Connection& conn, const std::string& betrieb_id, int, WorkByField& work) {
  return conn.query_each(kBodenprobenSql, {betrieb_id}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    auto& w = work.of_row(c.get<std::string_view>(0));
    BodenprobeKurz p;
    p.art = c.get<std::string>(1);
    p.probe_datum = c.get<std::string>(2);
    p.wert = c.get<double>(3);
    p.methode = c.get<std::string>(4);
    w.proben.push_back(std::move(p));
    return c.status();
  });
}

Status read_nutzungsarten(db::Connection& conn, const std::string& betrieb_id, int, WorkByField& work) {
  return conn.query_each(kNutzungsartenSql, {betrieb_id}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    auto& w = work.of_row(c.get<std::string_view>(0));
    w.nutzungsarten.push_back(c.get<std::string>(1));
    return c.status();
  });
}

// The field's light: red when the balance is red, over a limit or lacks its
// assessment; yellow when the P sample is due or the Nmin sample missing;
// else the balance's own light.
Ampel compliance_ampel_of(const SchlagKarteiStatus& s) {
  const DuengeSaldo& d = s.duenge_saldo;
  if (d.ampel == Ampel::rot || d.dbe_fehlt || d.stickstoff.ueberschritten || d.phosphor.ueberschritten) {
    return Ampel::rot;
  }
  if (s.p_probe_faellig_warnung || s.nmin_fehlt_warnung) return Ampel::gelb;
  return d.ampel;
}

// One field's summary judged by the record card's rules from what was gathered.
SchlagKarteiStatus summarize(const SummaryWork& w, int jahr, double groesse_ha, const Date& heute) {
  SchlagKarteiStatus s;
  s.massnahmen_count = w.massnahmen_count;
  s.letzte_massnahme_datum = w.letzte_massnahme_datum;
  s.dbe_ermittelt_am = w.ermittelt_am;
  s.nitratbelastet = w.nitratbelastet;
  s.eutrophiert = w.eutrophiert;
  s.dbe_stickstoff_bedarf_kg_ha = w.dbe_vorhanden ? std::optional<double>(w.stickstoff_bedarf) : std::nullopt;
  s.dbe_kultur = w.dbe_kultur;
  s.dbe_kultur_abweichend = w.dbe_kultur && w.kultur && !gleiche_hauptkultur(*w.dbe_kultur, *w.kultur, jahr);
  s.duenge_saldo = compute_duenge_saldo(
      w.dbe_vorhanden, netto_stickstoff_bedarf_kg_ha(w.stickstoff_bedarf, w.nmin, is_nur_gruenland(w.nutzungsarten)),
      w.dbe_vorhanden ? w.phosphor_bedarf : std::nullopt, w.massnahmen, w.nitratbelastet, groesse_ha);
  const BodenprobeKurz* nmin = find_latest_nmin_probe(w.proben, jahr);
  if (nmin) {
    s.nmin_probe_datum = nmin->probe_datum;
    s.nmin_kg_ha = nmin->wert;
  }
  s.nmin_fehlt_warnung = nmin_fehlt(has_ackerland_nutzung(w.nutzungsarten), w.dbe_vorhanden, w.massnahmen, nmin);
  s.p_probe_faellig_warnung = is_p_probe_faellig(groesse_ha, w.proben, heute);
  s.compliance_ampel = compliance_ampel_of(s);
  return s;
}

}  // namespace

Result<std::unordered_map<std::string, SchlagKarteiStatus>> load_schlag_kartei_summaries(
    db::Connection& conn, const std::string& betrieb_id, int jahr, std::span<const std::string> schlag_ids,
    const std::unordered_map<std::string, double>& flaechen_ha) {
  std::unordered_map<std::string, SchlagKarteiStatus> out;
  if (schlag_ids.empty()) return out;

  WorkByField work(schlag_ids);
  for (const auto read :
       {read_duengebedarf, read_gebietsmerkmale, read_massnahmen, read_bodenproben, read_nutzungsarten}) {
    if (auto r = read(conn, betrieb_id, jahr, work); !r) return fail(std::move(r.error()));
  }

  const Date heute = heute_lokal();
  out.reserve(schlag_ids.size());
  for (const std::string& id : schlag_ids) {
    const auto ha = flaechen_ha.find(id);
    out.emplace(id, summarize(work.of_given(id), jahr, ha != flaechen_ha.end() ? ha->second : 0.0, heute));
  }
  return out;
}

}  // namespace tessavon::recordbook
