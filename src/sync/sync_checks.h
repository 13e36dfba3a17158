// The field checks an incoming record-book row must pass before it is
// written: the record book's own checks of a measure and a soil sample
// (recordbook/schlagkartei_input.h), applied to the row image another installation
// sent, with the few checks of the row form itself before them.
//
// Pure: no database. A member "is text" only when it is a JSON string; a
// missing member or one of another type counts as empty text.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "database/oplog.h"

namespace tessavon::db {

// The message of the first check `payload` fails as a row of `entity`, or
// none when it passes.
std::optional<std::string> check_incoming_row(OplogEntity entity, const SortedJson& payload);

}  // namespace tessavon::db
