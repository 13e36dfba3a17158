// Reading the members of an incoming row image (the payload of an
// operation-log entry, or a row of a master-data snapshot). Payloads are
// outside input: these helpers look members up by their exact name and
// never convert or trim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "sync/row_image.h"

namespace tessavon::sync {

// The payload text as a JSON object, or none when it is no valid JSON or no
// object. Read with the strict reader: never throws, nests at most 127
// levels; an object (at any depth) that names a key twice is none.
std::optional<SortedJson> parse_payload_object(std::string_view text);

// The member's text; "Payload-Feld '{name}' fehlt." when it is missing or
// no JSON string (null included).
Result<std::string> require_payload_text(const SortedJson& payload, std::string_view name);
Result<std::string> require_payload_text(const RowImage& payload, std::string_view name);

// The member's text, or none when it is missing or no JSON string.
std::optional<std::string> payload_text(const SortedJson& payload, std::string_view name);
std::optional<std::string> payload_text(const RowImage& payload, std::string_view name);

// The member as a whole number when it is a JSON integer within the signed
// 64-bit range; a number with a fraction (2024.0 as well) is none.
std::optional<std::int64_t> payload_integer(const SortedJson& payload, std::string_view name);
std::optional<std::int64_t> payload_integer(const RowImage& payload, std::string_view name);

// The text of the member `id`, or none.
std::optional<std::string> get_json_id(const SortedJson& row);
// The text ids of the rows in list order; rows without one are left out.
std::vector<std::string> collect_json_ids(const std::vector<SortedJson>& rows);

}  // namespace tessavon::sync
