/*
 * Makes UUID text and record ids from either random bytes or a hash. The random path fills 16
 * bytes from libsodium, while the name-based path hashes the namespace's bytes followed by the
 * name. Both then stamp the version and variant bits and share one formatter, so their text has
 * the same shape. No state is kept between calls except the remembered outcome of libsodium's
 * initialisation, which the random path checks before it draws bytes.
 */
#include "core/ids.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace tessavon {
namespace {

void ensure_sodium() {
  // Runs once, even with concurrent first callers, and the outcome is kept: after a failure each
  // later call throws too. sodium_init returns 1 when already initialised, hence >= 0.
  static const bool ready = [] { return sodium_init() >= 0; }();
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

// By hand: snprintf's sixteen conversions were most of the cost of a new
// id, and a bulk write makes one for every row and log entry.
std::string format_uuid(const std::array<std::uint8_t, 16>& b) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out(36, '-');
  std::size_t at = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // The text starts as all hyphens, so skipping a position leaves one standing: at i == 4, eight
    // digits are written and `at` moves from 8 to 9.
    if (i == 4 || i == 6 || i == 8 || i == 10) ++at;  // past the hyphen
    out[at++] = kDigits[b[i] >> 4];
    out[at++] = kDigits[b[i] & 0x0F];
  }
  return out;
}

// SHA-1 is needed only for name-based UUIDs; libsodium does not offer it.
std::array<std::uint8_t, 20> sha1(const std::string& data) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  // The message, a 0x80 byte, zeros up to 8 bytes short of a whole block,
  // and the length in bits: sized once, not a byte at a time.
  const std::uint64_t bit_len = static_cast<std::uint64_t>(data.size()) * 8;
  // Rounds up to whole blocks: 55 bytes give 127 / 64 = 1 block, 56 give 128 / 64 = 2.
  const std::size_t blocks = (data.size() + 1 + 8 + 63) / 64;
  std::string msg(blocks * 64, '\0');
  data.copy(msg.data(), data.size());
  msg[data.size()] = static_cast<char>(0x80);
  for (int i = 0; i < 8; ++i)
    msg[msg.size() - 1 - static_cast<std::size_t>(i)] = static_cast<char>((bit_len >> (i * 8)) & 0xFF);
  const auto rol = [](std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
  for (size_t chunk = 0; chunk < msg.size(); chunk += 64) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      // The cast through uint8_t stops a signed char of 0x80 or more from spreading its sign bit
      // over the higher bytes.
      w[i] = (static_cast<std::uint32_t>(static_cast<std::uint8_t>(msg[chunk + i * 4])) << 24) |
             (static_cast<std::uint32_t>(static_cast<std::uint8_t>(msg[chunk + i * 4 + 1])) << 16) |
             (static_cast<std::uint32_t>(static_cast<std::uint8_t>(msg[chunk + i * 4 + 2])) << 8) |
             static_cast<std::uint32_t>(static_cast<std::uint8_t>(msg[chunk + i * 4 + 3]));
    }
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const std::uint32_t t = rol(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rol(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::array<std::uint8_t, 20> out{};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) out[i * 4 + j] = static_cast<std::uint8_t>(h[i] >> (24 - j * 8));
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::array<std::uint8_t, 16> uuid_v4_bytes() {
  ensure_sodium();
  std::array<std::uint8_t, 16> b{};
  randombytes_buf(b.data(), b.size());
  // The high half of byte 6 holds the version, so 0xAB becomes 0x4B; the top two bits of byte 8
  // become binary 10, so 0xFF becomes 0xBF.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return b;
}

std::string uuid_v4() { return format_uuid(uuid_v4_bytes()); }

std::string uuid_v5(std::string_view namespace_uuid, std::string_view name) {
  std::string data;
  data.reserve(16 + name.size());
  int hi = -1;
  for (const char c : namespace_uuid) {
    const int v = hex_value(c);
    // Hyphens yield -1 and drop out here, leaving 32 digits that pair into 16 bytes.
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      data += static_cast<char>((hi << 4) | v);
      hi = -1;
    }
  }
  if (data.size() != 16) throw std::invalid_argument("uuid_v5: namespace is not a UUID");
  data.append(name);
  const auto digest = sha1(data);
  std::array<std::uint8_t, 16> b{};
  // Only the first 16 of the digest's 20 bytes are used.
  for (int i = 0; i < 16; ++i) b[i] = digest[i];
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x50);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return format_uuid(b);
}

std::string new_entity_id(std::string_view prefix) {
  std::string id(prefix);
  id += '-';
  id += uuid_v4();
  return id;
}

}  // namespace tessavon
