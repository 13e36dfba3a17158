// The record book's result records: the nutrient balance of a field
// (`DuengeSaldo`) with its traffic light, the year summary of a field
// (`SchlagKarteiStatus`) and the field list row built on it
// (`SchlagListItem`), the farm's nitrogen summary (`DuengeSaldoBetrieb`), and
// the field record card (`SchlagKartei`) with its parts, as the record book's
// reads build them and the register's screens, the PDF export and the mobile
// view read them, with their JSON writers.
//
// Contract: plain values; the writers only write (the JSON forms are fixed
// by the front end and the stored answers). Nothing here touches the
// database, so the exports may include it without the repositories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"

namespace tessavon::recordbook {

enum class Ampel { gruen, gelb, rot };

std::string_view to_text(Ampel ampel);

struct DuengeSaldoNaehrstoff {
  std::optional<double> ermittelt_kg_ha;
  double geduengt_kg_ha = 0.0;
  double offen_kg_ha = 0.0;
  bool ueberschritten = false;
};

// The organic nitrogen of a field against 170 kg N/ha. The two flags are set
// only where the limit binds the field (a nitrate-polluted area):
// `ausgeschoepft` above the limit, `warnung` from 90 % of it up to the limit
// itself.
struct DuengeSaldoOrganisch {
  double ausgebracht_kg_ha = 0.0;
  double grenze_kg_ha = 170.0;
  bool ausgeschoepft = false;
  bool warnung = false;
};

struct DuengeSaldo {
  DuengeSaldoNaehrstoff stickstoff;
  DuengeSaldoNaehrstoff phosphor;
  DuengeSaldoOrganisch organischer_stickstoff;
  Ampel ampel = Ampel::gelb;
  bool dbe_fehlt = false;
};

void write_record(JsonStream& w, const DuengeSaldoNaehrstoff& naehrstoff);
void write_record(JsonStream& w, const DuengeSaldoOrganisch& organisch);
void write_record(JsonStream& w, const DuengeSaldo& saldo);

// The year summary of one field that the field list shows.
struct SchlagKarteiStatus {
  std::int64_t massnahmen_count = 0;
  std::optional<std::string> letzte_massnahme_datum;
  std::optional<std::string> dbe_ermittelt_am;
  // The nitrogen need as entered in the year's assessment, before its Nmin:
  // the balance shows the net need, and a form that writes the assessment
  // anew starts from what was entered.
  std::optional<double> dbe_stickstoff_bedarf_kg_ha;
  // The crop the assessment was made for, and whether it is another main
  // crop than the year's.
  std::optional<std::string> dbe_kultur;
  bool dbe_kultur_abweichend = false;
  std::optional<std::string> nmin_probe_datum;
  std::optional<double> nmin_kg_ha;
  bool nmin_fehlt_warnung = false;
  bool p_probe_faellig_warnung = false;
  bool nitratbelastet = false;
  bool eutrophiert = false;
  DuengeSaldo duenge_saldo;
  Ampel compliance_ampel = Ampel::gelb;
};

// One field of the field list: its own columns and its year summary.
struct SchlagListItem {
  std::string id;
  std::string name;
  std::optional<std::string> notizen;
  std::int64_t flaeche_count = 0;
  double groesse_ha = 0.0;
  std::optional<std::string> kultur;
  std::optional<std::string> vorfrucht;
  bool gewaesserrandstreifen_relevant = false;
  bool gloez_relevant = false;
  std::optional<std::string> schutzhinweis;
  SchlagKarteiStatus status;
};

void write_record(JsonStream& w, const SchlagListItem& item);

struct DuengeSaldoBetrieb {
  int jahr = 0;
  std::uint64_t schlaege_mit_offenem_n = 0;
  std::uint64_t schlaege_ueberschritten = 0;
  std::uint64_t schlaege_ohne_dbe_mit_duengung = 0;
  double gesamt_n_offen_kg = 0.0;
};

void write_record(JsonStream& w, const DuengeSaldoBetrieb& saldo);

struct KarteiDuengebedarf {
  std::string id;
  std::string kultur;
  std::optional<double> zielertrag_dt_ha;
  double stickstoff_bedarf_kg_ha = 0.0;
  std::optional<double> phosphor_bedarf_kg_ha;
  std::string ermittelt_am;
  std::optional<std::string> methode_quelle;
  std::optional<double> nmin_kg_ha;
};

// Fertilising booked without the need assessment ("fehlt"), or before it
// ("nach_duengung", with the first fertilising date).
struct DuengebedarfWarnung {
  enum class Typ { fehlt, nach_duengung };
  Typ typ = Typ::fehlt;
  std::uint64_t anzahl_duengungen = 0;
  std::optional<std::string> erste_duengung;
};

struct DuengungSummen {
  double stickstoff_kg_ha = 0.0;
  double phosphor_kg_ha = 0.0;
  double verfuegbarer_stickstoff_kg_ha = 0.0;
  double stickstoff_kg_gesamt = 0.0;
  double phosphor_kg_gesamt = 0.0;
};

// The fields of one soil sample: what the form sends, what is stored and
// what the card shows. The card's sample (`KarteiBodenprobe`) and the save
// (`BodenprobeInput`) each add their own keys to this one description.
struct BodenprobeFelder {
  std::string probe_datum;
  std::string art;
  std::string methode;
  double wert = 0.0;
  std::string wert_einheit;
  std::optional<std::string> p_methode;
  std::optional<std::string> p_klasse;
  std::optional<std::string> tiefe_beschreibung;
  std::optional<std::string> labor;
  std::optional<std::string> berichtsnummer;
  std::optional<std::string> notizen;
};

// A stored soil sample as the card lists it: its id and its fields.
struct KarteiBodenprobe : BodenprobeFelder {
  std::string id;
};

// The fields of one measure, from `art` on: what the form sends, what is
// stored and what the card shows. The card's measure (`KarteiMassnahme`), the
// single save (`MassnahmeInput`) and the bulk booking (`BulkMassnahmeInput`)
// each add their own keys to this one description.
struct MassnahmeFelder {
  std::string art;
  std::string datum;
  std::string bezeichnung;
  std::optional<std::string> duenger_art;
  std::optional<double> menge_pro_ha;
  std::optional<std::string> menge_einheit;
  std::optional<double> stickstoff_gesamt_kg_ha;
  std::optional<double> phosphor_kg_ha;
  std::optional<double> verfuegbarer_stickstoff_kg_ha;
  std::optional<std::string> zulassungsnummer;
  std::optional<std::string> bbch_stadium;
  std::optional<std::string> wirkstoff;
  std::optional<std::string> indikation;
  std::optional<std::int32_t> wartezeit_tage;
  std::optional<std::string> anwender;
  std::optional<double> ertrag_dt_ha;
  std::optional<std::string> notizen;
};

// A stored measure as the card lists it: its id, its fields and the device
// that created it.
struct KarteiMassnahme : MassnahmeFelder {
  std::string id;
  std::optional<std::string> created_device_id;
};

struct KarteiFlurstueck {
  std::optional<std::string> gemarkung;
  std::optional<std::string> flur;
  std::optional<std::string> flurstueck;
};

struct SchlagKartei {
  std::string id;
  std::string name;
  std::optional<std::string> notizen;
  double groesse_ha = 0.0;
  std::int32_t jahr = 0;
  std::optional<std::string> kultur;
  std::optional<std::string> eppo_code;
  std::optional<std::string> sorte;
  std::optional<std::string> vorfrucht;
  std::optional<std::string> aussaat_datum;
  std::optional<std::string> ernte_datum;
  std::optional<double> ertrag_dt_ha;
  std::optional<std::string> zwischenfrucht;
  std::optional<std::string> zwischenfrucht_bis;
  std::optional<std::string> schlag_jahr_notizen;
  std::optional<KarteiDuengebedarf> duengebedarf;
  std::optional<DuengebedarfWarnung> duengebedarf_warnung;
  // The assessment was made for another main crop than the year's crop.
  bool dbe_kultur_abweichend = false;
  bool nmin_fehlt_warnung = false;
  bool p_probe_faellig_warnung = false;
  bool nitratbelastet = false;
  bool eutrophiert = false;
  // Every parcel of the field is grassland: no Nmin comes off its need.
  bool nur_gruenland = false;
  DuengungSummen duengung_summen;
  DuengeSaldo duenge_saldo;
  std::vector<KarteiBodenprobe> bodenproben;  // all live samples of the field, newest first
  std::vector<KarteiMassnahme> massnahmen;    // the year's live measures, oldest first
  std::vector<KarteiFlurstueck> flurstuecke;  // by parcel name
};

void write_record(JsonStream& w, const KarteiDuengebedarf& d);
void write_record(JsonStream& w, const DuengebedarfWarnung& warnung);
void write_record(JsonStream& w, const DuengungSummen& s);
void write_record(JsonStream& w, const KarteiBodenprobe& p);
void write_record(JsonStream& w, const KarteiMassnahme& m);
void write_record(JsonStream& w, const KarteiFlurstueck& f);
void write_record(JsonStream& w, const SchlagKartei& kartei);

}  // namespace tessavon::recordbook
