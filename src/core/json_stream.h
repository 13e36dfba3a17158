// A JSON writer that writes straight into a text buffer, for results with
// many records: no document tree is built first. It writes the same bytes
// as `write_json` of the equal `Json` value (strings through the same
// escaping and UTF-8 repair, reals through `format_real`, whole numbers as
// integers), so a result may switch between the two without a change the
// page could see.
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
  explicit JsonStream(std::string& out) : out_(out) {}

  JsonStream& begin_object() { return open('{'); }
  JsonStream& end_object() { return close('}'); }
  JsonStream& begin_array() { return open('['); }
  JsonStream& end_array() { return close(']'); }

  JsonStream& key(std::string_view name) {
    separate();
    append_json_string(out_, name);
    out_ += ':';
    after_key_ = true;
    return *this;
  }

  JsonStream& value(std::string_view text) {
    separate();
    append_json_string(out_, text);
    return *this;
  }
  JsonStream& value(const std::string& text) { return value(std::string_view(text)); }
  JsonStream& value(const char* text) { return value(std::string_view(text)); }
  JsonStream& value(double number) {
    separate();
    out_ += format_real(number);
    return *this;
  }
  JsonStream& value(std::int64_t number) {
    separate();
    out_ += std::to_string(number);
    return *this;
  }
  JsonStream& value(int number) { return value(static_cast<std::int64_t>(number)); }
  JsonStream& value(std::uint64_t number) {
    separate();
    out_ += std::to_string(number);
    return *this;
  }
  JsonStream& value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
    return *this;
  }
  JsonStream& value(std::nullptr_t) {
    separate();
    out_ += "null";
    return *this;
  }
  template <class T>
  JsonStream& value(const std::optional<T>& v) {
    if (!v) return value(nullptr);
    return value(*v);
  }
  // A value built as a tree elsewhere (small nested records).
  JsonStream& value(const Json& tree) {
    separate();
    out_ += write_json(tree);
    return *this;
  }

  // key(name).value(v)
  template <class T>
  JsonStream& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

 private:
  void separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_.empty()) {
      if (!first_.back()) out_ += ',';
      first_.back() = false;
    }
  }
  JsonStream& open(char bracket) {
    separate();
    out_ += bracket;
    first_.push_back(true);
    return *this;
  }
  JsonStream& close(char bracket) {
    out_ += bracket;
    first_.pop_back();
    return *this;
  }

  std::string& out_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

// An array of records, each written by its own `write_record(JsonStream&,
// const T&)` (found by argument-dependent lookup in the record's namespace).
template <class T>
void write_record_array(JsonStream& w, const std::vector<T>& items) {
  w.begin_array();
  for (const auto& item : items) write_record(w, item);
  w.end_array();
}

// The text of one record (or of a list of records) written with
// `write_record`.
template <class T>
std::string record_text(const T& record) {
  std::string out;
  JsonStream w(out);
  write_record(w, record);
  return out;
}

template <class T>
std::string record_array_text(const std::vector<T>& items) {
  std::string out;
  JsonStream w(out);
  write_record_array(w, items);
  return out;
}

// The record as a document tree, for callers that place it inside one: the
// tree reads back from the record's text, so both forms write the same bytes
// and the record's layout stays in its `write_record` alone.
template <class T>
Json record_tree(const T& record) {
  return Json::parse(record_text(record));
}

}  // namespace tessavon
