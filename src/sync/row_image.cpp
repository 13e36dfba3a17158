/*
 * Holds one JSON object in two forms. `RowImage` is a list of members sorted by name, made for
 * lookups and changes; `PackedImage` is a compact byte tape in reading order that stores each name
 * as a number from a `PackedNames` table. `unpack` turns the second into the first. Neither form
 * copies names as a rule: a `RowImage` key is a view into the parsed text, the table or the
 * image's own kept names, so whatever it points into must outlive the image.
 */
#include "sync/row_image.h"

#include <algorithm>
#include <cstring>
#include <limits>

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
    // Nested values are rare in a row image and leave the switch for the general reader below.
    case JsonReader::Kind::object:
    case JsonReader::Kind::array: break;
  }
  auto value = in.read_value();
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

// Names without an escape stay views into `text`, which therefore has to outlive the image. Member
// values are copied.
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
    std::string_view name = JsonReader::string_text(**key, decoded);
    // `decoded` is overwritten by the next escaped name, so this one moves into the image's own
    // storage before it becomes a key.
    if ((*key)->escaped) name = image.keep(name);
    // A name given twice refuses the image: whoever reads it must read the
    // one value it holds.
    if (!image.members_.empty() && !(image.members_.back().key < name)) {
      // Only a name that is not greater than the last one can be a repeat, so sorted input skips
      // this search. For a, c, b the b is looked up, not found and later put before c; a second c
      // is refused.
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

// Anything but an object gives an empty image, not an error.
RowImage RowImage::of(const SortedJson& object) {
  RowImage image;
  if (!object.is_object()) return image;
  image.members_.reserve(object.size());
  // The tree's names live in the tree: the image keeps its own.
  for (auto it = object.begin(); it != object.end(); ++it) {
    // Appending without a search relies on the tree giving its names in byte order, since
    // `lower_bound` needs a sorted list.
    image.members_.push_back(Member{image.keep(it.key()), it.value()});
  }
  return image;
}

Result<RowImage> RowImage::read(JsonReader& in, PackedNames& names) {
  RowImage image;
  // Room for as many members as there are names (rows of one kind name the
  // same ones), so that the list does not grow its way up member by member.
  constexpr std::size_t kMostRoom = 64;
  image.members_.reserve(std::min(names.size(), kMostRoom));
  std::uint32_t before = PackedNames::kNone;
  auto s = in.read_object_members(
      [&] {
        // Starts the object afresh: members gathered so far go, and the name guess returns to the
        // first name.
        image.members_.clear();
        before = PackedNames::kNone;
      },
      [&](std::string_view key, SortedJson&& value) {
        // `before` is both hint and result: the number of the last member helps to find this one,
        // and then takes its place.
        before = names.number_of(key, before);
        // The key is taken from the table, not from the callback's `key`, so the image depends on
        // `names` staying alive.
        image.put(names.name(before), std::move(value));
      });
  if (!s) return fail(std::move(s.error()));
  return image;
}

SortedJson RowImage::json() const {
  SortedJson out = SortedJson::object();
  for (const Member& m : members_) out.emplace(std::string(m.key), m.value);
  return out;
}

// Gives the first member whose name is not less than `key`, which is the match or the place to
// insert it. The result may be the end, so callers check that first.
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

// Casting the const away is sound because this overload is called on an image that is itself not
// const.
SortedJson* RowImage::find(std::string_view key) {
  return const_cast<SortedJson*>(static_cast<const RowImage&>(*this).find(key));
}

// Gives a pointer into the image, without a copy; changing or erasing members can invalidate it.
// Null stands for both a missing member and one that is no text.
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
  // A name out of order is searched for: an existing member gets the new value, a new one goes in
  // at its sorted place. This keeps names unique and the list sorted.
  const auto it = lower_bound(key);
  if (it != members_.end() && it->key == key) {
    it->value = std::move(value);
  } else {
    members_.insert(it, Member{key, std::move(value)});
  }
}

// A new member keeps a view of `column` itself, so the characters must outlive the image, as those
// of a string literal do.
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

// Adding at the front leaves the strings already kept where they are, so views handed out earlier
// stay good.
std::string_view RowImage::keep(std::string_view key) {
  own_keys_.emplace_front(key);
  return own_keys_.front();
}

// Walks a packed image's members in the order they were read.
struct PackedImage::Cursor {
  const char* at;
  const char* end;
  Kind kind = Kind::null;
  std::uint32_t name = 0;
  // `text`, `value` and `index` are set only for their own kinds; after another kind they still
  // hold what an earlier member left.
  std::string_view text;        // for Kind::text
  const char* value = nullptr;  // the eight bytes of a number
  std::size_t index = 0;        // for Kind::nested

