/*
 * Reads the yearly card of a field from the database, derives its balance, warnings and sums in
 * memory, and writes it out as JSON. One path serves a single field, the other all fields of a
 * farm; both fill a SchlagKartei through the same row mappers and end in derive_kartei, so the
 * rules behind the derived values exist once. db_get_schlag_kartei and load_all_schlag_karteien
 * can also write: missing year rows are committed before the measures, samples and assessments are
 * read. derive_kartei has to run after those reads, since it works from the lists already on the
 * card. The SQL texts and the mappers are tied together by column position alone.
 */
#include "recordbook/schlagkartei_card.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "core/text.h"
#include "database/row_columns.h"
#include "recordbook/fruchtwechsel.h"

namespace tessavon::recordbook {
namespace {

// The deletion test sits in the join condition, not in WHERE, so a field whose areas are all
// deleted still yields a row, with size 0. With live areas of 2.5 and 1.5 ha and a deleted one of
// 3 ha the sum is 4. Because of GROUP BY an unknown id gives no row, where a bare SUM would give
// one.
constexpr std::string_view kSchlagSql =
    "SELECT s.id, s.name, s.notizen, COALESCE(SUM(f.groesse_ha), 0) FROM schlag s "
    "LEFT JOIN flaeche f ON f.schlag_id = s.id AND f.deleted_at IS NULL WHERE s.id = ?1 "
    "GROUP BY s.id, s.name, s.notizen";
// Column order is the contract with read_schlag_jahr, which counts from 0 here. The statement for
// all fields repeats the same twelve columns behind two ids.
constexpr std::string_view kSchlagJahrSql =
    "SELECT kultur, eppo_code, sorte, vorfrucht, aussaat_datum, ernte_datum, ertrag_dt_ha, notizen, zwischenfrucht, "
    "zwischenfrucht_bis, nitratbelastet, eutrophiert FROM schlag_jahr WHERE id = ?1";
constexpr std::string_view kDuengebedarfSql =
    "SELECT id, kultur, zielertrag_dt_ha, stickstoff_bedarf_kg_ha, phosphor_bedarf_kg_ha, ermittelt_am, "
    "methode_quelle, nmin_kg_ha FROM duengebedarf WHERE schlag_jahr_id = ?1 AND deleted_at IS NULL";
// A new column belongs at the end of the list, here and in kAlleMassnahmenSql, together with a new
// offset in massnahme_from. Inserted in the middle it would shift all later offsets, and many
// neighbours share a type, so values could land in the wrong member unnoticed.
constexpr std::string_view kMassnahmenSql =
    "SELECT id, art, datum, bezeichnung, duenger_art, menge_pro_ha, menge_einheit, stickstoff_gesamt_kg_ha, "
    "phosphor_kg_ha, verfuegbarer_stickstoff_kg_ha, zulassungsnummer, bbch_stadium, wirkstoff, indikation, "
    "wartezeit_tage, anwender, ertrag_dt_ha, notizen, created_device_id FROM massnahme "
    "WHERE schlag_jahr_id = ?1 AND deleted_at IS NULL ORDER BY datum ASC, created_at ASC";
constexpr std::string_view kBodenprobenSql =
    "SELECT id, probe_datum, art, methode, wert, wert_einheit, p_methode, p_klasse, tiefe_beschreibung, labor, "
    "berichtsnummer, notizen FROM bodenprobe WHERE schlag_id = ?1 AND deleted_at IS NULL "
    "ORDER BY probe_datum DESC, created_at DESC";
// No order is asked for: the land-use kinds serve derive_kartei as a set and do not appear on the
// card as a list.
constexpr std::string_view kNutzungsartenSql =
    "SELECT DISTINCT nutzungsart FROM flaeche WHERE schlag_id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kFlurstueckeSql =
    "SELECT gemarkung, flur, flurstueck FROM flaeche WHERE schlag_id = ?1 AND deleted_at IS NULL ORDER BY name ASC";

// The same reads for every field of a farm and year at once, each row led
// by its field's id. Rows the card lists in order come in that order: the
// card's own statements sort each field's rows with a stable sort of rows
// read in storage order, so equal sort keys stay in rowid order, which the
// `rowid` at the end of each ORDER BY spells out. The field sums are the
// card's sum per field (the same rows in the same order).
constexpr std::string_view kAlleSchlaegeSql =
    "SELECT s.id, s.name, s.notizen, (SELECT COALESCE(SUM(f.groesse_ha), 0) FROM flaeche f "
    "WHERE f.schlag_id = s.id AND f.deleted_at IS NULL) FROM schlag s WHERE s.betrieb_id = ?1 "
    "ORDER BY s.name COLLATE NOCASE ASC";
// Two ids lead each row, the field's and the year row's, so the card's columns start at 2. A field
// without a row for the year is simply absent from the result, which is how read_schlag_jahre
// finds the gaps.
constexpr std::string_view kAlleSchlagJahreSql =
    "SELECT sj.schlag_id, sj.id, sj.kultur, sj.eppo_code, sj.sorte, sj.vorfrucht, sj.aussaat_datum, sj.ernte_datum, "
    "sj.ertrag_dt_ha, sj.notizen, sj.zwischenfrucht, sj.zwischenfrucht_bis, sj.nitratbelastet, sj.eutrophiert "
    "FROM schlag_jahr sj INNER JOIN schlag s ON s.id = sj.schlag_id WHERE s.betrieb_id = ?1 AND sj.jahr = ?2";
// An assessment knows its year row but not its field, so the join over schlag_jahr supplies both
// the leading field id and the year filter.
constexpr std::string_view kAlleDuengebedarfSql =
    "SELECT sj.schlag_id, d.id, d.kultur, d.zielertrag_dt_ha, d.stickstoff_bedarf_kg_ha, d.phosphor_bedarf_kg_ha, "
    "d.ermittelt_am, d.methode_quelle, d.nmin_kg_ha FROM duengebedarf d "
    "INNER JOIN schlag_jahr sj ON sj.id = d.schlag_jahr_id INNER JOIN schlag s ON s.id = sj.schlag_id "
    "WHERE s.betrieb_id = ?1 AND sj.jahr = ?2 AND d.deleted_at IS NULL";
// The unary plus keeps the planner off the index on the nearly always NULL
// `massnahme.deleted_at`, which would select almost every measure.
constexpr std::string_view kAlleMassnahmenSql =
    "SELECT sj.schlag_id, m.id, m.art, m.datum, m.bezeichnung, m.duenger_art, m.menge_pro_ha, m.menge_einheit, "
    "m.stickstoff_gesamt_kg_ha, m.phosphor_kg_ha, m.verfuegbarer_stickstoff_kg_ha, m.zulassungsnummer, "
    "m.bbch_stadium, m.wirkstoff, m.indikation, m.wartezeit_tage, m.anwender, m.ertrag_dt_ha, m.notizen, "
    "m.created_device_id FROM massnahme m INNER JOIN schlag_jahr sj ON sj.id = m.schlag_jahr_id "
    "INNER JOIN schlag s ON s.id = sj.schlag_id WHERE s.betrieb_id = ?1 AND sj.jahr = ?2 AND +m.deleted_at IS NULL "
    "ORDER BY m.datum ASC, m.created_at ASC, m.rowid ASC";
// There is no year filter: samples of all years are loaded, as in the single card, and the rules
// that look at samples choose by date themselves.
constexpr std::string_view kAlleBodenprobenSql =
    "SELECT schlag_id, id, probe_datum, art, methode, wert, wert_einheit, p_methode, p_klasse, tiefe_beschreibung, "
    "labor, berichtsnummer, notizen FROM bodenprobe "
    "WHERE schlag_id IN (SELECT id FROM schlag WHERE betrieb_id = ?1) AND deleted_at IS NULL "
    "ORDER BY probe_datum DESC, created_at DESC, rowid ASC";
// DISTINCT covers the pair of field and kind, so two fields with the same kind keep one row each,
// while two areas of one field with the same kind collapse into one.
constexpr std::string_view kAlleNutzungsartenSql =
    "SELECT DISTINCT schlag_id, nutzungsart FROM flaeche "
    "WHERE schlag_id IN (SELECT id FROM schlag WHERE betrieb_id = ?1) AND deleted_at IS NULL";
constexpr std::string_view kAlleFlurstueckeSql =
    "SELECT schlag_id, gemarkung, flur, flurstueck FROM flaeche "
    "WHERE schlag_id IN (SELECT id FROM schlag WHERE betrieb_id = ?1) AND deleted_at IS NULL "
    "ORDER BY name ASC, rowid ASC";

bool is_duengung(const MassnahmeForPreview& m) { return m.art == kMassnahmeArtDuengung; }

// The members are filled by position. The last three are all optional amounts, so a swapped pair
// would still compile and would put, say, phosphorus into the nitrogen sum.
MassnahmeForPreview for_preview(const KarteiMassnahme& m) {
  return {m.art, m.datum, m.duenger_art, m.stickstoff_gesamt_kg_ha, m.phosphor_kg_ha, m.verfuegbarer_stickstoff_kg_ha};
}

// Appends one mapped value per row and leaves what `out` already holds. The row is added before
// its status is asked, so after a failure `out` can end with a half-read entry; callers must drop
// the list when an error comes back, as those here do.
template <class T>
Result<void> append_rows(db::Connection& conn, std::string_view sql, db::Params params, std::vector<T>& out,
                         T (*map)(db::RowColumns&, int)) {
  return conn.query_each(sql, params, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    out.push_back(map(c, 0));
    return c.status();
  });
}

// The mappers read their columns from `at` on: the card's own statements
// start with them, the statements over all fields put the field's id first.
KarteiMassnahme massnahme_from(db::RowColumns& c, int at) {
  // The offsets 0 to 18 follow the select list of kMassnahmenSql. In the statement for all fields
  // `at` is 1, so the device id, offset 18, comes from column 19.
  KarteiMassnahme m;
  m.id = c.get<std::string>(at + 0);
  m.art = c.get<std::string>(at + 1);
  m.datum = c.get<std::string>(at + 2);
  m.bezeichnung = c.get<std::string>(at + 3);
  // From here on the columns may be NULL and stay empty, so the card can tell an amount that was
  // not entered from an entered 0. The sums treat both as 0.
  m.duenger_art = c.get<std::optional<std::string>>(at + 4);
  m.menge_pro_ha = c.get<std::optional<double>>(at + 5);
  m.menge_einheit = c.get<std::optional<std::string>>(at + 6);
  m.stickstoff_gesamt_kg_ha = c.get<std::optional<double>>(at + 7);
  m.phosphor_kg_ha = c.get<std::optional<double>>(at + 8);
  m.verfuegbarer_stickstoff_kg_ha = c.get<std::optional<double>>(at + 9);
  m.zulassungsnummer = c.get<std::optional<std::string>>(at + 10);
  m.bbch_stadium = c.get<std::optional<std::string>>(at + 11);
  m.wirkstoff = c.get<std::optional<std::string>>(at + 12);
  m.indikation = c.get<std::optional<std::string>>(at + 13);
  m.wartezeit_tage = c.get<std::optional<std::int32_t>>(at + 14);
  m.anwender = c.get<std::optional<std::string>>(at + 15);
  m.ertrag_dt_ha = c.get<std::optional<double>>(at + 16);
  m.notizen = c.get<std::optional<std::string>>(at + 17);
  m.created_device_id = c.get<std::optional<std::string>>(at + 18);
  return m;
}

// Twelve columns, offsets 0 to 11, shared by kBodenprobenSql and kAlleBodenprobenSql. The measured
// value is required, unlike the phosphorus class and the laboratory details.
KarteiBodenprobe bodenprobe_from(db::RowColumns& c, int at) {
  KarteiBodenprobe p;
  p.id = c.get<std::string>(at + 0);
  p.probe_datum = c.get<std::string>(at + 1);
  p.art = c.get<std::string>(at + 2);
  p.methode = c.get<std::string>(at + 3);
  p.wert = c.get<double>(at + 4);
  p.wert_einheit = c.get<std::string>(at + 5);
  p.p_methode = c.get<std::optional<std::string>>(at + 6);
  p.p_klasse = c.get<std::optional<std::string>>(at + 7);
  p.tiefe_beschreibung = c.get<std::optional<std::string>>(at + 8);
  p.labor = c.get<std::optional<std::string>>(at + 9);
  p.berichtsnummer = c.get<std::optional<std::string>>(at + 10);
  p.notizen = c.get<std::optional<std::string>>(at + 11);
  return p;
}

KarteiFlurstueck flurstueck_from(db::RowColumns& c, int at) {
  return {c.get<std::optional<std::string>>(at + 0), c.get<std::optional<std::string>>(at + 1),
          c.get<std::optional<std::string>>(at + 2)};
}

// A named function, because append_rows takes its mapper as a plain function pointer.
std::string nutzungsart_from(db::RowColumns& c, int at) { return c.get<std::string>(at); }

// The year row's own columns, from `at` on.
void read_schlag_jahr(db::RowColumns& c, int at, SchlagKartei& k) {
  k.kultur = c.get<std::optional<std::string>>(at + 0);
  k.eppo_code = c.get<std::optional<std::string>>(at + 1);
  k.sorte = c.get<std::optional<std::string>>(at + 2);
  k.vorfrucht = c.get<std::optional<std::string>>(at + 3);
  k.aussaat_datum = c.get<std::optional<std::string>>(at + 4);
  k.ernte_datum = c.get<std::optional<std::string>>(at + 5);
  k.ertrag_dt_ha = c.get<std::optional<double>>(at + 6);
  // The notes of the year row get a member of their own, since `notizen` on the card already holds
  // the notes of the field itself.
  k.schlag_jahr_notizen = c.get<std::optional<std::string>>(at + 7);
  k.zwischenfrucht = c.get<std::optional<std::string>>(at + 8);
  k.zwischenfrucht_bis = c.get<std::optional<std::string>>(at + 9);
  k.nitratbelastet = c.flag(at + 10);
  k.eutrophiert = c.flag(at + 11);
}

KarteiDuengebedarf duengebedarf_from(db::RowColumns& c, int at) {
  KarteiDuengebedarf d;
  d.id = c.get<std::string>(at + 0);
  d.kultur = c.get<std::string>(at + 1);
  d.zielertrag_dt_ha = c.get<std::optional<double>>(at + 2);
  d.stickstoff_bedarf_kg_ha = c.get<double>(at + 3);
  d.phosphor_bedarf_kg_ha = c.get<std::optional<double>>(at + 4);
  d.ermittelt_am = c.get<std::string>(at + 5);
  d.methode_quelle = c.get<std::optional<std::string>>(at + 6);
  d.nmin_kg_ha = c.get<std::optional<double>>(at + 7);
  return d;
}

// What the card derives from the rows it read: the balance, the warnings
// and the sums. One place for the single card and the cards of all fields.
void derive_kartei(SchlagKartei& k, std::span<const std::string> nutzungsarten, const Date& heute) {
  // The rule functions take short forms of measures and samples, so both lists are reduced once
  // here and shared by the calls below. The order of the card's lists is kept.
  std::vector<MassnahmeForPreview> massnahmen;
  massnahmen.reserve(k.massnahmen.size());
  for (const auto& m : k.massnahmen) massnahmen.push_back(for_preview(m));
  std::vector<BodenprobeKurz> proben;
  proben.reserve(k.bodenproben.size());
  for (const auto& p : k.bodenproben) proben.push_back({p.art, p.probe_datum, p.wert, p.methode});

  const auto& d = k.duengebedarf;
  // Has to be set before the balance, which passes it on to the net nitrogen need.
  k.nur_gruenland = is_nur_gruenland(nutzungsarten);
  // A deviation needs both crops: without an assessment, or without a crop in the year row, the
  // flag is false. The comparison goes by main crop for the card's year, so differing texts alone
  // do not raise it.
  k.dbe_kultur_abweichend = d && k.kultur && !gleiche_hauptkultur(d->kultur, *k.kultur, k.jahr);
  // Without an assessment the need is passed as 0.0, but the first argument says that none exists,
  // so the balance can tell a missing assessment from a real need of zero.
  k.duenge_saldo = compute_duenge_saldo(
      d.has_value(),
      d ? netto_stickstoff_bedarf_kg_ha(d->stickstoff_bedarf_kg_ha, d->nmin_kg_ha, k.nur_gruenland) : 0.0,
      d ? d->phosphor_bedarf_kg_ha : std::nullopt, massnahmen, k.nitratbelastet, k.groesse_ha);
  k.duengebedarf_warnung = compute_duengebedarf_warnung(d ? std::optional<std::string>(d->ermittelt_am) : std::nullopt,
                                                        massnahmen, k.groesse_ha);
  // Takes the latest Nmin sample for the card's year, while the phosphorus check below is given
  // today's date instead. The card of a past year is therefore judged on its phosphorus sample as
  // of the day it is read.
  k.nmin_fehlt_warnung = nmin_fehlt(has_ackerland_nutzung(nutzungsarten), d.has_value(), massnahmen,
                                    find_latest_nmin_probe(proben, k.jahr));
  k.p_probe_faellig_warnung = is_p_probe_faellig(k.groesse_ha, proben, heute);
  k.duengung_summen = compute_duengung_summen(massnahmen, k.groesse_ha);
}

}  // namespace

