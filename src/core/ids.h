// Record identifiers.
//
// Every record the program creates is keyed by a text id made of the
// entity's prefix, a hyphen and a random version-4 UUID in hyphenated
// lower-case form ("flaeche-0f8e…"). Demo data use fixed ids instead.
// Thread-safe: the random source is libsodium's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessavon {

// A random version-4 UUID, hyphenated, lower case (36 characters).
std::string uuid_v4();

// The 16 bytes of a random version-4 UUID (version and variant bits set).
std::array<std::uint8_t, 16> uuid_v4_bytes();

// A name-based version-5 UUID (SHA-1) of `name` in the namespace given as a
// hyphenated UUID text, hyphenated, lower case.
std::string uuid_v5(std::string_view namespace_uuid, std::string_view name);

// "{prefix}-{uuid_v4()}".
std::string new_entity_id(std::string_view prefix);

}  // namespace tessavon
