// The parcel CSV parser on arbitrary bytes: every file gives its rows (each
// valid or with its reason) or one of the whole-file errors, never a crash
// or undefined behaviour; each row writes as the preview shows it.
//
// Seeds: tests/fixtures/csv
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json_stream.h"
#include "register/flaechen_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavon;
  auto rows = registry::parse_flaechen_csv(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!rows) return 0;
  for (const auto& row : *rows) {
    // A row is valid exactly when it has a size.
    if (row.gueltig() != row.groesse_ha.has_value()) __builtin_trap();
    (void)tessavon::record_text(row);
  }
  return 0;
}
