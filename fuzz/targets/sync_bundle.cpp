// The sync bundle and merge report readers on arbitrary bytes: they must
// refuse or accept without a crash, a leak or undefined behaviour, and a
// bundle they accept must write and read back to the same text.
//
// Seeds: tests/fixtures/sync
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sync/payload.h"
#include "sync/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavon::sync;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto bundle = read_sync_bundle(bytes)) {
    for (const auto& entry : bundle->entries) {
      if (entry.payload) (void)parse_payload_object(*entry.payload);
    }
    const std::string text = write_sync_bundle(*bundle, JsonLayout::compact);
    auto again = read_sync_bundle(text);
    if (!again || write_sync_bundle(*again, JsonLayout::compact) != text) __builtin_trap();
  }
  if (auto report = read_merge_report(bytes)) {
    const std::string text = write_merge_report(*report);
    auto again = read_merge_report(text);
    if (!again || write_merge_report(*again) != text) __builtin_trap();
  }
  return 0;
}
