// Tenure relations: how the farm holds a parcel (own, leased in, let out,
// swapped), with whom, for which period and rent, and for swapped land under
// which land-swap agreement. A parcel has at most one relation (unique
// `flaeche_id`); every write is an upsert per parcel and mirrors the kind and
// the partner's name into the parcel row, which the lists and the farmed-area
// sums read.
//
// Contract:
// - Every function runs on a connection the caller holds under the
//   connection lock and takes the active farm's id.
// - `write_nutzungsverhaeltnis` runs inside its caller's transaction or
//   savepoint and never commits; all its checks come before its first write.
//   The save and delete here are one transaction each.
// - Errors are German sentences or the engine's message.
// - Tenure relations are not written to the operation log.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decode.h"
#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"
#include "database/sqlite.h"
#include "register/records.h"

namespace tessavon::contracts {

inline constexpr std::string_view kNutzungsverhaeltnisNichtGefunden = "Nutzungsverhältnis nicht gefunden.";

struct Nutzungsverhaeltnis {
  std::string id;
  std::string flaeche_id;
  std::string art;
  std::optional<std::string> vertragspartner;
  std::optional<std::string> vertragspartner_id;
  std::optional<std::string> tauschvereinbarung_id;
  std::optional<std::string> richtung;  // ERHALTEN, ABGEGEBEN or none; derived, never stored
  std::optional<std::string> gueltig_von;
  std::optional<std::string> gueltig_bis;
  std::optional<double> pachtzins_pro_jahr;
  std::optional<std::string> notizen;
};

void write_record(JsonStream& w, const Nutzungsverhaeltnis& nv);

// Argument `input` of `save_nutzungsverhaeltnis`; the parcel save and the
// land-swap save build one in code. A relation is addressed by its parcel.
struct SaveNutzungsverhaeltnisInput : registry::NutzungFelder {
  std::string flaeche_id;
  std::string art;
  std::optional<std::string> notizen;

  static const tessavon::RecordSchema<SaveNutzungsverhaeltnisInput>& schema();
};

// The parcel's current relation, none when it has none (also for a parcel in
// the trash, whose relation is still returned).
Result<std::optional<Nutzungsverhaeltnis>> load_active_nutzungsverhaeltnis(db::Connection& conn,
                                                                           const std::string& betrieb_id,
                                                                           const std::string& flaeche_id);

// The parcel's relations, current first.
Result<std::vector<Nutzungsverhaeltnis>> db_list_nutzungsverhaeltnisse(db::Connection& conn,
                                                                       const std::string& betrieb_id,
                                                                       const std::string& flaeche_id);

// Validates and upserts the parcel's relation, then mirrors it into the
// parcel. With `strict`, a kind other than EIGEN needs a partner and a start
// date. Runs in the caller's transaction.
Result<void> write_nutzungsverhaeltnis(db::Connection& conn, const std::string& betrieb_id,
                                       const SaveNutzungsverhaeltnisInput& input, bool strict);

// Writes the kind and partner text into the parcel; VERPACHTET and
// VERTAUSCHT also take the parcel out of its field.
Result<void> mirror_bewirtschaftung_to_flaeche(db::Connection& conn, const std::string& betrieb_id,
                                               const std::string& flaeche_id, const std::string& art,
                                               const std::optional<std::string>& vertragspartner);

// The write in a transaction of its own, then the relation read back.
// Strict unless the caller only takes a parcel out of its land-swap
// agreement, which must never fail on the terms the agreement had copied in.
Result<Nutzungsverhaeltnis> db_save_nutzungsverhaeltnis(db::Connection& conn, const std::string& betrieb_id,
                                                        const SaveNutzungsverhaeltnisInput& input, bool strict = true);

// Deletes a relation; its parcel becomes own land without partner (and stays
// out of any field it has left).
Result<void> db_delete_nutzungsverhaeltnis(db::Connection& conn, const std::string& betrieb_id,
                                           const std::string& nutzungsverhaeltnis_id);

// The validity period of a tenure relation or a land-swap agreement (both
// trimmed, each optional): each a real "%Y-%m-%d" date, the start not after
// the end.
Status check_gueltigkeit(const std::optional<std::string>& von, const std::optional<std::string>& bis);

// Whether the farm has this land-swap agreement.
Result<bool> tauschvereinbarung_exists(db::Connection& conn, const std::string& betrieb_id,
                                       const std::string& tauschvereinbarung_id);

// The terms an agreement imposes on its relations.
struct TauschvereinbarungVertragsdaten {
  std::optional<std::string> vertragspartner;
  std::optional<std::string> vertragspartner_id;
  std::optional<std::string> gueltig_von;
  std::optional<std::string> gueltig_bis;
};

// The agreement's partner and period; a missing agreement is the engine's
// no-rows text.
Result<TauschvereinbarungVertragsdaten> load_tauschvereinbarung_vertragsdaten(db::Connection& conn,
                                                                              const std::string& betrieb_id,
                                                                              const std::string& tauschvereinbarung_id);

}  // namespace tessavon::contracts
