/*
 * Reads single members out of parsed JSON objects without trusting their type. The public
 * functions come in pairs, for a JSON tree and for a `RowImage`: each looks the member up as a
 * pointer, null when missing, and hands it to a shared converter. Both forms therefore follow the
 * same rules.
 */
#include "sync/payload.h"

#include <algorithm>
#include <limits>

#include "core/json_reader.h"

namespace tessavon::sync {

namespace {

// The pointer leads into `payload` and is good only while that lives unchanged. A payload that is
// no object counts as one without the member.
const SortedJson* member(const SortedJson& payload, std::string_view name) {
  if (!payload.is_object()) return nullptr;
  const auto it = payload.find(name);
  return it == payload.end() ? nullptr : &*it;
}

}  // namespace

// The peek turns away arrays and scalars before anything is built, and `finish` refuses text that
// goes on after the object.
std::optional<SortedJson> parse_payload_object(std::string_view text) {
  JsonReader in(text);
  auto kind = in.peek();
  if (!kind || *kind != JsonReader::Kind::object) return std::nullopt;
  auto value = in.read_value();
  if (!value || !in.finish()) return std::nullopt;
  return std::move(*value);
}

namespace {

std::optional<std::string> text_of(const SortedJson* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

Result<std::string> required_text(const SortedJson* v, std::string_view name) {
  auto text = text_of(v);
  if (!text) return fail("Payload-Feld '" + std::string(name) + "' fehlt.");
  return std::move(*text);
}

std::optional<std::int64_t> integer_of(const SortedJson* v) {
  if (!v) return std::nullopt;
  // `is_number_integer` is true for unsigned values as well, so these are kept out here and get
  // the range check below.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    // 9223372036854775807 still fits; 9223372036854775808 gives none instead of wrapping to a
    // negative number.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> require_payload_text(const SortedJson& payload, std::string_view name) {
  return required_text(member(payload, name), name);
}

Result<std::string> require_payload_text(const RowImage& payload, std::string_view name) {
  return required_text(payload.find(name), name);
}

std::optional<std::string> payload_text(const SortedJson& payload, std::string_view name) {
  return text_of(member(payload, name));
}

std::optional<std::string> payload_text(const RowImage& payload, std::string_view name) {
  return text_of(payload.find(name));
}

std::optional<std::int64_t> payload_integer(const SortedJson& payload, std::string_view name) {
  return integer_of(member(payload, name));
}

std::optional<std::int64_t> payload_integer(const RowImage& payload, std::string_view name) {
  return integer_of(payload.find(name));
}

std::optional<std::string> get_json_id(const SortedJson& row) { return payload_text(row, "id"); }

// An id that occurs in several rows is listed as often as it occurs.
std::vector<std::string> collect_json_ids(const std::vector<SortedJson>& rows) {
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows) {
    if (auto id = get_json_id(row)) ids.push_back(std::move(*id));
  }
  return ids;
}

}  // namespace tessavon::sync
