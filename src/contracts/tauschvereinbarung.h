// Land-swap agreements: the farm exchanges the use of parcels with one
// partner for one period. The agreement row holds the partner, the period,
// notes and the Entwurf flag; a parcel lies on one of its two sides through
// its tenure relation, whose `tauschvereinbarung_id` names the agreement and
// whose kind decides the side (VERTAUSCHT: given away, GETAUSCHT: received).
// Only live parcels count on a side; a parcel in the trash keeps its link but
// drops out of the sides, sums and rating until it is restored.
//
// Contract:
// - Every function runs on a connection the caller holds under the
//   connection lock and takes the active farm's id; every statement filters
//   on it.
// - The save is one transaction: the agreement and every relation linked to
//   it (whose partner and period follow the agreement) are written together
//   or not at all. The assignment writes one relation in a transaction of
//   its own. List, detail and delete are single statements.
// - Errors are German sentences or the engine's message.
// - Nothing here is written to the operation log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/records.h"
#include "core/decode.h"
#include "core/json.h"
#include "core/result.h"
#include "database/sqlite.h"

namespace tessavon::contracts {

// Argument `input` of `save_tauschvereinbarung`. No id: a new agreement; an
// id is used exactly as sent.
struct SaveTauschvereinbarungInput {
  std::optional<std::string> id;
  std::optional<std::string> vertragspartner;
  std::optional<std::string> vertragspartner_id;
  std::optional<std::string> gueltig_von;
  std::optional<std::string> gueltig_bis;
  std::optional<std::string> notizen;
  bool ist_entwurf = false;

  static const tessavon::RecordSchema<SaveTauschvereinbarungInput>& schema();
};

// The farm's agreements, latest start first (those without start last),
// equal starts most recently changed first. Counts and sums of both sides
// come from the one query.
Result<std::vector<TauschvereinbarungListItem>> db_list_tauschvereinbarungen(db::Connection& conn,
                                                                             const std::string& betrieb_id);

// The agreement with both sides, none when the farm has no agreement with
// this id.
Result<std::optional<TauschvereinbarungDetail>> load_tauschvereinbarung_detail(db::Connection& conn,
                                                                               const std::string& betrieb_id,
                                                                               const std::string& id);

// Checks and stores an agreement, writes every relation linked to it again
// (so that they carry its partner and period), and reads it back.
Result<TauschvereinbarungDetail> db_save_tauschvereinbarung(db::Connection& conn, const std::string& betrieb_id,
                                                            const SaveTauschvereinbarungInput& input);

// Deletes an agreement for good; its relations lose the link and keep
// everything else.
Result<void> db_delete_tauschvereinbarung(db::Connection& conn, const std::string& betrieb_id, const std::string& id);

// Links the parcel's swapped relation to an agreement (taking over the
// agreement's partner and period), or with none or a blank id takes it out
// of its agreement.
Result<void> db_assign_flaeche_to_tauschvereinbarung(db::Connection& conn, const std::string& betrieb_id,
                                                     const std::string& flaeche_id,
                                                     const std::optional<std::string>& tauschvereinbarung_id);

}  // namespace tessavon::contracts
