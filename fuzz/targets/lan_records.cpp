// The records of the LAN exchange (the phone's sync request, the desktop's
// answer and its peer information) and their MACs on arbitrary bytes: a
// reader must refuse or accept without a crash, a leak or undefined
// behaviour, and what it accepts must write and read back to the same text.
// A request read for the desktop's merge holds what the owning reading
// holds and refuses what it refuses, with the same text.
// The MAC of the bytes verifies, and no other text does: neither the bytes
// themselves, nor the MAC of the bytes with one byte changed.
//
// Seeds: fuzz/seeds/lan_records
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/packed_request.h"
#include "sync/lan/lan.h"
#include "sync/lan/lan_auth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavon::sync;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto request = read_sync_request(bytes)) {
    const std::string text = write_sync_request(*request);
    auto again = read_sync_request(text);
    if (!again || write_sync_request(*again) != text) __builtin_trap();
  }
  {
    // As the desktop reads a request for its merge (its entries' texts
    // packed, a snapshot only checked): what the reading of the owning
    // record takes, with the same entries, and nothing else.
    bool whole_too_long = false;
    bool packed_too_long = false;
    auto whole = read_sync_request(tessavon::testing::pieces_of(bytes, 61), &whole_too_long);
    auto packed = read_packed_sync_request(tessavon::testing::pieces_of(bytes, 61), &packed_too_long);
    if (whole.has_value() != packed.has_value() || whole_too_long != packed_too_long) __builtin_trap();
    if (whole) {
      bool had_snapshot = false;
      const SyncRequest owned = tessavon::testing::owned_request(*packed, had_snapshot);
      if (had_snapshot != whole->bundle.stammdaten.has_value()) __builtin_trap();
      whole->bundle.stammdaten.reset();
      if (write_sync_request(owned) != write_sync_request(*whole)) __builtin_trap();
    } else if (whole.error() != packed.error()) {
      __builtin_trap();
    }
  }
  if (auto response = read_sync_response(bytes)) {
    const std::string text = write_sync_response(*response);
    auto again = read_sync_response(text);
    if (!again || write_sync_response(*again) != text) __builtin_trap();
  }
  if (auto info = read_peer_info(bytes)) {
    const std::string text = write_peer_info(*info);
    auto again = read_peer_info(text);
    if (!again || write_peer_info(*again) != text) __builtin_trap();
  }
  (void)read_error_body(bytes);
  (void)desktop_refusal_text(bytes);

  // One key for every run: deriving it is slow on purpose.
  static const LanKeys keys = derive_lan_keys("ABCDEFGHJK");
  const std::string mac = answer_mac(keys, 200, "/sync", "exchange", "nonce", bytes);
  LanMac check(keys.answer, "", "/sync", 200, "exchange", "nonce");
  check.update(bytes);
  if (!check.verify(mac)) __builtin_trap();
  LanMac raw(keys.answer, "", "/sync", 200, "exchange", "nonce");
  raw.update(bytes);
  if (raw.verify(bytes)) __builtin_trap();
  if (!bytes.empty()) {
    std::string changed(bytes);
    changed[size / 2] = static_cast<char>(changed[size / 2] ^ 1);
    LanMac other(keys.answer, "", "/sync", 200, "exchange", "nonce");
    other.update(changed);
    if (other.verify(mac)) __builtin_trap();
  }
  return 0;
}
