#include "sync/row_image.h"

#include <algorithm>

#include "core/json_reader.h"

namespace tessavon::sync {

namespace {

// A member's value as `read_value` gives it. A row image's members are
// scalars, each taken straight into its value: a text is copied once, from
// where it stands unless it holds an escape.
std::optional<SortedJson> read_member_value(JsonReader& in) {
  auto kind = in.peek();
  if (!kind) return std::nullopt;
  switch (*kind) {
    case JsonReader::Kind::string: {
      auto s = in.read_string_as_written();
      if (!s) return std::nullopt;
      if (!s->escaped) return SortedJson(s->written);
      std::string text;
      JsonReader::append_string_text(*s, text);
      return SortedJson(std::move(text));
    }
    case JsonReader::Kind::number: {
      auto n = in.read_number();
      if (!n) return std::nullopt;
      switch (n->type) {
        case JsonReader::Number::Type::int64: return SortedJson(n->int64);
        case JsonReader::Number::Type::uint64: return SortedJson(n->uint64);
        case JsonReader::Number::Type::real: return SortedJson(n->real);
      }
      return SortedJson(n->real);
    }
    case JsonReader::Kind::null:
      if (!in.read_null()) return std::nullopt;
      return SortedJson(nullptr);
    case JsonReader::Kind::boolean: {
      auto b = in.read_boolean();
      if (!b) return std::nullopt;
      return SortedJson(*b);
    }
    case JsonReader::Kind::object:
    case JsonReader::Kind::array: break;
  }
  auto value = in.read_value();
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

std::optional<RowImage> RowImage::parse(std::string_view text) {
  RowImage image;
  JsonReader in(text);
  auto kind = in.peek();
  if (!kind || *kind != JsonReader::Kind::object) return std::nullopt;
  if (!in.begin_object()) return std::nullopt;
  image.members_.reserve(32);
  std::string decoded;
  for (;;) {
    auto key = in.next_key_as_written();
    if (!key) return std::nullopt;
    if (!*key) break;
    std::string_view name = (*key)->written;
    if ((*key)->escaped) {
      decoded.clear();
      JsonReader::append_string_text(**key, decoded);
      name = image.keep(decoded);
    }
    // A name given twice refuses the image: whoever reads it must read the
    // one value it holds.
    if (!image.members_.empty() && !(image.members_.back().key < name)) {
      const auto it = image.lower_bound(name);
      if (it != image.members_.end() && it->key == name) return std::nullopt;
    }
    auto value = read_member_value(in);
    if (!value) return std::nullopt;
    image.put(name, std::move(*value));
  }
  if (!in.finish()) return std::nullopt;
  return image;
}

RowImage RowImage::of(const SortedJson& object) {
  RowImage image;
  if (!object.is_object()) return image;
  image.members_.reserve(object.size());
  // The tree's names live in the tree: the image keeps its own.
  for (auto it = object.begin(); it != object.end(); ++it) {
    image.members_.push_back(Member{image.keep(it.key()), it.value()});
  }
  return image;
}

SortedJson RowImage::json() const {
  SortedJson out = SortedJson::object();
  for (const Member& m : members_) out.emplace(std::string(m.key), m.value);
  return out;
}

std::vector<RowImage::Member>::iterator RowImage::lower_bound(std::string_view key) {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const Member& m, std::string_view k) { return m.key < k; });
}

// A row image has a few dozen members, looked up by name many times: a
// walk that compares lengths first passes over most of them at once, where
// a binary search compares the bytes of every name it meets.
const SortedJson* RowImage::find(std::string_view key) const {
  for (const Member& m : members_) {
    if (m.key.size() == key.size() && m.key == key) return &m.value;
  }
  return nullptr;
}

SortedJson* RowImage::find(std::string_view key) {
  return const_cast<SortedJson*>(static_cast<const RowImage&>(*this).find(key));
}

const std::string* RowImage::text(std::string_view key) const {
  const SortedJson* v = find(key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

void RowImage::put(std::string_view key, SortedJson value) {
  // Row images are written in byte order of their names: the next member
  // belongs at the end.
  if (members_.empty() || members_.back().key < key) {
    members_.push_back(Member{key, std::move(value)});
    return;
  }
  const auto it = lower_bound(key);
  if (it != members_.end() && it->key == key) {
    it->value = std::move(value);
  } else {
    members_.insert(it, Member{key, std::move(value)});
  }
}

void RowImage::set(const char* column, SortedJson value) {
  const std::string_view key(column);
  if (SortedJson* v = find(key)) {
    if (*v != value) *v = std::move(value);
    return;
  }
  put(key, std::move(value));
}

bool RowImage::erase(std::string_view key) {
  const auto it = lower_bound(key);
  if (it == members_.end() || it->key != key) return false;
  members_.erase(it);
  return true;
}

std::string_view RowImage::keep(std::string_view key) {
  own_keys_.emplace_front(key);
  return own_keys_.front();
}

}  // namespace tessavon::sync
