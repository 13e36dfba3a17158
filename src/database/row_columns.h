// Reading several columns of one row without checking each read by hand.
//
// `RowColumns` reads typed columns by the rules of `Row::get`; the first
// failing read is kept and every later read returns a default value, so a
// row mapper reads all its columns and then asks `status()` once. A flag
// column is read as a 32-bit integer (0 false, anything else true), so a
// value beyond 32 bits fails like any other conversion.
#pragma once

#include <cstdint>
#include <optional>

#include "database/sqlite.h"

namespace tessavon::db {

class RowColumns {
 public:
  explicit RowColumns(const Row& row) : row_(row) {}

  template <class T>
  T get(int i) {
    auto v = row_.get<T>(i);
    if (!v) {
      if (!error_) error_ = std::move(v.error());
      return T{};
    }
    return std::move(*v);
  }

  bool flag(int i) { return get<std::int32_t>(i) != 0; }

  Result<void> status() const {
    if (error_) return fail(*error_);
    return {};
  }

 private:
  const Row& row_;
  std::optional<std::string> error_;
};

}  // namespace tessavon::db
