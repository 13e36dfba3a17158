// The sync bundle and merge report readers on arbitrary bytes: they must
// refuse or accept without a crash, a leak or undefined behaviour, and a
// bundle they accept must write and read back to the same text. The
// import's reader (entries as views into the bytes) must refuse what the
// reader of whole bundles refuses, with the same text, and accept the same
// entries; so must the sync file's reader, which reads the bytes as a
// stream in pieces (sized by the first byte).
//
// Seeds: tests/fixtures/sync
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sync/payload.h"
#include "sync/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavon::sync;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto bundle = read_sync_bundle(bytes);
  auto in_place = read_sync_bundle_view(bytes);
  if (bundle.has_value() != in_place.has_value()) __builtin_trap();
  const std::size_t piece = bytes.empty() ? 1 : 1 + static_cast<unsigned char>(bytes[0]) % 13;
  std::size_t given = 0;
  tessavon::JsonReader in(
      [&](char* into, std::size_t room) -> tessavon::Result<std::size_t> {
        const std::size_t n = std::min({piece, room, bytes.size() - given});
        std::copy_n(bytes.data() + given, n, into);
        given += n;
        return n;
      },
      tessavon::JsonReadOptions{});
  bool has_stammdaten = false;
  auto streamed = read_sync_bundle_entries(in, has_stammdaten);
  const bool streamed_ok = streamed && in.finish();
  if (streamed_ok != bundle.has_value()) __builtin_trap();
  if (streamed_ok &&
      (streamed->entries.size() != bundle->entries.size() || has_stammdaten != bundle->stammdaten.has_value())) {
    __builtin_trap();
  }
  if (!bundle && bundle.error() != in_place.error()) __builtin_trap();
  if (bundle) {
    if (in_place->entries.size() != bundle->entries.size() ||
        in_place->has_stammdaten != bundle->stammdaten.has_value()) {
      __builtin_trap();
    }
    std::string scratch;
    for (std::size_t i = 0; i < bundle->entries.size(); ++i) {
      const OplogEntry& e = bundle->entries[i];
      const OplogEntryView& v = in_place->entries[i];
      if (v.op_id != e.op_id || v.entity_type != e.entity_type || v.entity_id != e.entity_id || v.op != e.op ||
          v.device_id != e.device_id || v.hlc != e.hlc || v.created_at != e.created_at ||
          v.payload_text(scratch) != e.payload) {
        __builtin_trap();
      }
      const OplogEntry& s = streamed->entries[i];
      if (s.op_id != e.op_id || s.entity_id != e.entity_id || s.hlc != e.hlc || s.payload != e.payload) {
        __builtin_trap();
      }
    }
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