void write_record(JsonStream& w, const KarteiDuengebedarf& d) {
  w.begin_object()
      .field("id", d.id)
      .field("kultur", d.kultur)
      .field("zielertragDtHa", d.zielertrag_dt_ha)
      .field("stickstoffBedarfKgHa", d.stickstoff_bedarf_kg_ha)
      .field("phosphorBedarfKgHa", d.phosphor_bedarf_kg_ha)
      .field("ermitteltAm", d.ermittelt_am)
      .field("methodeQuelle", d.methode_quelle)
      .field("nminKgHa", d.nmin_kg_ha)
      .end_object();
}

void write_record(JsonStream& w, const DuengebedarfWarnung& warnung) {
  w.begin_object()
      .field("typ", warnung.typ == DuengebedarfWarnung::Typ::fehlt ? "fehlt" : "nach_duengung")
      .field("anzahlDuengungen", warnung.anzahl_duengungen);
  // The date of the first fertilising belongs to the after-fertilising warning only.
  if (warnung.typ == DuengebedarfWarnung::Typ::nach_duengung) {
    // compute_duengebedarf_warnung sets this date whenever it sets the type, so the fallback
    // matters only for a warning put together elsewhere.
    w.field("ersteDuengung", warnung.erste_duengung.value_or(""));
  }
  w.end_object();
}

