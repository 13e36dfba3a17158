// A parcel together with its tenure: the parcel detail with the current
// tenure relation laid over it, and the parcel save that writes the parcel's
// row and its tenure record together. The register keeps the parcel's own
// row (register/flaechen.h); tenure is the contracts', so the reads and
// writes that join both live here.
//
// Contract:
// - Every function runs on a connection the caller holds under the
//   connection lock and takes the active farm's id: a parcel of another farm
//   behaves as if it did not exist.
// - `write_flaeche` runs inside a transaction or savepoint its caller owns and
//   never commits; `db_save_flaeche` is one transaction of its own.
// - Errors are the texts users see (German checks, or the engine's message).
#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "database/sqlite.h"
#include "register/flaechen.h"
#include "register/records.h"

namespace tessavon::contracts {

// The live parcel with its current tenure merged in; none when the farm has
// no live parcel with this id.
Result<std::optional<registry::Flaeche>> db_get_flaeche(db::Connection& conn, const std::string& betrieb_id,
                                                        const std::string& flaeche_id);

// Checks, inserts or updates one parcel and writes its tenure record
// (`strict` is handed to the tenure write). Returns the parcel's id. Runs in
// the caller's transaction or savepoint; a failure may leave writes that the
// caller's rollback undoes.
Result<std::string> write_flaeche(db::Connection& conn, const std::string& betrieb_id,
                                  const registry::SaveFlaecheInput& input, bool strict);

// `write_flaeche` (strict) in one transaction, then the parcel as stored.
Result<registry::Flaeche> db_save_flaeche(db::Connection& conn, const std::string& betrieb_id,
                                          const registry::SaveFlaecheInput& input);

}  // namespace tessavon::contracts