  // Reads what `put_size` wrote, lowest seven bits first; a set high bit says that another byte
  // follows. The bytes 0xAC 0x02 give 44 + (2 << 7) = 300. `p` must stand at the start of such a
  // size and is left just behind it.
  static std::size_t read_size(const char*& p) {
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(*p++);
      n |= static_cast<std::size_t>(byte & 0x7f) << shift;
      if (!(byte & 0x80)) return n;
    }
  }

  // An entry is a kind byte, the name's number and then what the kind calls for: size and bytes,
  // eight raw bytes, an index or nothing. This layout has to match what `parse` writes, as a wrong
  // step would misread every entry after it.
  bool next() {
    if (at == end) return false;
    kind = static_cast<Kind>(*at++);
    name = static_cast<std::uint32_t>(read_size(at));
    switch (kind) {
      case Kind::text: {
        const std::size_t n = read_size(at);
        text = std::string_view(at, n);
        at += n;
        break;
      }
      case Kind::int64:
      case Kind::uint64:
      case Kind::real:
        value = at;
        at += 8;
        break;
      case Kind::nested: index = read_size(at); break;
      case Kind::yes:
      case Kind::no:
      case Kind::null: break;
    }
    return true;
  }

  template <class T>
  T number() const {
    // Copied out byte by byte because a number can start at any address on the tape, aligned or
    // not. `T` must be the eight-byte type that belongs to `kind`.
    T n;
    std::memcpy(&n, value, sizeof n);
    return n;
  }
};

// Reserves the next `n` bytes and counts them as used. With a tape of 20 bytes, 18 of them used, a
// request for 10 needs 28 and grows the tape to 40. Growing can move the tape, so the pointer is
// good only until the next call.
char* PackedImage::room(std::size_t n) {
  const std::size_t at = used_;
  if (tape_.size() - at < n) tape_.resize(std::max(at + n, 2 * tape_.size()));
  used_ = at + n;
  return tape_.data() + at;
}

void PackedImage::put_size(std::size_t n) {
  // Seven bits a byte: a name or text of fewer than 128 bytes takes one.
  constexpr std::size_t kMost = (sizeof n * 8 + 6) / 7;
  // Takes room for the longest possible size, ten bytes where `size_t` has 64 bits, so the loop
  // needs no further checks.
  char* const w = room(kMost);
  std::size_t k = 0;
  do {
    const auto low = static_cast<char>(n & 0x7f);
    n >>= 7;
    w[k++] = static_cast<char>(low | (n ? 0x80 : 0));
  } while (n);
  // Gives back what was not written: 300 takes two bytes, so eight of the ten return.
  used_ -= kMost - k;
}

void PackedImage::put_bytes(const void* bytes, std::size_t n) {
  // An empty text may come with a null pointer, which `memcpy` must not be given even for zero
  // bytes.
  if (n > 0) std::memcpy(room(n), bytes, n);
}

// Opens an entry and counts the member. The value's bytes must follow before the next key, or a
// `Cursor` loses its place.
void PackedImage::put_key(std::uint32_t name, Kind kind) {
  *room(1) = static_cast<char>(kind);
  put_size(name);
  ++members_;
}

bool PackedImage::holds_name(std::uint32_t name) const {
  // Ends at `used_`, not at the tape's size: while `parse` is running, the rest of the tape is
  // spare room without entries.
  Cursor c{tape_.data(), tape_.data() + used_};
  while (c.next()) {
    if (c.name == name) return true;
  }
  return false;
}

// Guesses that the name following `before` is the one that followed it last time. Once an object
// with id and name has been read, a second one in that order is settled by two comparisons,
// without a map lookup. A wrong guess falls back to the map and is then replaced. `before` must be
// `kNone` or a number from this table.
std::uint32_t PackedNames::number_of(std::string_view name, std::uint32_t before) {
  const std::uint32_t guess = before == kNone ? first_ : follows_[before];
  if (guess != kNone && names_[guess] == name) return guess;
  std::uint32_t number;
  if (const auto it = numbers_.find(name); it != numbers_.end()) {
    number = it->second;
  } else {
    // The new number is the index in both `names_` and `follows_`, so the two have to grow
    // together.
    number = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    numbers_.emplace(names_.back(), number);
    follows_.push_back(kNone);
  }
  (before == kNone ? first_ : follows_[before]) = number;
  return number;
}

// Unlike `number_of`, a lookup here adds no name and leaves the guesses alone.
std::optional<std::uint32_t> PackedNames::find(std::string_view name) const {
  const auto it = numbers_.find(name);
  if (it == numbers_.end()) return std::nullopt;
  return it->second;
}