// Available nitrogen is given per hectare only; the totals for the whole field exist for total
// nitrogen and phosphorus.
void write_record(JsonStream& w, const DuengungSummen& s) {
  w.begin_object()
      .field("stickstoffKgHa", s.stickstoff_kg_ha)
      .field("phosphorKgHa", s.phosphor_kg_ha)
      .field("verfuegbarerStickstoffKgHa", s.verfuegbarer_stickstoff_kg_ha)
      .field("stickstoffKgGesamt", s.stickstoff_kg_gesamt)
      .field("phosphorKgGesamt", s.phosphor_kg_gesamt)
      .end_object();
}

void write_record(JsonStream& w, const KarteiBodenprobe& p) {
  w.begin_object()
      .field("id", p.id)
      .field("probeDatum", p.probe_datum)
      .field("art", p.art)
      .field("methode", p.methode)
      .field("wert", p.wert)
      .field("wertEinheit", p.wert_einheit)
      .field("pMethode", p.p_methode)
      .field("pKlasse", p.p_klasse)
      .field("tiefeBeschreibung", p.tiefe_beschreibung)
      .field("labor", p.labor)
      .field("berichtsnummer", p.berichtsnummer)
      .field("notizen", p.notizen)
      .end_object();
}

void write_record(JsonStream& w, const KarteiMassnahme& m) {
  w.begin_object()
      .field("id", m.id)
      .field("art", m.art)
      .field("datum", m.datum)
      .field("bezeichnung", m.bezeichnung)
      .field("duengerArt", m.duenger_art)
      .field("mengeProHa", m.menge_pro_ha)
      .field("mengeEinheit", m.menge_einheit)
      .field("stickstoffGesamtKgHa", m.stickstoff_gesamt_kg_ha)
      .field("phosphorKgHa", m.phosphor_kg_ha)
      .field("verfuegbarerStickstoffKgHa", m.verfuegbarer_stickstoff_kg_ha)
      .field("zulassungsnummer", m.zulassungsnummer)
      .field("bbchStadium", m.bbch_stadium)
      .field("wirkstoff", m.wirkstoff)
      .field("indikation", m.indikation)
      .field("wartezeitTage", m.wartezeit_tage)
      .field("anwender", m.anwender)
      .field("ertragDtHa", m.ertrag_dt_ha)
      .field("notizen", m.notizen)
      .field("createdDeviceId", m.created_device_id)
      .end_object();
}

