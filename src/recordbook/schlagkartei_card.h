// The field record card (`SchlagKartei`): the complete record of one field
// for one harvest year, its JSON form, its derivations and its loader.
//
// Contract:
// - Every function runs on a connection the caller holds under the
//   connection lock (db/pool.h).
// - `db_get_schlag_kartei` and `load_all_schlag_karteien` commit the year row
//   of a field they read for the first time (also in a closed year); apart
//   from that, reading changes nothing.
// - Errors: the database layer's error values where only the database can
//   fail; text (the engine's or the clock's message) where the operation log
//   is written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"
#include "database/sqlite.h"
#include "recordbook/schlagkartei.h"
#include "recordbook/schlagkartei_frame.h"

namespace tessavon::db {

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

struct KarteiBodenprobe {
  std::string id;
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

struct KarteiMassnahme {
  std::string id;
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
  bool nmin_fehlt_warnung = false;
  bool p_probe_faellig_warnung = false;
  bool nitratbelastet = false;
  bool eutrophiert = false;
  DuengungSummen duengung_summen;
  DuengeSaldo duenge_saldo;
  std::vector<KarteiBodenprobe> bodenproben;  // all live samples of the field, newest first
  std::vector<KarteiMassnahme> massnahmen;    // the year's live measures, oldest first
  std::vector<KarteiFlurstueck> flurstuecke;  // by parcel name
};

Json to_json(const KarteiDuengebedarf& d);
Json to_json(const DuengebedarfWarnung& w);
Json to_json(const DuengungSummen& s);
void write_record(JsonStream& w, const KarteiBodenprobe& p);
void write_record(JsonStream& w, const KarteiMassnahme& m);
void write_record(JsonStream& w, const KarteiFlurstueck& f);
void write_record(JsonStream& w, const SchlagKartei& kartei);

// ---- derivations (pure) ----

// Sums over the fertilising measures; the totals multiply by `groesse_ha`.
// Unlike the balance, these take the total nitrogen as stored.
DuengungSummen compute_duengung_summen(std::span<const MassnahmeForPreview> massnahmen, double groesse_ha);

// "fehlt" when the year has fertilising but no assessment; "nach_duengung"
// when the assessment is dated after the first fertilising; else none.
std::optional<DuengebedarfWarnung> compute_duengebedarf_warnung(const std::optional<std::string>& ermittelt_am,
                                                                std::span<const MassnahmeForPreview> massnahmen);

// ---- the loader ----

// The card of an existing field and its year row (seven statements). A field
// or year row that does not exist is the no-rows error.
DbResult<SchlagKartei> load_schlag_kartei(Connection& conn, const std::string& schlag_id, std::int32_t jahr,
                                          const std::string& schlag_jahr_id);

// The cadastral references of the field's live parcels, by parcel name.
DbResult<std::vector<KarteiFlurstueck>> load_kartei_flurstuecke(Connection& conn, const std::string& schlag_id);

// The read path: none when the field is not the farm's (nothing written);
// otherwise the year row is made sure of in a short transaction of its own
// and the card loaded.
Result<std::optional<SchlagKartei>> db_get_schlag_kartei(Connection& conn, const std::string& betrieb_id,
                                                         const std::string& schlag_id, std::int32_t jahr);

// The cards of all fields of the farm for the year, by field name without
// regard to case: each card as `db_get_schlag_kartei` gives it, read with a
// fixed number of statements over all fields. The year rows missing are
// made first, all in one transaction (a failure makes none). The first error
// ends it.
Result<std::vector<SchlagKartei>> load_all_schlag_karteien(Connection& conn, const std::string& betrieb_id,
                                                           std::int32_t jahr);

}  // namespace tessavon::db
