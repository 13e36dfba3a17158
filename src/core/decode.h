// The one decoder engine for command arguments and input records.
//
// Every value type has a `Codec<T>` whose `decode` turns a JSON value into T
// or gives the reason it does not fit, worded the same way everywhere:
// "invalid type: {what was met}, expected {what was needed}" and
// "invalid value: {what was met}, expected {what was needed}".
//
// Input records describe their fields once with `RecordSchema<R>`:
// - `required(key, &R::member)`: present and not null;
// - `optional(key, &R::member)`: an std::optional member; absent and null
//   both mean none;
// - `defaulted(key, &R::member, value)`: absent gives `value`.
// A JSON object is read key by key in ascending byte order of the keys
// (keys that no field has are skipped with their value); the first value
// that does not fit ends the decoding, and only then is the first absent
// required field (in declaration order) reported as "missing field `{}`".
// A JSON array fills the fields by position; an array that ends early gives
// defaulted fields (and optional fields declared `ArrayTail::may_be_absent`)
// their defaults, and fails on any other field with
// "invalid length {position}, expected struct {Name} with {N} elements";
// one that is too long fails with "invalid length {length}, expected fewer
// elements in array". Content checks (ranges, empty names, dates) are the
// command body's business, not the decoder's.
//
// A record type makes itself decodable by providing
//   static const RecordSchema<R>& schema();
// A member may be one that `R` takes over from a struct of fields it shares
// with other records (`&R::member` then names the base's member).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace tessavon {

// How a JSON value is named in decoder messages: "null", "boolean `true`",
// "integer `5`", "floating point `5.0`", "string \"x\"", "sequence", "map".
std::string describe(const SortedJson& value);

std::string invalid_type(const SortedJson& value, std::string_view expected);
std::string invalid_value(const SortedJson& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);

template <class T>
struct Codec;

template <class R>
concept DecodableRecord = requires {
  R::schema();
};

template <>
struct Codec<std::string> {
  static constexpr std::string_view expected = "a string";
  static Result<std::string> decode(const SortedJson& v);
};

template <>
struct Codec<double> {
  static constexpr std::string_view expected = "f64";
  static Result<double> decode(const SortedJson& v);
};

template <>
struct Codec<bool> {
  static constexpr std::string_view expected = "a boolean";
  static Result<bool> decode(const SortedJson& v);
};

template <>
struct Codec<std::int32_t> {
  static constexpr std::string_view expected = "i32";
  static Result<std::int32_t> decode(const SortedJson& v);
};

template <>
struct Codec<std::int64_t> {
  static constexpr std::string_view expected = "i64";
  static Result<std::int64_t> decode(const SortedJson& v);
};

template <>
struct Codec<std::uint32_t> {
  static constexpr std::string_view expected = "u32";
  static Result<std::uint32_t> decode(const SortedJson& v);
};

template <class T>
struct Codec<std::optional<T>> {
  static Result<std::optional<T>> decode(const SortedJson& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = Codec<T>::decode(v);
    if (!inner) return fail(std::move(inner.error()));
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::string_view expected = "a sequence";
  static Result<std::vector<T>> decode(const SortedJson& v) {
    if (!v.is_array()) return fail(invalid_type(v, expected));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) {
      auto item = Codec<T>::decode(e);
      if (!item) return fail(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  }
};

template <DecodableRecord R>
struct Codec<R> {
  static Result<R> decode(const SortedJson& v) { return R::schema().decode(v); }
};

enum class ArrayTail { required, may_be_absent };

template <class R>
class RecordSchema {
 public:
  explicit RecordSchema(std::string name) : name_(std::move(name)) {}

  template <class V, class Of>
  requires std::is_base_of_v<Of, R> RecordSchema && required(std::string key, V Of::*of) && {
    V R::*member = of;
    add(
        std::move(key), Presence::required, ArrayTail::required,
        [member](R& r, const SortedJson& v) -> Status {
          auto d = Codec<V>::decode(v);
          if (!d) return fail(std::move(d.error()));
          r.*member = std::move(*d);
          return {};
        },
        nullptr);
    return std::move(*this);
  }

  template <class V, class Of>
  requires std::is_base_of_v<Of, R> RecordSchema &&
      optional(std::string key, std::optional<V> Of::*of, ArrayTail tail = ArrayTail::required) && {
    std::optional<V> R::*member = of;
    add(
        std::move(key), Presence::optional, tail,
        [member](R& r, const SortedJson& v) -> Status {
          auto d = Codec<std::optional<V>>::decode(v);
          if (!d) return fail(std::move(d.error()));
          r.*member = std::move(*d);
          return {};
        },
        [member](R& r) { r.*member = std::nullopt; });
    return std::move(*this);
  }

  template <class V, class Of>
  requires std::is_base_of_v<Of, R> RecordSchema && defaulted(std::string key, V Of::*of, V value) && {
    V R::*member = of;
    add(
        std::move(key), Presence::defaulted, ArrayTail::may_be_absent,
        [member](R& r, const SortedJson& v) -> Status {
          auto d = Codec<V>::decode(v);
          if (!d) return fail(std::move(d.error()));
          r.*member = std::move(*d);
          return {};
        },
        [member, value](R& r) { r.*member = value; });
    return std::move(*this);
  }

  const std::string& name() const { return name_; }
  std::string expecting() const { return "struct " + name_; }
  std::size_t field_count() const { return fields_.size(); }

  Result<R> decode(const SortedJson& v) const {
    R record{};
    if (v.is_object()) return decode_object(v, record);
    if (v.is_array()) return decode_array(v, record);
    return fail(invalid_type(v, expecting()));
  }

 private:
  enum class Presence { required, optional, defaulted };
  struct Field {
    std::string key;
    Presence presence;
    ArrayTail tail;
    std::function<Status(R&, const SortedJson&)> set;
    std::function<void(R&)> set_default;
  };

  void add(std::string key, Presence presence, ArrayTail tail, std::function<Status(R&, const SortedJson&)> set,
           std::function<void(R&)> set_default) {
    fields_.push_back(Field{std::move(key), presence, tail, std::move(set), std::move(set_default)});
  }

  Result<R> decode_object(const SortedJson& v, R& record) const {
    std::vector<bool> seen(fields_.size(), false);
    // SortedJson iterates its keys in ascending byte order.
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].key != it.key()) continue;
        if (seen[i]) return fail("duplicate field `" + fields_[i].key + "`");
        seen[i] = true;
        if (auto s = fields_[i].set(record, it.value()); !s) return fail(std::move(s.error()));
        break;
      }
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (seen[i]) continue;
      if (fields_[i].presence == Presence::required) return fail(missing_field(fields_[i].key));
      fields_[i].set_default(record);
    }
    return std::move(record);
  }

  Result<R> decode_array(const SortedJson& v, R& record) const {
    if (v.size() > fields_.size()) return fail(invalid_length(v.size(), "fewer elements in array"));
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const Field& f = fields_[i];
      if (i >= v.size()) {
        if (f.tail == ArrayTail::may_be_absent) {
          f.set_default(record);
          continue;
        }
        return fail(invalid_length(i, expecting() + " with " + std::to_string(fields_.size()) + " elements"));
      }
      if (auto s = f.set(record, v[i]); !s) return fail(std::move(s.error()));
    }
    return std::move(record);
  }

  std::string name_;
  std::vector<Field> fields_;
};

}  // namespace tessavon