void write_record(JsonStream& w, const KarteiFlurstueck& f) {
  w.begin_object().field("gemarkung", f.gemarkung).field("flur", f.flur).field("flurstueck", f.flurstueck).end_object();
}

void write_record(JsonStream& w, const SchlagKartei& k) {
  w.begin_object()
      .field("id", k.id)
      .field("name", k.name)
      .field("notizen", k.notizen)
      .field("groesseHa", k.groesse_ha)
      .field("jahr", k.jahr)
      .field("kultur", k.kultur)
      .field("eppoCode", k.eppo_code)
      .field("sorte", k.sorte)
      .field("vorfrucht", k.vorfrucht)
      .field("aussaatDatum", k.aussaat_datum)
      .field("ernteDatum", k.ernte_datum)
      .field("ertragDtHa", k.ertrag_dt_ha)
      .field("zwischenfrucht", k.zwischenfrucht)
      .field("zwischenfruchtBis", k.zwischenfrucht_bis)
      .field("schlagJahrNotizen", k.schlag_jahr_notizen)
      .key("duengebedarf");
  // Nested values are written by separate calls, each directly after its key. A key and the call
  // that follows it must stay together when members are added or moved, or the value would end up
  // under another name.
  write_optional_record(w, k.duengebedarf);
  w.key("duengebedarfWarnung");
  write_optional_record(w, k.duengebedarf_warnung);
  w.field("dbeKulturAbweichend", k.dbe_kultur_abweichend)
      .field("nminFehltWarnung", k.nmin_fehlt_warnung)
      .field("pProbeFaelligWarnung", k.p_probe_faellig_warnung)
      .field("nitratbelastet", k.nitratbelastet)
      .field("eutrophiert", k.eutrophiert)
      .field("nurGruenland", k.nur_gruenland)
      .key("duengungSummen");
  write_record(w, k.duengung_summen);
  w.key("duengeSaldo");
  write_record(w, k.duenge_saldo);
  w.key("bodenproben");
  write_record_array(w, k.bodenproben);
  w.key("massnahmen");
  write_record_array(w, k.massnahmen);
  w.key("flurstuecke");
  write_record_array(w, k.flurstuecke);
  w.end_object();
}

