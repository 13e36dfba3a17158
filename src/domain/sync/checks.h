// The field checks an incoming record-book row must pass before it is
// written: the same rules the record book's own forms enforce, applied to
// the row image another installation sent.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "db/oplog.h"

namespace tessavon::sync {

// The message of the first check `payload` fails as a row of `entity`, or
// none when it passes. A member "is text" only when it is a JSON string.
std::optional<std::string> check_incoming_row(db::OplogEntity entity, const SortedJson& payload);

}  // namespace tessavon::sync
