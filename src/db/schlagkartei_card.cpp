/*
 * Assembles the SchlagKartei of one schlag for one year and turns it into JSON.
 * db_get_schlag_kartei checks that the schlag belongs to the betrieb, makes sure of the year row
 * in a transaction and passes its id to load_schlag_kartei. That function first fills the card
 * from several queries and then derives balance, warnings and sums from the loaded rows, so the
 * queries must come before the calculations. load_all_schlag_karteien repeats this for each schlag
 * of a betrieb. The queries are read by column position, so a SELECT list and its reader must
 * change together.
 */
#include "db/schlagkartei_card.h"

#include <algorithm>

#include "db/row_columns.h"

namespace tessavon::db {
namespace {

// The deleted_at test sits in the join condition, so a schlag whose flaeche rows are all deleted
// still yields its row; in the WHERE clause it would drop out. COALESCE then turns the empty sum
// into 0. Live areas of 2.5 and 1.5 with a deleted one of 3.0 give 4.0.
constexpr std::string_view kSchlagSql =
    "SELECT s.id, s.name, s.notizen, COALESCE(SUM(f.groesse_ha), 0) FROM schlag s "
    "LEFT JOIN flaeche f ON f.schlag_id = s.id AND f.deleted_at IS NULL WHERE s.id = ?1 "
    "GROUP BY s.id, s.name, s.notizen";
// Both sides of a year: columns 0 to 9 are read as optional values, 10 and 11 as flags in
// load_schlag_kartei.
constexpr std::string_view kSchlagJahrSql =
    "SELECT kultur, eppo_code, sorte, vorfrucht, aussaat_datum, ernte_datum, ertrag_dt_ha, notizen, zwischenfrucht, "
    "zwischenfrucht_bis, nitratbelastet, eutrophiert FROM schlag_jahr WHERE id = ?1";
constexpr std::string_view kDuengebedarfSql =
    "SELECT id, kultur, zielertrag_dt_ha, stickstoff_bedarf_kg_ha, phosphor_bedarf_kg_ha, ermittelt_am, "
    "methode_quelle, nmin_kg_ha FROM duengebedarf WHERE schlag_jahr_id = ?1 AND deleted_at IS NULL";
// Oldest first, with entries of the same datum in the order they were created. The card keeps this
// order in its JSON.
constexpr std::string_view kMassnahmenSql =
    "SELECT id, art, datum, bezeichnung, duenger_art, menge_pro_ha, menge_einheit, stickstoff_gesamt_kg_ha, "
    "phosphor_kg_ha, verfuegbarer_stickstoff_kg_ha, zulassungsnummer, bbch_stadium, wirkstoff, indikation, "
    "wartezeit_tage, anwender, ertrag_dt_ha, notizen, created_device_id FROM massnahme "
    "WHERE schlag_jahr_id = ?1 AND deleted_at IS NULL ORDER BY datum ASC, created_at ASC";
// Newest sample first. Samples hang on the schlag and not on the year row, so a card also carries
// those of other years.
constexpr std::string_view kBodenprobenSql =
    "SELECT id, probe_datum, art, methode, wert, wert_einheit, p_methode, p_klasse, tiefe_beschreibung, labor, "
    "berichtsnummer, notizen FROM bodenprobe WHERE schlag_id = ?1 AND deleted_at IS NULL "
    "ORDER BY probe_datum DESC, created_at DESC";
// DISTINCT because the check that uses the result needs only the kinds that occur, not one entry
// per flaeche.
constexpr std::string_view kNutzungsartenSql =
    "SELECT DISTINCT nutzungsart FROM flaeche WHERE schlag_id = ?1 AND deleted_at IS NULL";
// Sorted by a column that is not selected, so the order cannot be rebuilt from the result.
constexpr std::string_view kFlurstueckeSql =
    "SELECT gemarkung, flur, flurstueck FROM flaeche WHERE schlag_id = ?1 AND deleted_at IS NULL ORDER BY name ASC";

// The one test for what counts in both the sums and the duengebedarf warning, so the two agree on
// which entries they cover.
bool is_duengung(const MassnahmeForPreview& m) { return m.art == kMassnahmeArtDuengung; }

// Filled by position: the values must stay in the order in which MassnahmeForPreview declares its
// fields. The three amounts have the same type, so a swap would compile unnoticed.
MassnahmeForPreview for_preview(const KarteiMassnahme& m) {
  return {m.art, m.datum, m.duenger_art, m.stickstoff_gesamt_kg_ha, m.phosphor_kg_ha, m.verfuegbarer_stickstoff_kg_ha};
}

// Runs a query and appends one mapped object per row. A mapper returns its object even when a
// column could not be read; the error comes out of c.status() afterwards. On failure `out` can
// therefore end with a partly filled element, and the callers here return the error instead of
// using it.
template <class T>
DbResult<void> append_rows(Connection& conn, std::string_view sql, Params params, std::vector<T>& out,
                           T (*map)(RowColumns&)) {
  return conn.query_each(sql, params, [&](const Row& row) -> DbResult<void> {
    RowColumns c(row);
    out.push_back(map(c));
    return c.status();
  });
}

// The indexes follow kMassnahmenSql. Columns read as optional keep a missing value apart from 0 or
// empty text, a difference that reaches the JSON as null.
KarteiMassnahme massnahme_from(RowColumns& c) {
  KarteiMassnahme m;
  m.id = c.get<std::string>(0);
  m.art = c.get<std::string>(1);
  m.datum = c.get<std::string>(2);
  m.bezeichnung = c.get<std::string>(3);
  m.duenger_art = c.get<std::optional<std::string>>(4);
  m.menge_pro_ha = c.get<std::optional<double>>(5);
  m.menge_einheit = c.get<std::optional<std::string>>(6);
  m.stickstoff_gesamt_kg_ha = c.get<std::optional<double>>(7);
  m.phosphor_kg_ha = c.get<std::optional<double>>(8);
  m.verfuegbarer_stickstoff_kg_ha = c.get<std::optional<double>>(9);
  m.zulassungsnummer = c.get<std::optional<std::string>>(10);
  m.bbch_stadium = c.get<std::optional<std::string>>(11);
  m.wirkstoff = c.get<std::optional<std::string>>(12);
  m.indikation = c.get<std::optional<std::string>>(13);
  m.wartezeit_tage = c.get<std::optional<std::int32_t>>(14);
  m.anwender = c.get<std::optional<std::string>>(15);
  m.ertrag_dt_ha = c.get<std::optional<double>>(16);
  m.notizen = c.get<std::optional<std::string>>(17);
  m.created_device_id = c.get<std::optional<std::string>>(18);
  return m;
}

// The indexes follow kBodenprobenSql. Unlike the amounts of a massnahme, wert is read as a
// required number.
KarteiBodenprobe bodenprobe_from(RowColumns& c) {
  KarteiBodenprobe p;
  p.id = c.get<std::string>(0);
  p.probe_datum = c.get<std::string>(1);
  p.art = c.get<std::string>(2);
  p.methode = c.get<std::string>(3);
  p.wert = c.get<double>(4);
  p.wert_einheit = c.get<std::string>(5);
  p.p_methode = c.get<std::optional<std::string>>(6);
  p.p_klasse = c.get<std::optional<std::string>>(7);
  p.tiefe_beschreibung = c.get<std::optional<std::string>>(8);
  p.labor = c.get<std::optional<std::string>>(9);
  p.berichtsnummer = c.get<std::optional<std::string>>(10);
  p.notizen = c.get<std::optional<std::string>>(11);
  return p;
}

// Braced initializers are evaluated left to right, and the three values must match the field order
// of KarteiFlurstueck.
KarteiFlurstueck flurstueck_from(RowColumns& c) {
  return {c.get<std::optional<std::string>>(0), c.get<std::optional<std::string>>(1),
          c.get<std::optional<std::string>>(2)};
}

std::string nutzungsart_from(RowColumns& c) { return c.get<std::string>(0); }

}  // namespace

// Missing values are written as null and not left out, so a reader finds the same keys in each
// object.
Json to_json(const KarteiDuengebedarf& d) {
  Json j = Json::object();
  j["id"] = d.id;
  j["kultur"] = d.kultur;
  j["zielertragDtHa"] = json_or_null(d.zielertrag_dt_ha);
  j["stickstoffBedarfKgHa"] = d.stickstoff_bedarf_kg_ha;
  j["phosphorBedarfKgHa"] = json_or_null(d.phosphor_bedarf_kg_ha);
  j["ermitteltAm"] = d.ermittelt_am;
  j["methodeQuelle"] = json_or_null(d.methode_quelle);
  j["nminKgHa"] = json_or_null(d.nmin_kg_ha);
  return j;
}

// The key ersteDuengung exists only for "nach_duengung"; for "fehlt" it is left out altogether,
// not set to null.
Json to_json(const DuengebedarfWarnung& w) {
  Json j = Json::object();
  j["typ"] = w.typ == DuengebedarfWarnung::Typ::fehlt ? "fehlt" : "nach_duengung";
  j["anzahlDuengungen"] = w.anzahl_duengungen;
  if (w.typ == DuengebedarfWarnung::Typ::nach_duengung) j["ersteDuengung"] = w.erste_duengung.value_or("");
  return j;
}

// The sums are plain numbers, so a year without any fertilizing shows 0 and not null.
Json to_json(const DuengungSummen& s) {
  Json j = Json::object();
  j["stickstoffKgHa"] = s.stickstoff_kg_ha;
  j["phosphorKgHa"] = s.phosphor_kg_ha;
  j["verfuegbarerStickstoffKgHa"] = s.verfuegbarer_stickstoff_kg_ha;
  j["stickstoffKgGesamt"] = s.stickstoff_kg_gesamt;
  j["phosphorKgGesamt"] = s.phosphor_kg_gesamt;
  return j;
}

Json to_json(const KarteiBodenprobe& p) {
  Json j = Json::object();
  j["id"] = p.id;
  j["probeDatum"] = p.probe_datum;
  j["art"] = p.art;
  j["methode"] = p.methode;
  j["wert"] = p.wert;
  j["wertEinheit"] = p.wert_einheit;
  j["pMethode"] = json_or_null(p.p_methode);
  j["pKlasse"] = json_or_null(p.p_klasse);
  j["tiefeBeschreibung"] = json_or_null(p.tiefe_beschreibung);
  j["labor"] = json_or_null(p.labor);
  j["berichtsnummer"] = json_or_null(p.berichtsnummer);
  j["notizen"] = json_or_null(p.notizen);
  return j;
}

Json to_json(const KarteiMassnahme& m) {
  Json j = Json::object();
  j["id"] = m.id;
  j["art"] = m.art;
  j["datum"] = m.datum;
  j["bezeichnung"] = m.bezeichnung;
  j["duengerArt"] = json_or_null(m.duenger_art);
  j["mengeProHa"] = json_or_null(m.menge_pro_ha);
  j["mengeEinheit"] = json_or_null(m.menge_einheit);
  j["stickstoffGesamtKgHa"] = json_or_null(m.stickstoff_gesamt_kg_ha);
  j["phosphorKgHa"] = json_or_null(m.phosphor_kg_ha);
  j["verfuegbarerStickstoffKgHa"] = json_or_null(m.verfuegbarer_stickstoff_kg_ha);
  j["zulassungsnummer"] = json_or_null(m.zulassungsnummer);
  j["bbchStadium"] = json_or_null(m.bbch_stadium);
  j["wirkstoff"] = json_or_null(m.wirkstoff);
  j["indikation"] = json_or_null(m.indikation);
  j["wartezeitTage"] = json_or_null(m.wartezeit_tage);
  j["anwender"] = json_or_null(m.anwender);
  j["ertragDtHa"] = json_or_null(m.ertrag_dt_ha);
  j["notizen"] = json_or_null(m.notizen);
  j["createdDeviceId"] = json_or_null(m.created_device_id);
  return j;
}

Json to_json(const KarteiFlurstueck& f) {
  Json j = Json::object();
  j["gemarkung"] = json_or_null(f.gemarkung);
  j["flur"] = json_or_null(f.flur);
  j["flurstueck"] = json_or_null(f.flurstueck);
  return j;
}

// Nested parts go through the overloads above. A missing duengebedarf or warning becomes null,
// while the sums and the balance are always present.
Json to_json(const SchlagKartei& k) {
  Json j = Json::object();
  j["id"] = k.id;
  j["name"] = k.name;
  j["notizen"] = json_or_null(k.notizen);
  j["groesseHa"] = k.groesse_ha;
  j["jahr"] = k.jahr;
  j["kultur"] = json_or_null(k.kultur);
  j["eppoCode"] = json_or_null(k.eppo_code);
  j["sorte"] = json_or_null(k.sorte);
  j["vorfrucht"] = json_or_null(k.vorfrucht);
  j["aussaatDatum"] = json_or_null(k.aussaat_datum);
  j["ernteDatum"] = json_or_null(k.ernte_datum);
  j["ertragDtHa"] = json_or_null(k.ertrag_dt_ha);
  j["zwischenfrucht"] = json_or_null(k.zwischenfrucht);
  j["zwischenfruchtBis"] = json_or_null(k.zwischenfrucht_bis);
  j["schlagJahrNotizen"] = json_or_null(k.schlag_jahr_notizen);
  // Json(nullptr) is spelled out because both branches of the conditional must have a common type.
  j["duengebedarf"] = k.duengebedarf ? to_json(*k.duengebedarf) : Json(nullptr);
  j["duengebedarfWarnung"] = k.duengebedarf_warnung ? to_json(*k.duengebedarf_warnung) : Json(nullptr);
  j["nminFehltWarnung"] = k.nmin_fehlt_warnung;
  j["pProbeFaelligWarnung"] = k.p_probe_faellig_warnung;
  j["nitratbelastet"] = k.nitratbelastet;
  j["eutrophiert"] = k.eutrophiert;
  j["duengungSummen"] = to_json(k.duengung_summen);
  j["duengeSaldo"] = to_json(k.duenge_saldo);
  j["bodenproben"] = json_array(k.bodenproben);
  j["massnahmen"] = json_array(k.massnahmen);
  j["flurstuecke"] = json_array(k.flurstuecke);
  return j;
}

// Adds up the amounts per hectare of the fertilizing entries and scales nitrogen and phosphorus by
// the area. Entries with 60 and 40 kg/ha of nitrogen on 4 ha give 100 kg/ha and 400 kg in total.
// The available nitrogen is summed per hectare only.
DuengungSummen compute_duengung_summen(std::span<const MassnahmeForPreview> massnahmen, double groesse_ha) {
  DuengungSummen s;
  for (const auto& m : massnahmen) {
    if (!is_duengung(m)) continue;
    // A missing amount counts as 0, so the result does not show whether an entry had no value or a
    // zero.
    s.stickstoff_kg_ha += m.stickstoff_gesamt_kg_ha.value_or(0.0);
    s.phosphor_kg_ha += m.phosphor_kg_ha.value_or(0.0);
    s.verfuegbarer_stickstoff_kg_ha += m.verfuegbarer_stickstoff_kg_ha.value_or(0.0);
  }
  // Scaled after the loop, from the finished sums. An area of 0, as for a schlag without live
  // flaeche rows, gives totals of 0 while the values per hectare remain.
  s.stickstoff_kg_gesamt = groesse_ha * s.stickstoff_kg_ha;
  s.phosphor_kg_gesamt = groesse_ha * s.phosphor_kg_ha;
  return s;
}

// Three outcomes: no warning without fertilizing, a warning when ermittelt_am is missing, and one
// of typ nach_duengung when it lies after the first fertilizing. With "2024-03-10" against a first
// entry of "2024-03-01" it warns; the same day on both sides does not.
std::optional<DuengebedarfWarnung> compute_duengebedarf_warnung(const std::optional<std::string>& ermittelt_am,
                                                                std::span<const MassnahmeForPreview> massnahmen) {
  // Pointers into the caller's span, so sorting leaves its order alone. They are used only within
  // this call.
  std::vector<const MassnahmeForPreview*> duengungen;
  for (const auto& m : massnahmen) {
    if (is_duengung(m)) duengungen.push_back(&m);
  }
  if (duengungen.empty()) return std::nullopt;
  // The input need not be sorted, because this function does not rely on the query's order. Only
  // the earliest entry and the count are used afterwards.
  std::stable_sort(duengungen.begin(), duengungen.end(),
                   [](const MassnahmeForPreview* a, const MassnahmeForPreview* b) { return a->datum < b->datum; });
  DuengebedarfWarnung w;
  w.anzahl_duengungen = duengungen.size();
  // Returned with the typ that a new DuengebedarfWarnung starts with, and without erste_duengung.
  if (!ermittelt_am) return w;
  // Compared as text, which matches calendar order only for year-first dates with padded parts,
  // such as "2024-03-01".
  if (*ermittelt_am > duengungen.front()->datum) {
    w.typ = DuengebedarfWarnung::Typ::nach_duengung;
    w.erste_duengung = duengungen.front()->datum;
    return w;
  }
  return std::nullopt;
}

// A step of its own with external linkage, so the list can be loaded without building a whole
// card.
DbResult<std::vector<KarteiFlurstueck>> load_kartei_flurstuecke(Connection& conn, const std::string& schlag_id) {
  std::vector<KarteiFlurstueck> out;
  if (auto r = append_rows(conn, kFlurstueckeSql, {schlag_id}, out, &flurstueck_from); !r) {
    return std::unexpected(r.error());
  }
  return out;
}

// Expects schlag_jahr_id to be the year row of this schlag and jahr; neither is checked here, and
// jahr is copied into the card as given. It opens no transaction. The first error ends the load
// and the partly filled card is dropped.
DbResult<SchlagKartei> load_schlag_kartei(Connection& conn, const std::string& schlag_id, std::int32_t jahr,
                                          const std::string& schlag_jahr_id) {
  SchlagKartei k;
  k.jahr = jahr;
  auto schlag = conn.query_row(kSchlagSql, {schlag_id}, [&](const Row& row) -> DbResult<void> {
    RowColumns c(row);
    k.id = c.get<std::string>(0);
    k.name = c.get<std::string>(1);
    k.notizen = c.get<std::optional<std::string>>(2);
    k.groesse_ha = c.get<double>(3);
    return c.status();
  });
  if (!schlag) return std::unexpected(schlag.error());

  // Both this query and the one before fill `k` directly through the captured reference, and
  // c.status() after the last column reports a failed read.
  auto jahr_row = conn.query_row(kSchlagJahrSql, {schlag_jahr_id}, [&](const Row& row) -> DbResult<void> {
    RowColumns c(row);
    k.kultur = c.get<std::optional<std::string>>(0);
    k.eppo_code = c.get<std::optional<std::string>>(1);
    k.sorte = c.get<std::optional<std::string>>(2);
    k.vorfrucht = c.get<std::optional<std::string>>(3);
    k.aussaat_datum = c.get<std::optional<std::string>>(4);
    k.ernte_datum = c.get<std::optional<std::string>>(5);
    k.ertrag_dt_ha = c.get<std::optional<double>>(6);
    k.schlag_jahr_notizen = c.get<std::optional<std::string>>(7);
    k.zwischenfrucht = c.get<std::optional<std::string>>(8);
    k.zwischenfrucht_bis = c.get<std::optional<std::string>>(9);
    k.nitratbelastet = c.flag(10);
    k.eutrophiert = c.flag(11);
    return c.status();
  });
  if (!jahr_row) return std::unexpected(jahr_row.error());

  // No row is a normal case: k.duengebedarf stays empty, and the calculations below treat that as
  // a requirement not yet determined.
  auto bedarf = conn.query_each(kDuengebedarfSql, {schlag_jahr_id}, [&](const Row& row) -> DbResult<void> {
    if (k.duengebedarf) return {};  // at most one row per year row
    RowColumns c(row);
    KarteiDuengebedarf d;
    d.id = c.get<std::string>(0);
    d.kultur = c.get<std::string>(1);
    d.zielertrag_dt_ha = c.get<std::optional<double>>(2);
    d.stickstoff_bedarf_kg_ha = c.get<double>(3);
    d.phosphor_bedarf_kg_ha = c.get<std::optional<double>>(4);
    d.ermittelt_am = c.get<std::string>(5);
    d.methode_quelle = c.get<std::optional<std::string>>(6);
    d.nmin_kg_ha = c.get<std::optional<double>>(7);
    k.duengebedarf = std::move(d);
    return c.status();
  });
  if (!bedarf) return std::unexpected(bedarf.error());

  if (auto r = append_rows(conn, kMassnahmenSql, {schlag_jahr_id}, k.massnahmen, &massnahme_from); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = append_rows(conn, kBodenprobenSql, {schlag_id}, k.bodenproben, &bodenprobe_from); !r) {
    return std::unexpected(r.error());
  }
  // Serves only the nmin check below and is not part of the card.
  std::vector<std::string> nutzungsarten;
  if (auto r = append_rows(conn, kNutzungsartenSql, {schlag_id}, nutzungsarten, &nutzungsart_from); !r) {
    return std::unexpected(r.error());
  }

  // The calculations take reduced copies, so they do not depend on the full card types. They are
  // built only now because k.massnahmen and k.bodenproben must be complete.
  std::vector<MassnahmeForPreview> massnahmen;
  massnahmen.reserve(k.massnahmen.size());
  for (const auto& m : k.massnahmen) massnahmen.push_back(for_preview(m));
  std::vector<BodenprobeKurz> proben;
  proben.reserve(k.bodenproben.size());
  for (const auto& p : k.bodenproben) proben.push_back({p.art, p.probe_datum, p.wert, p.methode});

  // A reference, not a copy. Whether a requirement exists is passed on separately, since the 0.0
  // used in its absence could also be a real value.
  const auto& d = k.duengebedarf;
  k.duenge_saldo = compute_duenge_saldo(d.has_value(), d ? d->stickstoff_bedarf_kg_ha : 0.0,
                                        d ? d->phosphor_bedarf_kg_ha : std::nullopt, massnahmen, k.nitratbelastet);
  const Date heute = heute_lokal();
  // An absent duengebedarf becomes an absent date, which leads to the missing case if there was
  // any fertilizing.
  k.duengebedarf_warnung =
      compute_duengebedarf_warnung(d ? std::optional<std::string>(d->ermittelt_am) : std::nullopt, massnahmen);
  // The probe is looked up for the card's year, whereas the phosphorus check below goes by today's
  // date. Showing an old card can therefore give a different phosphorus warning later although its
  // data did not change.
  k.nmin_fehlt_warnung = nmin_fehlt(has_ackerland_nutzung(nutzungsarten), d.has_value(), massnahmen,
                                    find_latest_nmin_probe(proben, jahr));
  k.p_probe_faellig_warnung = is_p_probe_faellig(k.groesse_ha, proben, heute);
  // Uses k.groesse_ha from the first query, so the size must be loaded before this point.
  k.duengung_summen = compute_duengung_summen(massnahmen, k.groesse_ha);

  auto flurstuecke = load_kartei_flurstuecke(conn, schlag_id);
  if (!flurstuecke) return std::unexpected(flurstuecke.error());
  k.flurstuecke = std::move(*flurstuecke);
  return k;
}

// An empty optional means the schlag does not belong to this betrieb; errors come back as text.
// The ownership check comes first so that no year row is touched for a foreign schlag.
Result<std::optional<SchlagKartei>> db_get_schlag_kartei(Connection& conn, const std::string& betrieb_id,
                                                         const std::string& schlag_id, std::int32_t jahr) {
  auto belongs = schlag_belongs_to_betrieb(conn, betrieb_id, schlag_id);
  if (!belongs) return fail(db_error_to_string(belongs.error()));
  if (!*belongs) return std::optional<SchlagKartei>{};

  // Although this is a read for the caller, getting the year row can write, hence the transaction.
  // It is committed before the card is loaded, so a later load error does not undo the year row.
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(db_error_to_string(tx.error()));
  auto schlag_jahr_id = ensure_schlag_jahr(conn, schlag_id, jahr);
  if (!schlag_jahr_id) return fail(std::move(schlag_jahr_id.error()));
  if (auto c = tx->commit(); !c) return fail(db_error_to_string(c.error()));

  auto kartei = load_schlag_kartei(conn, schlag_id, jahr, *schlag_jahr_id);
  if (!kartei) return fail(db_error_to_string(kartei.error()));
  return std::optional<SchlagKartei>(std::move(*kartei));
}

// Returns all cards or an error: one failing card ends the whole call. The cards come in the order
// of the names, ignoring ASCII case.
Result<std::vector<SchlagKartei>> load_all_schlag_karteien(Connection& conn, const std::string& betrieb_id,
                                                           std::int32_t jahr) {
  // The ids are collected first, so the list query has finished before the loop runs further
  // queries and transactions on the same connection.
  std::vector<std::string> ids;
  auto r = conn.query_each("SELECT id FROM schlag WHERE betrieb_id = ?1 ORDER BY name COLLATE NOCASE ASC",
                           {betrieb_id}, [&](const Row& row) -> DbResult<void> {
                             auto id = row.get<std::string>(0);
                             if (!id) return std::unexpected(id.error());
                             ids.push_back(std::move(*id));
                             return {};
                           });
  if (!r) return fail(db_error_to_string(r.error()));
  std::vector<SchlagKartei> out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    auto kartei = db_get_schlag_kartei(conn, betrieb_id, id, jahr);
    if (!kartei) return fail(std::move(kartei.error()));
    // An empty result is skipped, so the list can be shorter than the ids.
    if (*kartei) out.push_back(std::move(**kartei));
  }
  return out;
}

}  // namespace tessavon::db
