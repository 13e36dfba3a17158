// The JSON reader on arbitrary bytes: every text is a tree or an error
// text, never an exception, a crash or undefined behaviour; a tree it
// accepts writes out and reads back to the same tree.
//
// Seeds: tests/fixtures/args
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavon;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = tessavon::parse_json(text);
  if (!value) {
    if (value.error().empty()) __builtin_trap();  // every refusal says why
    return 0;
  }
  const std::string written = tessavon::write_json(*value);
  auto again = tessavon::parse_json(written);
  if (!again || *again != *value || tessavon::write_json(*again) != written) __builtin_trap();
  (void)tessavon::write_json_pretty(*value, 2);
  return 0;
}
