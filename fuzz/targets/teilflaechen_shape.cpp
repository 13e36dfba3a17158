// The Teilflächen shape reader on arbitrary shape sets: rows (each valid or
// with its reason) or one German error, never a crash or undefined
// behaviour.
//
// An input holds the three files of a set: the .shp's length and the
// .shx's length as 32-bit little-endian numbers (0xFFFFFFFF: no .shx),
// then the .shp, the .shx and, for the rest, the .dbf. The seeds are the
// sets of the tests packed that way (*.shapeset).
//
// Seeds: tests/fixtures/shape
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json_stream.h"
#include "importexport/shape_rows.h"

namespace {

std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavon;
  using namespace tessavon::importexport;
  if (size < 8) return 0;
  const std::uint32_t shp_size = read_u32(data);
  const std::uint32_t shx_size = read_u32(data + 4);
  std::string_view rest(reinterpret_cast<const char*>(data + 8), size - 8);
  if (shp_size > rest.size()) return 0;
  const std::string_view shp = rest.substr(0, shp_size);
  rest.remove_prefix(shp_size);
  std::optional<std::string_view> shx;
  if (shx_size != 0xFFFFFFFFu) {
    if (shx_size > rest.size()) return 0;
    shx = rest.substr(0, shx_size);
    rest.remove_prefix(shx_size);
  }
  auto rows = parse_teilflaechen_shape_bytes(shp, shx, rest, FlaechenuebersichtTable{});
  if (rows) {
    for (const auto& row : *rows) (void)tessavon::record_text(row);
  }
  return 0;
}
