#include "sync/payload.h"

#include <algorithm>
#include <limits>

#include "core/json_reader.h"

namespace tessavon::sync {

namespace {

const SortedJson* member(const SortedJson& payload, std::string_view name) {
  if (!payload.is_object()) return nullptr;
  const auto it = payload.find(name);
  return it == payload.end() ? nullptr : &*it;
}

}  // namespace

std::optional<SortedJson> parse_payload_object(std::string_view text) {
  JsonReader in(text);
  auto kind = in.peek();
  if (!kind || *kind != JsonReader::Kind::object) return std::nullopt;
  auto value = in.read_value();
  if (!value || !in.finish()) return std::nullopt;
  return std::move(*value);
}

std::optional<SortedJson> payload_members(std::string_view text, std::initializer_list<std::string_view> names) {
  const auto wanted = [&](std::string_view name) {
    for (const auto n : names) {
      if (n == name) return true;
    }
    return false;
  };
  // Row images keep their keys in byte order, so while each key is greater
  // than the one before, none is given twice. A key out of that order sends
  // the text to the full reader, which refuses a key given twice.
  const auto by_full_reader = [&]() -> std::optional<SortedJson> {
    auto whole = parse_payload_object(text);
    if (!whole) return std::nullopt;
    SortedJson out = SortedJson::object();
    for (auto it = whole->begin(); it != whole->end(); ++it) {
      if (wanted(it.key())) out[it.key()] = std::move(it.value());
    }
    return out;
  };
  SortedJson out = SortedJson::object();
  JsonReader in(text);
  auto kind = in.peek();
  if (!kind || *kind != JsonReader::Kind::object || !in.begin_object()) return std::nullopt;
  // Keys are compared where they stand; only one with an escape is decoded.
  std::string decoded, previous_decoded;
  std::string_view previous;
  bool first = true;
  for (;;) {
    auto key = in.next_key_as_written();
    if (!key) return std::nullopt;
    if (!*key) break;
    std::string_view name = (*key)->written;
    if ((*key)->escaped) {
      decoded.clear();
      JsonReader::append_string_text(**key, decoded);
      name = decoded;
    }
    if (!first && !(previous < name)) return by_full_reader();
    first = false;
    if ((*key)->escaped) {
      previous_decoded = decoded;
      previous = previous_decoded;
    } else {
      previous = name;
    }
    if (wanted(name)) {
      auto value = in.read_value();
      if (!value) return std::nullopt;
      out[std::string(name)] = std::move(*value);
      continue;
    }
    // A nested object is read whole, to refuse a key given twice in it.
    auto next = in.peek();
    if (!next) return std::nullopt;
    const bool nested = *next == JsonReader::Kind::object || *next == JsonReader::Kind::array;
    if (!(nested ? in.check_value() : in.skip_value())) return std::nullopt;
  }
  if (!in.finish()) return std::nullopt;
  return out;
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
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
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

std::vector<std::string> collect_json_ids(const std::vector<SortedJson>& rows) {
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows) {
    if (auto id = get_json_id(row)) ids.push_back(std::move(*id));
  }
  return ids;
}

}  // namespace tessavon::sync
