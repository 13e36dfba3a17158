// The one JSON writer (`JsonWriter`) as a chain of typed calls: how every
// record with a `write_record(JsonStream&, const T&)` is written, command
// results and the records of files and messages alike. It writes straight
// into a caller's text buffer (compact) or goes on with a document a
// `JsonWriter` has begun, in that writer's layout; no document tree is built
// first. The bytes are those `write_json` gives for the equal `Json` value,
// so an answer written from a tree and one written as a stream read alike.
//
// Contract: calls nest as the JSON does: `key` only directly inside an
// object and before each of its values, values inside an array or after a
// key. The writer places the commas; it does not check the nesting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace tessavon {

class JsonStream {
 public:
  explicit JsonStream(std::string& out) : own_(out), w_(own_) {}
  // Goes on with a document a `JsonWriter` has begun, in the same nesting:
  // for a record inside a document whose other parts that writer writes.
  explicit JsonStream(JsonWriter& writer) : w_(writer) {}

  JsonStream& begin_object() { return then(&JsonWriter::begin_object); }
  JsonStream& end_object() { return then(&JsonWriter::end_object); }
  JsonStream& begin_array() { return then(&JsonWriter::begin_array); }
  JsonStream& end_array() { return then(&JsonWriter::end_array); }

  JsonStream& key(std::string_view name) {
    w_.key(name);
    return *this;
  }

  JsonStream& value(std::string_view text) {
    w_.string(text);
    return *this;
  }
  JsonStream& value(const std::string& text) { return value(std::string_view(text)); }
  JsonStream& value(const char* text) { return value(std::string_view(text)); }
  JsonStream& value(double number) {
    w_.real(number);
    return *this;
  }
  JsonStream& value(std::int64_t number) {
    w_.integer(number);
    return *this;
  }
  JsonStream& value(int number) { return value(static_cast<std::int64_t>(number)); }
  JsonStream& value(std::uint64_t number) {
    w_.unsigned_integer(number);
    return *this;
  }
  JsonStream& value(bool flag) {
    w_.boolean(flag);
    return *this;
  }
  JsonStream& value(std::nullptr_t) { return then(&JsonWriter::null); }
  template <class T>
  JsonStream& value(const std::optional<T>& v) {
    if (!v) return value(nullptr);
    return value(*v);
  }
  // A value built as a tree elsewhere (small nested records).
  JsonStream& value(const Json& tree) {
    w_.value(tree);
    return *this;
  }

  // key(name).value(v)
  template <class T>
  JsonStream& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

 private:
  JsonStream& then(void (JsonWriter::*step)()) {
    (w_.*step)();
    return *this;
  }

  JsonWriter own_;
  JsonWriter& w_;
};

// An array of records, each written by its own `write_record(JsonStream&,
// const T&)` (found by argument-dependent lookup in the record's namespace).
template <class T>
void write_record_array(JsonStream& w, const std::vector<T>& items) {
  w.begin_array();
  for (const auto& item : items) write_record(w, item);
  w.end_array();
}

// A record that may be absent: its `write_record`, or null.
template <class T>
void write_optional_record(JsonStream& w, const std::optional<T>& record) {
  if (record) {
    write_record(w, *record);
  } else {
    w.value(nullptr);
  }
}

// The text of one record written with
// `write_record`. `reserve`: the caller's estimate of the text's size, for
// answers of many megabytes that would otherwise be copied as they grow.
template <class T>
std::string record_text(const T& record, std::size_t reserve = 0) {
  std::string out;
  out.reserve(reserve);
  JsonStream w(out);
  write_record(w, record);
  return out;
}

}  // namespace tessavon
