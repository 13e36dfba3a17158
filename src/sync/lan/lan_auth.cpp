/*
 * Turns a pairing code into two MAC keys, and makes or checks MACs with them. A LanMac is used
 * once: its constructor feeds the framed head, update adds the body in any number of pieces, and
 * either hex or verify finishes it. request_mac and answer_mac run that sequence over a body
 * already in memory. Functions that start using libsodium call ensure_sodium first.
 */
#include "sync/lan/lan_auth.h"

#include <unicode/uchar.h>

#include <stdexcept>

#include "core/ids.h"
#include "core/text.h"
#include "sync/lan/lan.h"

namespace tessavon::sync {

namespace {

// The salt must be known to both sides before they have exchanged a byte,
// so it is fixed; precomputing the memory-hard hash of every code is out of
// reach all the same.
constexpr std::array<unsigned char, crypto_pwhash_SALTBYTES> kSalt{'t', 'e', 's', 's', 'a', 'v', 'o', 'n',
                                                                   '-', 'l', 'a', 'n', '-', 'v', '1', '.'};
// Both cost limits go into the hash, so two sides with different values derive different keys from
// the same code.
constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 16u << 20;
// The context is exactly eight bytes; the extra element holds the terminator.
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "tsvlansy";
constexpr std::uint64_t kRequestKeyId = 1;
constexpr std::uint64_t kAnswerKeyId = 2;

void ensure_sodium() {
  // Runs once, even with several threads arriving together. sodium_init returns 1 when already
  // initialised, hence the test for >= 0; a failure is remembered and throws on each later call.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

LanKeys derive_lan_keys(std::string_view code) {
  ensure_sodium();
  // Both sides must hash the same bytes, however the code was typed.
  const std::string normal = normalize_pairing_code(code);
  std::array<unsigned char, crypto_kdf_KEYBYTES> master{};
  if (crypto_pwhash(master.data(), master.size(), normal.data(), normal.size(), kSalt.data(), kOpsLimit, kMemLimit,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    // Only when the memory cannot be had: a fault, not a wrong code.
    throw std::runtime_error("pairing key derivation ran out of memory");
  }
  LanKeys keys;
  // Differing key ids make the two subkeys differ although master and context are the same.
  crypto_kdf_derive_from_key(keys.request.data(), keys.request.size(), kRequestKeyId, kKdfContext, master.data());
  crypto_kdf_derive_from_key(keys.answer.data(), keys.answer.size(), kAnswerKeyId, kKdfContext, master.data());
  // A plain memset on an array about to go out of scope could be optimised away.
  sodium_memzero(master.data(), master.size());
  return keys;
}

std::string new_lan_nonce() {
  ensure_sodium();
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // 16 bytes give 32 digits plus the terminator sodium_bin2hex writes, which pop_back then
  // removes.
  std::string hex(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  hex.pop_back();
  return hex;
}

LanMac::LanMac(const LanKey& key, std::string_view method, std::string_view target, int status,
               std::string_view exchange, std::string_view nonce) {
  ensure_sodium();
  crypto_auth_hmacsha256_init(&state_, key.data(), key.size());
  // Status 0 selects the request label, so an answer must be given its real, non-zero status.
  field(status == 0 ? "tessavon-lan-request" : "tessavon-lan-answer");
  field(method);
  field(target);
  field(std::to_string(status));
  field(exchange);
  field(nonce);
}

// Feeds the length as eight little-endian bytes, the same on any host, then the text: "/info" goes
// in as 05 and seven zero bytes, then its five characters. Without the length, "ab" then "c" would
// equal "a" then "bc".
void LanMac::field(std::string_view bytes) {
  std::array<unsigned char, 8> length{};
  std::uint64_t n = bytes.size();
  for (auto& b : length) {
    b = static_cast<unsigned char>(n & 0xff);
    n >>= 8;
  }
  crypto_auth_hmacsha256_update(&state_, length.data(), length.size());
  update(bytes);
}

// The body has no length in front, so it can be fed before its size is known; it must therefore
// come last.
void LanMac::update(std::string_view body_part) {
  crypto_auth_hmacsha256_update(&state_, reinterpret_cast<const unsigned char*>(body_part.data()), body_part.size());
}

std::string LanMac::hex() {
  std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
  // Finalising uses up the state: no update, hex or verify may follow.
  crypto_auth_hmacsha256_final(&state_, mac.data());
  std::string hex(mac.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), mac.data(), mac.size());
  hex.pop_back();
  return hex;
}

bool LanMac::verify(std::string_view presented) {
  std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
  crypto_auth_hmacsha256_final(&state_, mac.data());
  std::array<unsigned char, crypto_auth_hmacsha256_BYTES> given{};
  std::size_t length = 0;
  const char* end = nullptr;
  // Exactly 64 digits are required. Given an end pointer, sodium_hex2bin stops at a non-hex
  // character without reporting an error, so the checks on length and end are what reject such
  // text. Upper-case digits are accepted.
  if (presented.size() != given.size() * 2 ||
      sodium_hex2bin(given.data(), given.size(), presented.data(), presented.size(), nullptr, &length, &end) != 0 ||
      length != given.size() || end != presented.data() + presented.size()) {
    return false;
  }
  return crypto_verify_32(mac.data(), given.data()) == 0;
}

std::string request_mac(const LanKeys& keys, std::string_view method, std::string_view target,
                        std::string_view exchange, std::string_view nonce, std::string_view body) {
  LanMac mac(keys.request, method, target, 0, exchange, nonce);
  mac.update(body);
  return mac.hex();
}

std::string answer_mac(const LanKeys& keys, int status, std::string_view target, std::string_view exchange,
                       std::string_view nonce, std::string_view body) {
  // The method is empty for answers, and the checking side must pass it empty too or the MACs
  // differ.
  LanMac mac(keys.answer, "", target, status, exchange, nonce);
  mac.update(body);
  return mac.hex();
}

std::string desktop_refusal_text(std::string_view message) {
  // Cut before the prefix is added, so the limit counts only the message's characters.
  const std::string shown = truncate_chars(message, kShownErrorChars);
  std::string out(kDesktopLehntAb);
  for (std::size_t i = 0; i < shown.size();) {
    const std::size_t start = i;
    const int c = next_code_point(shown, i);
    // A negative value marks an invalid byte and is treated as a control character. U+202E becomes
    // a single "?", while "ü" is copied as its original two bytes.
    const std::int8_t type = c < 0 ? static_cast<std::int8_t>(U_CONTROL_CHAR) : u_charType(static_cast<UChar32>(c));
    if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) {
      out += '?';
    } else {
      out.append(shown, start, i - start);
    }
  }
  return out;
}

}  // namespace tessavon::sync
