// The single-field writers of the field record book: crop data of a year,
// measures, soil samples and the fertiliser-need assessment.
//
// Every writer runs the same frame on a connection the caller holds under
// the connection lock: its record checks (the measure and soil-sample saves
// check their whole record first), the closed-year guard, the check that
// the field belongs to the active farm, then one transaction holding the
// year row (created when missing), the write and their operation-log
// entries, the commit, and the reload of the field's card, which is the
// result. A failure before the commit leaves nothing behind: no year row, no
// row change, no log entry. A failure of the reload after the commit is
// reported although the change stays.
//
// Errors are the texts users see: the German check and state messages, or
// the database engine's message.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"
#include "db/schlagkartei_card.h"
#include "db/schlagkartei_input.h"
#include "db/sqlite.h"

namespace tessavon::db {

// Replaces the crop data of the field's year (a full replacement: an absent
// value clears its column, an absent flag stores 0).
Result<SchlagKartei> db_upsert_schlag_jahr(Connection& conn, const std::string& betrieb_id,
                                           const UpsertSchlagJahrInput& input);

// The same checks and writes inside a transaction or savepoint the caller
// holds and later commits or rolls back: no transaction of its own. The card
// is read inside the caller's transaction.
Result<SchlagKartei> db_upsert_schlag_jahr_in_transaction(Connection& conn, const std::string& betrieb_id,
                                                          const UpsertSchlagJahrInput& input);

}  // namespace tessavon::db
