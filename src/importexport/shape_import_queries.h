// What the field-shape import reads of the register before it creates
// fields: the name keys of the active farm's fields.
//
// Contract: runs on a connection the caller holds under the connection lock;
// errors are the engine's messages.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "database/sqlite.h"

namespace tessavon::importexport {

// A field name as the import compares names: white space removed at both
// ends, then lower-cased by full Unicode rules (" Äcker" and "äcker" clash).
std::string schlag_name_key(std::string_view name);

// The name keys of every field of the farm. A name that is not text ends
// the reading with the database's error.
Result<std::unordered_set<std::string>> load_schlag_name_keys(db::Connection& conn, const std::string& betrieb_id);

}  // namespace tessavon::importexport
