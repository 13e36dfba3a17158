// The parcel-overview workbook reader on arbitrary bytes: a table or none,
// never a crash, a hang or undefined behaviour.
//
// Seeds: tests/fixtures/shape
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "importexport/flaechenuebersicht.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tessavon::importexport::read_flaechenuebersicht(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