// Adds up the fertilising measures per hectare and then scales by the field size. Two dressings of
// 60 and 40 kg nitrogen on 10 ha give 100 kg/ha and 1000 kg in all. Other kinds of measure are
// passed over even if they carry amounts, and a missing amount counts as 0.
DuengungSummen compute_duengung_summen(std::span<const MassnahmeForPreview> massnahmen, double groesse_ha) {
  DuengungSummen s;
  for (const auto& m : massnahmen) {
    if (!is_duengung(m)) continue;
    s.stickstoff_kg_ha += m.stickstoff_gesamt_kg_ha.value_or(0.0);
    s.phosphor_kg_ha += m.phosphor_kg_ha.value_or(0.0);
    s.verfuegbarer_stickstoff_kg_ha += m.verfuegbarer_stickstoff_kg_ha.value_or(0.0);
  }
  s.stickstoff_kg_gesamt = groesse_ha * s.stickstoff_kg_ha;
  s.phosphor_kg_gesamt = groesse_ha * s.phosphor_kg_ha;
  return s;
}

// Without any fertilising there is nothing to warn about, whatever the assessment. Otherwise the
// result is a warning that the assessment is missing, that it came after the first fertilising, or
// none. Dates are compared as text, which matches calendar order only for a fixed form with the
// year first, such as 2024-03-15.
std::optional<DuengebedarfWarnung> compute_duengebedarf_warnung(const std::optional<std::string>& ermittelt_am,
                                                                std::span<const MassnahmeForPreview> massnahmen,
                                                                std::optional<double> groesse_ha) {
  // Pointers into the caller's span, which are good for the length of this call; nothing of them
  // leaves the function.
  std::vector<const MassnahmeForPreview*> duengungen;
  for (const auto& m : massnahmen) {
    if (is_duengung(m)) duengungen.push_back(&m);
  }
  if (duengungen.empty()) return std::nullopt;
  // The earliest fertilising must come first for the comparison below, and the function does not
  // rely on the caller having sorted the measures.
  std::stable_sort(duengungen.begin(), duengungen.end(),
                   [](const MassnahmeForPreview* a, const MassnahmeForPreview* b) { return a->datum < b->datum; });
  DuengebedarfWarnung w;
  w.anzahl_duengungen = duengungen.size();
  if (!ermittelt_am) {
    // The exemption is decided on all measures and the field size, not just on the fertilising
    // ones. It applies to a missing assessment alone; one made too late is reported regardless.
    if (!dbe_erforderlich(massnahmen, groesse_ha)) return std::nullopt;
    // This return leaves `typ` at its default, so the default in DuengebedarfWarnung decides which
    // warning is reported here.
    return w;
  }
  // Strictly later: with the first fertilising on 2024-03-10, an assessment of 2024-03-15 warns,
  // and one of 2024-03-10 does not.
  if (*ermittelt_am > duengungen.front()->datum) {
    w.typ = DuengebedarfWarnung::Typ::nach_duengung;
    w.erste_duengung = duengungen.front()->datum;
    return w;
  }
  return std::nullopt;
}

