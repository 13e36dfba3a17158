// The steps every writer of the field record book shares: the check that a
// field belongs to the active farm, the field's year row made on first need
// with its name-based id, the field's present area, and the record book's
// fixed error texts.
//
// Contract: on a connection the caller holds under the connection lock.
// `create_schlag_jahr` and `ensure_schlag_jahr` run inside a transaction or
// savepoint their caller holds; a year row they create is recorded in the
// operation log in the same unit, so both go or stay together. Errors are
// the database layer's values, or text where the operation log is written
// (the engine's or the clock's message).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "database/oplog.h"
#include "database/sqlite.h"
#include "register/schlaege.h"  // kSchlagNichtGefunden: one text for every "no such field"

namespace tessavon::recordbook {

inline constexpr std::string_view kSchlagJahrPayloadOhneJahr = "schlag_jahr-Payload ohne Jahr.";

// The namespace of the year rows' name-based ids, the same on every
// installation.
inline constexpr std::string_view kSchlagJahrNamespace = "8f4e2a6c-b1d9-4e35-a7c2-d80f5b6a9314";

// True when the field exists and belongs to the farm.
Result<bool> schlag_belongs_to_betrieb(db::Connection& conn, const std::string& betrieb_id,
                                       const std::string& schlag_id);

// "schlag-jahr-" and the version-5 UUID of "{schlag_id}|{jahr}" in the fixed
// namespace: every installation derives the same id for the same field and
// year.
std::string schlag_jahr_id_for(std::string_view schlag_id, std::int32_t jahr);

// Inserts the bare year row with its name-based id and records it in the
// operation log; returns the id. The second form records it as one entry of
// a write of many rows.
Result<std::string> create_schlag_jahr(db::Connection& conn, const std::string& schlag_id, std::int32_t jahr);
Result<std::string> create_schlag_jahr(db::OplogRecorder& oplog, const std::string& schlag_id, std::int32_t jahr);

// The id of the field's row for the year, created (and logged) when there is
// none. A year row that exists keeps whatever id it has.
Result<std::string> ensure_schlag_jahr(db::Connection& conn, const std::string& schlag_id, std::int32_t jahr);

// The sum of the field's live parcel areas in hectares; 0 without parcels.
Result<double> sum_schlag_flaeche_ha(db::Connection& conn, const std::string& schlag_id);

// The first two checks of every single-field writer, in this order: the
// closed-year guard ("Erntejahr {} ist abgeschlossen — Änderungen sind nicht
// möglich.") and the ownership check ("Schlag nicht gefunden.", also for a
// field of another farm).
Status ensure_schreibbar(db::Connection& conn, const std::string& betrieb_id, const std::string& schlag_id,
                         std::int32_t jahr);

}  // namespace tessavon::recordbook
