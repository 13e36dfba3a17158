// Verification of minisign signatures (Ed25519), used for every update: the
// release manifest and the downloaded program are installed only when their
// signatures verify against the configured public key.
//
// Accepted: the legacy "Ed" signature over the message itself and the
// prehashed "ED" signature over its BLAKE2b-512 hash; in both the key id
// must match the key's, and the trusted comment must carry a valid global
// signature (over signature bytes and comment), so that the comment cannot
// be swapped. Errors are German sentences for the update banner.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tessavon::platform {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// Reads a key from its base64 line ("RW…") or from the whole .pub file
// (an "untrusted comment:" line and the base64 line).
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Checks `signature_file` (the text of a .minisig file) for `message`.
// Returns the trusted comment on success.
Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                                    std::span<const unsigned char> message);

inline Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                                           std::string_view message) {
  return verify_minisign(key, signature_file,
                         std::span(reinterpret_cast<const unsigned char*>(message.data()), message.size()));
}

}  // namespace tessavon::platform