// A field without live areas gives an empty list, not an error.
Result<std::vector<KarteiFlurstueck>> load_kartei_flurstuecke(db::Connection& conn, const std::string& schlag_id) {
  std::vector<KarteiFlurstueck> out;
  if (auto r = append_rows(conn, kFlurstueckeSql, {schlag_id}, out, &flurstueck_from); !r) {
    return fail(std::move(r.error()));
  }
  return out;
}

// The caller must pass the year row that belongs to this field and year. The two are not checked
// against each other: `jahr` goes onto the card and into the rules, while the year's data is found
// by `schlag_jahr_id` alone.
Result<SchlagKartei> load_schlag_kartei(db::Connection& conn, const std::string& schlag_id, std::int32_t jahr,
                                        const std::string& schlag_jahr_id) {
  SchlagKartei k;
  k.jahr = jahr;
  auto schlag = conn.query_row(kSchlagSql, {schlag_id}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    k.id = c.get<std::string>(0);
    k.name = c.get<std::string>(1);
    k.notizen = c.get<std::optional<std::string>>(2);
    k.groesse_ha = c.get<double>(3);
    return c.status();
  });
  if (!schlag) return fail(std::move(schlag.error()));

  auto jahr_row = conn.query_row(kSchlagJahrSql, {schlag_jahr_id}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    read_schlag_jahr(c, 0, k);
    return c.status();
  });
  if (!jahr_row) return fail(std::move(jahr_row.error()));

  auto bedarf = conn.query_each(kDuengebedarfSql, {schlag_jahr_id}, [&](const db::Row& row) -> Result<void> {
    if (k.duengebedarf) return {};  // at most one row per year row
    db::RowColumns c(row);
    k.duengebedarf = duengebedarf_from(c, 0);
    return c.status();
  });
  if (!bedarf) return fail(std::move(bedarf.error()));

  if (auto r = append_rows(conn, kMassnahmenSql, {schlag_jahr_id}, k.massnahmen, &massnahme_from); !r) {
    return fail(std::move(r.error()));
  }
  if (auto r = append_rows(conn, kBodenprobenSql, {schlag_id}, k.bodenproben, &bodenprobe_from); !r) {
    return fail(std::move(r.error()));
  }
  // Needed for the derivation only and not kept on the card.
  std::vector<std::string> nutzungsarten;
  if (auto r = append_rows(conn, kNutzungsartenSql, {schlag_id}, nutzungsarten, &nutzungsart_from); !r) {
    return fail(std::move(r.error()));
  }
  // Measures, samples and the assessment must be on the card by now. The parcels play no part in
  // the rules and can follow later.
  derive_kartei(k, nutzungsarten, heute_lokal());

  auto flurstuecke = load_kartei_flurstuecke(conn, schlag_id);
  if (!flurstuecke) return fail(std::move(flurstuecke.error()));
  k.flurstuecke = std::move(*flurstuecke);
  return k;
}

