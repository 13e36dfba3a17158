// The closed/open state of a farm's harvest years (`erntejahr_status`).
//
// A closed year makes every writer of the field record book refuse changes
// for that year; reading and exports stay possible. The state is local to
// this installation and not recorded in the operation log. The functions run
// on a connection the caller holds and open no transaction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"
#include "database/sqlite.h"

namespace tessavon::recordbook {

struct ErntejahrStatus {
  std::int32_t jahr = 0;
  bool geschlossen = false;
};

void write_record(JsonStream& w, const ErntejahrStatus& status);

// True when the farm's year is closed; a year without a row is open.
Result<bool> is_erntejahr_geschlossen(db::Connection& conn, const std::string& betrieb_id, std::int32_t jahr);

// Closes (renewing the closing time) or reopens a year; reopening a year
// that has no row stores an open row.
Result<void> db_set_erntejahr_geschlossen(db::Connection& conn, const std::string& betrieb_id, std::int32_t jahr,
                                          bool geschlossen);

// The farm's closed years, newest first.
Result<std::vector<std::int32_t>> db_list_geschlossene_erntejahre(db::Connection& conn, const std::string& betrieb_id);

// The writers' guard: "Erntejahr {jahr} ist abgeschlossen — Änderungen sind
// nicht möglich." when closed, the engine's text on a failure, else success.
Result<void> ensure_erntejahr_offen(db::Connection& conn, const std::string& betrieb_id, std::int32_t jahr);

}  // namespace tessavon::recordbook