// Names enter the table as they are met, so those of a text that is refused later on stay there.
// The image keeps a pointer to `names`, which must outlive it.
std::optional<PackedImage> PackedImage::parse(std::string_view text, PackedNames& names) {
  PackedImage image;
  image.names_ = &names;
  std::string_view greatest;
  std::uint32_t before = PackedNames::kNone;
  JsonReader in(text);
  auto kind = in.peek();
  if (!kind || *kind != JsonReader::Kind::object) return std::nullopt;
  if (!in.begin_object()) return std::nullopt;
  // Room for about as much as the text; more is made as it is needed.
  image.tape_.resize(text.size() + 16);
  std::string decoded, decoded_text;
  for (;;) {
    auto key = in.next_key_as_written();
    if (!key) return std::nullopt;
    if (!*key) break;
    const std::string_view name = JsonReader::string_text(**key, decoded);
    // A name given twice refuses the image. Names come in byte order as a
    // rule: one after the greatest so far is new, only another one is
    // looked for among the others.
    const std::uint32_t number = names.number_of(name, before);
    before = number;
    if (image.members_ == 0 || greatest < name) {
      // Taken from the table because `name` may point into `decoded`, which the next name can
      // overwrite.
      greatest = names.name(number);
    } else if (image.holds_name(number)) {
      // Comparing numbers is enough, as equal names share one. For a, c, b the b causes a walk, is
      // not found and is accepted, while c remains the greatest.
      return std::nullopt;
    }
    auto next = in.peek();
    if (!next) return std::nullopt;
    switch (*next) {
      case JsonReader::Kind::string: {
        auto s = in.read_string_as_written();
        if (!s) return std::nullopt;
        const std::string_view value = JsonReader::string_text(*s, decoded_text);
        // Kind and name, then length, then bytes: the order in which `Cursor::next` takes them off
        // again.
        image.put_key(number, Kind::text);
        image.put_size(value.size());
        image.put_bytes(value.data(), value.size());
        break;
      }
      case JsonReader::Kind::number: {
        auto n = in.read_number();
        if (!n) return std::nullopt;
        switch (n->type) {
          case JsonReader::Number::Type::int64:
            image.put_key(number, Kind::int64);
            image.put_bytes(&n->int64, sizeof n->int64);
            break;
          case JsonReader::Number::Type::uint64:
            image.put_key(number, Kind::uint64);
            image.put_bytes(&n->uint64, sizeof n->uint64);
            break;
          case JsonReader::Number::Type::real:
            image.put_key(number, Kind::real);
            image.put_bytes(&n->real, sizeof n->real);
            break;
        }
        break;
      }
      case JsonReader::Kind::boolean: {
        auto b = in.read_boolean();
        if (!b) return std::nullopt;
        image.put_key(number, *b ? Kind::yes : Kind::no);
        break;
      }
      case JsonReader::Kind::null:
        if (!in.read_null()) return std::nullopt;
        image.put_key(number, Kind::null);
        break;
      case JsonReader::Kind::object:
      case JsonReader::Kind::array: {
        auto value = in.read_value();
        if (!value) return std::nullopt;
        image.put_key(number, Kind::nested);
        // The size before the `push_back` is the index the value is about to get.
        image.put_size(image.nested_.size());
        image.nested_.push_back(std::move(*value));
        break;
      }
    }
  }
  if (!in.finish()) return std::nullopt;
  // Cuts the spare room off, so that the tape's size equals `used_`. `unpack`, `text` and
  // `integer` take that size as the end of the entries.
  image.tape_.resize(image.used_);
  image.tape_.shrink_to_fit();
  return image;
}

// Entries come in reading order and `put` sorts them. Values are copied, but the keys are views
// into the name table, so the result depends on that table and not on this image.
RowImage PackedImage::unpack() const {
  RowImage image;
  image.members_.reserve(members_);
  Cursor c{tape_.data(), tape_.data() + tape_.size()};
  while (c.next()) {
    const std::string_view key = names_->name(c.name);
    switch (c.kind) {
      case Kind::text: image.put(key, SortedJson(c.text)); break;
      case Kind::int64: image.put(key, SortedJson(c.number<std::int64_t>())); break;
      case Kind::uint64: image.put(key, SortedJson(c.number<std::uint64_t>())); break;
      case Kind::real: image.put(key, SortedJson(c.number<double>())); break;
      case Kind::yes: image.put(key, SortedJson(true)); break;
      case Kind::no: image.put(key, SortedJson(false)); break;
      case Kind::null: image.put(key, SortedJson(nullptr)); break;
      case Kind::nested: image.put(key, nested_[c.index]); break;
    }
  }
  return image;
}

std::optional<std::string_view> PackedImage::text(std::string_view key) const {
  // A name the table does not know cannot be in the image, which saves the walk. An image without
  // a table holds no members.
  const auto number = names_ ? names_->find(key) : std::nullopt;
  if (!number) return std::nullopt;
  Cursor c{tape_.data(), tape_.data() + tape_.size()};
  while (c.next()) {
    if (c.name != *number) continue;
    // A name occurs at most once, so a member of another kind settles the answer. The view
    // returned below points into the tape and must not outlive it.
    if (c.kind != Kind::text) return std::nullopt;
    return c.text;
  }
  return std::nullopt;
}

// Follows the same rule as `payload_integer`: an unsigned value counts only up to the signed
// maximum, and a real is none even when it has no fraction.
std::optional<std::int64_t> PackedImage::integer(std::string_view key) const {
  const auto number = names_ ? names_->find(key) : std::nullopt;
  if (!number) return std::nullopt;
  Cursor c{tape_.data(), tape_.data() + tape_.size()};
  while (c.next()) {
    if (c.name != *number) continue;
    if (c.kind == Kind::int64) return c.number<std::int64_t>();
    if (c.kind != Kind::uint64) return std::nullopt;
    const auto u = c.number<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

}  // namespace tessavon::sync
