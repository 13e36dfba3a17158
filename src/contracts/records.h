// The contracts' result records: a land-swap agreement with both sides and
// their balance (`TauschvereinbarungDetail`, also the content of its PDF),
// its parcels (`TauschFlaeche`) and the agreement list's row, with their
// JSON writers, and the text for an agreement that is not there.
//
// Contract: plain values; the writers only write. Nothing here touches the
// database, so the exports may include it without the repositories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"

namespace tessavon::contracts {

// The one text for an agreement the farm does not have, whoever looks for it.
inline constexpr std::string_view kTauschvereinbarungNichtGefunden = "Tauschvereinbarung nicht gefunden.";

// One parcel on a side of an agreement.
struct TauschFlaeche {
  std::string flaeche_id;
  std::string name;
  double groesse_ha = 0;
};

void write_record(JsonStream& w, const TauschFlaeche& f);

// One agreement with both sides and their balance; also the content of the
// agreement's PDF.
struct TauschvereinbarungDetail {
  std::string id;
  std::optional<std::string> vertragspartner;  // the free-text partner
  std::optional<std::string> vertragspartner_id;
  std::optional<std::string> vertragspartner_name;  // the stored partner's display name, never the free text
  std::optional<std::string> gueltig_von;
  std::optional<std::string> gueltig_bis;
  std::optional<std::string> notizen;
  bool ist_entwurf = false;
  std::vector<TauschFlaeche> abgegeben;  // by parcel name, case-insensitive in ASCII
  std::vector<TauschFlaeche> erhalten;
  double summe_abgegeben_ha = 0;
  double summe_erhalten_ha = 0;
  std::string bilanz;
  double differenz_ha = 0;
};

void write_record(JsonStream& w, const TauschvereinbarungDetail& d);

// One row of the agreement list.
struct TauschvereinbarungListItem {
  std::string id;
  std::optional<std::string> vertragspartner_name;  // the free text first, else the stored partner's name
  std::optional<std::string> gueltig_von;
  std::optional<std::string> gueltig_bis;
  bool ist_entwurf = false;
  std::int64_t anzahl_abgegeben = 0;
  std::int64_t anzahl_erhalten = 0;
  double summe_abgegeben_ha = 0;
  double summe_erhalten_ha = 0;
  std::string bilanz;
};

void write_record(JsonStream& w, const TauschvereinbarungListItem& item);

}  // namespace tessavon::contracts