Result<std::optional<SchlagKartei>> db_get_schlag_kartei(db::Connection& conn, const std::string& betrieb_id,
                                                         const std::string& schlag_id, std::int32_t jahr) {
  // Asked before anything is written, so a request for a field of another farm creates no year
  // row. It is answered with an empty value rather than an error.
  auto belongs = schlag_belongs_to_betrieb(conn, betrieb_id, schlag_id);
  if (!belongs) return fail(std::move(belongs.error()));
  if (!*belongs) return std::optional<SchlagKartei>{};

  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  auto schlag_jahr_id = ensure_schlag_jahr(conn, schlag_id, jahr);
  if (!schlag_jahr_id) return fail(std::move(schlag_jahr_id.error()));
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));

  // Runs after the commit, so a failure while reading leaves the new year row in place, and the
  // next call finds it.
  auto kartei = load_schlag_kartei(conn, schlag_id, jahr, *schlag_jahr_id);
  if (!kartei) return fail(std::move(kartei.error()));
  return std::optional<SchlagKartei>(std::move(*kartei));
}

namespace {

// The cards of all fields while they are read: the cards in name order and
// each field's position among them.
struct KarteiSammlung {
  // Positions are fixed once the cards are read: `index` and `nutzungsarten` refer to them by
  // number, so sorting, inserting or removing cards during the reads would attach rows to the
  // wrong field.
  std::vector<SchlagKartei> karteien;
  // Found by the id as each row holds it, without a copy per row.
  TextMap<std::size_t> index;
  std::vector<std::vector<std::string>> nutzungsarten;
};

// Runs `sql` over all fields; `on_row` gets each row's card (rows of a field
// the farm does not have are passed over) and its columns after the id.
Result<void> for_each_kartei_row(db::Connection& conn, KarteiSammlung& s, std::string_view sql, db::Params params,
                                 const std::function<void(SchlagKartei&, std::size_t, db::RowColumns&)>& on_row) {
  return conn.query_each(sql, params, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    const auto schlag_id = c.get<std::string_view>(0);
    // Checked before the lookup, so that an id that cannot be read ends in an error and is not
    // passed over as an unknown field.
    if (auto st = c.status(); !st) return st;
    const auto it = s.index.find(schlag_id);
    if (it == s.index.end()) return {};
    on_row(s.karteien[it->second], it->second, c);
    // `on_row` returns nothing; a column it fails to read is noted in `c` and comes out here.
    return c.status();
  });
}

// The year rows of the farm's fields: true when every card has its row.
Result<bool> read_schlag_jahre(db::Connection& conn, KarteiSammlung& s, const std::string& betrieb_id,
                               std::int32_t jahr, std::vector<bool>& hat_jahr) {
  // Starts afresh on each run, because load_all_schlag_karteien calls this a second time after
  // creating rows.
  hat_jahr.assign(s.karteien.size(), false);
  auto r = for_each_kartei_row(conn, s, kAlleSchlagJahreSql, {betrieb_id, jahr},
                               [&](SchlagKartei& k, std::size_t i, db::RowColumns& c) {
                                 read_schlag_jahr(c, 2, k);
                                 hat_jahr[i] = true;
                               });
  if (!r) return fail(std::move(r.error()));
  // With three cards and no row for the second, the flags are true, false, true; the search stops
  // at the second and the result is false.
  return std::find(hat_jahr.begin(), hat_jahr.end(), false) == hat_jahr.end();
}

}  // namespace

