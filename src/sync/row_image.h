// An arriving row image (the payload of an operation-log entry) as the
// merge's entity step works on it: a flat list of its members in byte order
// of their names, each value a JSON scalar (or, rarely, a nested value).
//
// The merge reads every payload it passes to the entity step, also those of
// a bundle it already holds; a tree of map nodes, one allocation per member
// and another per freed member, cost it more than the row's own look-ups
// and writes. Here the names stay in the payload's text and the members lie
// side by side.
//
// Contract:
// - `parse` gives the verdict `parse_payload_object` gives (a JSON object
//   read with the strict reader, at most 127 levels, a name given twice
//   refuses it), and the same values for every member.
// - Names are compared as bytes, as `SortedJson` orders them, so `json()`
//   and the members' order are those of the tree.
// - An image is moved, not copied; moving it keeps its names valid. The
//   text it was parsed from must outlive it (as for `JsonReader`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "core/json_reader.h"
#include "core/result.h"

namespace tessavon::sync {

class PackedImage;
class PackedNames;

class RowImage {
 public:
  struct Member {
    std::string_view key;
    SortedJson value;
  };
  using const_iterator = std::vector<Member>::const_iterator;

  RowImage() = default;
  RowImage(RowImage&&) noexcept = default;
  RowImage& operator=(RowImage&&) noexcept = default;
  RowImage(const RowImage&) = delete;
  RowImage& operator=(const RowImage&) = delete;

  // The payload text as an image, or none when it is no valid JSON object.
  // The image borrows the names from the text, which must outlive it.
  static std::optional<RowImage> parse(std::string_view text);
  // The members of a JSON object (none for any other value).
  static RowImage of(const SortedJson& object);
  // The reader's next value, an object, read straight into an image: the
  // verdict and error texts `JsonReader::read_value` gives, and the image
  // `of` gives of the tree that reads. Its names live in `names`, which
  // must outlive it.
  static Result<RowImage> read(JsonReader& in, PackedNames& names);
  // The image as a JSON object.
  SortedJson json() const;

  std::size_t size() const { return members_.size(); }
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }

  // The member's value, or none when the image has no such member.
  const SortedJson* find(std::string_view key) const;
  SortedJson* find(std::string_view key);
  // The member's text when it is a JSON string.
  const std::string* text(std::string_view key) const;

  // Sets the member, adding it in its place when it is missing. The name
  // is one the program spells (a literal): the image refers to it.
  void set(const char* column, SortedJson value);
  // Removes the member; false when there was none.
  bool erase(std::string_view key);
  // Removes every member whose name `drop` picks.
  template <class Pick>
  void erase_if(Pick drop) {
    std::erase_if(members_, [&](const Member& m) { return drop(m.key); });
  }

 private:
  friend class PackedImage;
  std::vector<Member>::iterator lower_bound(std::string_view key);
  // Adds or replaces a member whose name outlives the image's members.
  void put(std::string_view key, SortedJson value);
  std::string_view keep(std::string_view key);

  // Names decoded from an escape, or copied from a tree.
  std::forward_list<std::string> own_keys_;
  std::vector<Member> members_;
};

// The names of the packed images of one merge, each held once: a name
// stays where it is for as long as the table lives.
class PackedNames {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // The name's number, given it when it is new. `before`: the number of
  // the member before it in its image (kNone for the first), since images
  // of one kind name their members in the same order: the name that
  // followed it last time is tried first.
  std::uint32_t number_of(std::string_view name, std::uint32_t before);
  // None when no image has the name.
  std::optional<std::uint32_t> find(std::string_view name) const;
  std::string_view name(std::uint32_t number) const { return names_[number]; }
  // How many names it holds.
  std::size_t size() const { return names_.size(); }

 private:
  std::deque<std::string> names_;
  std::unordered_map<std::string_view, std::uint32_t> numbers_;
  std::vector<std::uint32_t> follows_;  // per name, the one after it last time
  std::uint32_t first_ = kNone;         // the first name last time
};

// A row image as a merge holds it from the judgement of its place to the
// write of its row, so that both read the one parse of its text: the
// numbers of its names and its values packed side by side in one buffer,
// smaller than the text, in place of a tree or a list of members with a
// value each.
//
// Contract:
// - `parse` gives the verdict `RowImage::parse` gives, and `unpack` the
//   image that gives for the same text (values and members' order).
// - It keeps nothing of the text. Its names live in `names`, which must
//   outlive it and every image unpacked from it.
class PackedImage {
 public:
  PackedImage() = default;
  PackedImage(PackedImage&&) noexcept = default;
  PackedImage& operator=(PackedImage&&) noexcept = default;
  PackedImage(const PackedImage&) = delete;
  PackedImage& operator=(const PackedImage&) = delete;

  static std::optional<PackedImage> parse(std::string_view text, PackedNames& names);
  RowImage unpack() const;

  // The member's text when it is a JSON string.
  std::optional<std::string_view> text(std::string_view key) const;
  // The member as a whole number within the signed 64-bit range (as
  // `payload_integer` reads it).
  std::optional<std::int64_t> integer(std::string_view key) const;

 private:
  enum class Kind : char { text, int64, uint64, real, yes, no, null, nested };
  struct Cursor;

  // `n` bytes at the end of the tape, made room for.
  char* room(std::size_t n);
  void put_key(std::uint32_t name, Kind kind);
  void put_size(std::size_t n);
  void put_bytes(const void* bytes, std::size_t n);
  bool holds_name(std::uint32_t name) const;

  // Each member: its kind, its name's number, then its value (a text's
  // length and bytes, a number's eight bytes, a nested value's index).
  std::vector<char> tape_;
  std::size_t used_ = 0;  // of the tape's bytes, while it is written; then its size
  std::vector<SortedJson> nested_;
  const PackedNames* names_ = nullptr;
  std::size_t members_ = 0;
};

}  // namespace tessavon::sync
