// The register's result records: the farm (`Betrieb`), the parcel
// (`Flaeche`, `FlaecheListItem`) and the field (`Schlag`, `KarteSchlag`,
// `Karte`) as the register's reads build them and the other subsystems
// (contracts, record book, exports, sync) read them, with their JSON writers (`write_record`, streamed).
//
// Contract: plain values; the writers only write (the JSON form of each
// record is fixed by the front end and the stored answers). Nothing here
// touches the database, so the PDF writers and exports may include it
// without the repositories.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"

namespace tessavon::registry {

// A farm with its two area sums, computed anew on every read.
struct Betrieb {
  std::string id;
  std::string name;
  double flaeche_ha = 0.0;           // live parcels farmed (EIGEN, GEPACHTET, GETAUSCHT)
  double eigentum_flaeche_ha = 0.0;  // all live parcels
  std::optional<std::string> default_region;
  std::optional<std::string> strasse;
  std::optional<std::string> plz;
  std::optional<std::string> ort;
  std::optional<std::string> zusatz;
  bool is_active = false;
};

void write_record(JsonStream& w, const Betrieb& betrieb);

// A parcel's own values, as its row stores them: what the parcel save
// takes, what its check gives and what the parcel's detail shows.
struct FlaecheFelder {
  std::string name;
  std::optional<std::string> gemarkung;
  std::optional<std::string> flur;
  std::optional<std::string> flurstueck;
  double groesse_ha = 0.0;
  std::string nutzungsart;
  std::string bewirtschaftungsart;
  std::string bio_status;
  std::optional<std::string> umstellung_seit;
  std::optional<std::string> oeko_kontrollverfahren_seit;
  std::optional<std::string> schlag_id;
  std::optional<std::string> notizen;
};

// The terms of a parcel's tenure relation: what the parcel save hands on to
// the tenure write, what the tenure save takes (contracts/nutzungsverhaeltnis.h)
// and what the parcel's detail shows of its current relation.
struct NutzungFelder {
  std::optional<std::string> vertragspartner;
  std::optional<std::string> vertragspartner_id;
  std::optional<std::string> tauschvereinbarung_id;
  std::optional<std::string> gueltig_von;
  std::optional<std::string> gueltig_bis;
  std::optional<double> pachtzins_pro_jahr;
};

// One live parcel with its tenure relation laid over it.
struct Flaeche : FlaecheFelder, NutzungFelder {
  std::string id;
  std::optional<std::string> richtung;
  std::optional<std::string> schlag_name;
};

void write_record(JsonStream& w, const Flaeche& flaeche);

// A row of the parcel lists.
struct FlaecheListItem {
  std::string id;
  std::string name;
  std::optional<std::string> gemarkung;
  std::optional<std::string> flur;
  std::optional<std::string> flurstueck;
  double groesse_ha = 0.0;
  std::string nutzungsart;
  std::string bewirtschaftungsart;  // the copy the tenure write mirrors into the parcel
  std::string bio_status;
  std::optional<std::string> schlag_id;
  std::optional<std::string> schlag_name;
  std::optional<std::string> vertragspartner_id;
  std::optional<std::string> vertragspartner_name;  // null for a free-text partner
  std::optional<std::string> tauschvereinbarung_id;
  std::optional<std::string> gueltig_bis;
  std::optional<std::string> deleted_at;  // set in the trash list only
};

void write_record(JsonStream& w, const FlaecheListItem& item);

// A field with its live parcels.
struct Schlag {
  std::string id;
  std::string name;
  std::optional<std::string> notizen;
  std::optional<double> latitude;
  std::optional<double> longitude;
  double groesse_ha = 0.0;  // sum of the live parcels
  std::optional<std::string> geometrie;
  bool gewaesserrandstreifen_relevant = false;
  bool gloez_relevant = false;
  std::optional<std::string> schutzhinweis;
  std::vector<FlaecheListItem> flaechen;
};

void write_record(JsonStream& w, const Schlag& schlag);

// One field on the map.
struct KarteSchlag {
  std::string schlag_id;
  std::string schlag_name;
  double groesse_ha = 0.0;
  std::optional<std::string> geometrie;
  std::optional<double> geo_flaeche_ha;
  bool flaeche_abweichung = false;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<std::string> kultur;
};

void write_record(JsonStream& w, const KarteSchlag& schlag);

struct Karte {
  int jahr = 0;
  std::vector<KarteSchlag> schlaege;
};

void write_record(JsonStream& w, const Karte& karte);

}  // namespace tessavon::registry