Result<std::vector<SchlagKartei>> load_all_schlag_karteien(db::Connection& conn, const std::string& betrieb_id,
                                                           std::int32_t jahr) {
  // A fixed number of statements over all fields, then each card put
  // together in memory: the single card's statements once per field would
  // read the same tables once per field.
  KarteiSammlung s;
  // Comes first because all later rows are matched against these cards, and it fixes the order in
  // which they are returned.
  auto r = conn.query_each(kAlleSchlaegeSql, {betrieb_id}, [&](const db::Row& row) -> Result<void> {
    db::RowColumns c(row);
    SchlagKartei k;
    k.jahr = jahr;
    k.id = c.get<std::string>(0);
    k.name = c.get<std::string>(1);
    k.notizen = c.get<std::optional<std::string>>(2);
    k.groesse_ha = c.get<double>(3);
    if (auto st = c.status(); !st) return st;
    // Before the push, the size is the position this card is about to take, 0 for the first. The
    // id must be entered here too, as the next line moves the card away.
    s.index.emplace(k.id, s.karteien.size());
    s.karteien.push_back(std::move(k));
    return {};
  });
  if (!r) return fail(std::move(r.error()));
  if (s.karteien.empty()) return std::move(s.karteien);

  // A field read for the first time in this year gets its year row (and its
  // log entry), all of them in one transaction, in the cards' order.
  std::vector<bool> hat_jahr;
  auto vollstaendig = read_schlag_jahre(conn, s, betrieb_id, jahr, hat_jahr);
  if (!vollstaendig) return fail(std::move(vollstaendig.error()));
  // When all year rows exist, no transaction is opened and the call only reads.
  if (!*vollstaendig) {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return fail(std::move(tx.error()));
    for (std::size_t i = 0; i < s.karteien.size(); ++i) {
      if (hat_jahr[i]) continue;
      if (auto created = create_schlag_jahr(conn, s.karteien[i].id, jahr); !created) {
        return fail(std::move(created.error()));
      }
    }
    if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
    // Reads the new rows back so the cards show what was stored. Cards that were filled before are
    // filled again, which does no harm because read_schlag_jahr assigns and never appends. The
    // lists that do append are read after this point, once.
    vollstaendig = read_schlag_jahre(conn, s, betrieb_id, jahr, hat_jahr);
    if (!vollstaendig) return fail(std::move(vollstaendig.error()));
  }

  const auto run = [&](std::string_view sql, db::Params params,
                       const std::function<void(SchlagKartei&, std::size_t, db::RowColumns&)>& on_row) -> Status {
    if (auto q = for_each_kartei_row(conn, s, sql, params, on_row); !q) return fail(std::move(q.error()));
    return {};
  };
  if (auto q = run(kAlleDuengebedarfSql, {betrieb_id, jahr},
                   [](SchlagKartei& k, std::size_t, db::RowColumns& c) {
                     // The first row wins, as in load_schlag_kartei.
                     if (!k.duengebedarf) k.duengebedarf = duengebedarf_from(c, 1);
                   });
      !q) {
    return fail(std::move(q.error()));
  }
  // Rows of different fields come mixed by date, yet each card stays in order. If field A has
  // measures on 1 and 5 March and field B on 2 March, A receives its two in that sequence.
  if (auto q =
          run(kAlleMassnahmenSql, {betrieb_id, jahr},
              [](SchlagKartei& k, std::size_t, db::RowColumns& c) { k.massnahmen.push_back(massnahme_from(c, 1)); });
      !q) {
    return fail(std::move(q.error()));
  }
  if (auto q =
          run(kAlleBodenprobenSql, {betrieb_id},
              [](SchlagKartei& k, std::size_t, db::RowColumns& c) { k.bodenproben.push_back(bodenprobe_from(c, 1)); });
      !q) {
    return fail(std::move(q.error()));
  }
  // One list per card, sized before the query because its rows are stored by position. A field
  // without live areas keeps an empty list, which the derivation below still reads.
  s.nutzungsarten.resize(s.karteien.size());
  if (auto q = run(kAlleNutzungsartenSql, {betrieb_id},
                   [&](SchlagKartei&, std::size_t i, db::RowColumns& c) {
                     s.nutzungsarten[i].push_back(nutzungsart_from(c, 1));
                   });
      !q) {
    return fail(std::move(q.error()));
  }
  if (auto q =
          run(kAlleFlurstueckeSql, {betrieb_id},
              [](SchlagKartei& k, std::size_t, db::RowColumns& c) { k.flurstuecke.push_back(flurstueck_from(c, 1)); });
      !q) {
    return fail(std::move(q.error()));
  }

  // Taken once, so all cards are judged against the same day even if the loop runs past midnight.
  const Date heute = heute_lokal();
  for (std::size_t i = 0; i < s.karteien.size(); ++i) derive_kartei(s.karteien[i], s.nutzungsarten[i], heute);
  // The list is a member of `s`, not a local variable of its own, so without the explicit move all
  // cards would be copied.
  return std::move(s.karteien);
}

}  // namespace tessavon::recordbook
