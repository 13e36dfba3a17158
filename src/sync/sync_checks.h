// The field checks an incoming record-book row must pass before it is
// written: the record book's own checks of a measure, a need assessment and
// a soil sample (recordbook/schlagkartei_input.h), applied to the row image
// another installation sent, with the few checks of the row form itself
// before them.
//
// Pure: no database. A member "is text" only when it is a JSON string; a
// missing member or one of another type counts as empty text. A whole
// number is read with the local save's own decoder of its field, so that a
// row arriving is held to the same range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "database/oplog.h"

namespace tessavon::sync {

// Why an incoming row is refused.
struct IncomingRowRefusal {
  // A value the local save could not take at all (a whole number beyond
  // the 32 bits of its field): the payload counts as unusable. Otherwise a
  // field check failed with `message`.
  bool unusable = false;
  std::string message;
};

// The first check `payload` fails as a row of `entity`, or none when it
// passes. `jahr` is the harvest year of the year row a measure names, as
// known here; without it (the year row is not here) a measure gets every
// check but its date's span, and the parent check then skips it.
std::optional<IncomingRowRefusal> check_incoming_row(db::OplogEntity entity, const SortedJson& payload,
                                                     std::optional<std::int32_t> jahr);

}  // namespace tessavon::sync
