// The field record card (`SchlagKartei`): the complete record of one field
// for one harvest year, its JSON form, its derivations and its loader.
//
// Contract:
// - Every function runs on a connection the caller holds under the
//   connection lock (database/pool.h).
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
#include "recordbook/records.h"
#include "recordbook/schlagkartei.h"
#include "recordbook/schlagkartei_frame.h"

namespace tessavon::recordbook {

// ---- derivations (pure) ----

// Sums over the fertilising measures; the totals multiply by `groesse_ha`.
// Unlike the balance, these take the total nitrogen as stored.
DuengungSummen compute_duengung_summen(std::span<const MassnahmeForPreview> massnahmen, double groesse_ha);

// "fehlt" when the year has fertilising enough to call for an assessment
// (`dbe_erforderlich` for a field of `groesse_ha`) but none; "nach_duengung"
// when the assessment is dated after the first fertilising; else none.
std::optional<DuengebedarfWarnung> compute_duengebedarf_warnung(const std::optional<std::string>& ermittelt_am,
                                                                std::span<const MassnahmeForPreview> massnahmen,
                                                                std::optional<double> groesse_ha = std::nullopt);

// ---- the loader ----

// The card of an existing field and its year row (seven statements). A field
// or year row that does not exist is the no-rows error.
Result<SchlagKartei> load_schlag_kartei(db::Connection& conn, const std::string& schlag_id, std::int32_t jahr,
                                        const std::string& schlag_jahr_id);

// The cadastral references of the field's live parcels, by parcel name.
Result<std::vector<KarteiFlurstueck>> load_kartei_flurstuecke(db::Connection& conn, const std::string& schlag_id);

// The read path: none when the field is not the farm's (nothing written);
// otherwise the year row is made sure of in a short transaction of its own
// and the card loaded.
Result<std::optional<SchlagKartei>> db_get_schlag_kartei(db::Connection& conn, const std::string& betrieb_id,
                                                         const std::string& schlag_id, std::int32_t jahr);

// The cards of all fields of the farm for the year, by field name without
// regard to case: each card as `db_get_schlag_kartei` gives it, read with a
// fixed number of statements over all fields. The year rows missing are
// made first, all in one transaction (a failure makes none). The first error
// ends it.
Result<std::vector<SchlagKartei>> load_all_schlag_karteien(db::Connection& conn, const std::string& betrieb_id,
                                                           std::int32_t jahr);

}  // namespace tessavon::recordbook
