// The phone's request as the desktop holds it (`PackedSyncRequest`) turned
// back into the owning record, so that it can be compared with the request
// read whole; and a source that hands a text on in small pieces.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/json_reader.h"
#include "sync/lan/lan.h"

namespace tessavon::testing {

// The snapshot, which the packed form only checks, is left out; whether
// there was one is `had_snapshot`.
inline sync::SyncRequest owned_request(const sync::PackedSyncRequest& packed, bool& had_snapshot) {
  sync::SyncRequest out;
  out.holds = packed.holds;
  out.stammdaten_digest = packed.stammdaten_digest;
  const sync::SyncBundleView& v = packed.bundle;
  out.bundle.format = std::string(v.format);
  out.bundle.schema_version = v.schema_version;
  out.bundle.device_id = std::string(v.device_id);
  out.bundle.exported_at = std::string(v.exported_at);
  std::string scratch;
  for (const auto& e : v.entries) {
    sync::OplogEntry owned{
        std::string(e.op_id), std::string(e.entity_type), std::string(e.entity_id), std::string(e.op),
        std::nullopt,         std::string(e.device_id),   std::string(e.hlc),       std::string(e.created_at)};
    if (auto text = e.payload_text(scratch)) owned.payload = std::string(*text);
    out.bundle.entries.push_back(std::move(owned));
  }
  had_snapshot = v.has_stammdaten;
  return out;
}

// `text` handed on `step` bytes at a time.
inline JsonSource pieces_of(std::string_view text, std::size_t step) {
  return [text, step, at = std::size_t{0}](char* into, std::size_t room) mutable -> Result<std::size_t> {
    const std::size_t n = std::min({room, step, text.size() - at});
    std::memcpy(into, text.data() + at, n);
    at += n;
    return n;
  };
}

}  // namespace tessavon::testing
