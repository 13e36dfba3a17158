// How the desktop and the phone prove to each other that they hold the same
// pairing code without the code ever crossing the network.
//
// Both sides derive two keys from the code in normal form: one for the
// phone's requests, one for the desktop's answers, so that neither can be
// passed off as the other. The code has about 49 bits; the master key is
// drawn from it with Argon2id, so that a listener who recorded an exchange
// cannot try every code in the ten minutes a pairing lives (nor at all on
// ordinary hardware), and each guess sent to the desktop costs one of its
// five wrong codes.
//
// Every request and every answer carries an HMAC-SHA-256 (`x-sync-mac`,
// hex) over its route, its status (answers), the exchange's two nonces and
// its body:
//   - `x-sync-nonce`: a fresh random nonce of the phone's, one per request;
//     the desktop refuses one it has seen, so a recorded request cannot be
//     sent again, and it goes back into the answer's MAC, so an answer
//     recorded earlier cannot be passed off as this one's;
//   - `x-sync-exchange`: the desktop's nonce for the exchange, drawn for
//     the answer to GET /info and named by the POST /sync that follows it.
// The fields are framed by their length before the body, so no two
// different requests have the same MAC input.
//
// Thread-safety: everything here is a pure function of its arguments
// (except the nonce, drawn from libsodium's random source).
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessavon::sync {

inline constexpr std::string_view kMacHeader = "x-sync-mac";
inline constexpr std::string_view kNonceHeader = "x-sync-nonce";
inline constexpr std::string_view kExchangeHeader = "x-sync-exchange";

// What the phone says of an answer that does not carry the paired desktop's
// valid MAC, and the sentence round the desktop's own error text.
inline constexpr std::string_view kNichtVomDesktop = "Antwort stammt nicht vom gekoppelten Desktop.";
inline constexpr std::string_view kDesktopLehntAb = "Der Desktop hat die Synchronisation abgelehnt: ";
// At most this many characters of the desktop's error text are shown.
inline constexpr std::size_t kShownErrorChars = 300;

using LanKey = std::array<std::uint8_t, crypto_auth_hmacsha256_KEYBYTES>;

struct LanKeys {
  LanKey request;  // the phone's requests
  LanKey answer;   // the desktop's answers
};

// The two keys of a pairing code (any form: it is normalised first). Takes
// a few tens of milliseconds and some MiB on purpose.
LanKeys derive_lan_keys(std::string_view code);

// A fresh random nonce: 32 lower-case hex digits.
std::string new_lan_nonce();

// The MAC of one request or answer, fed as it is read or written. `status`
// is 0 for a request.
class LanMac {
 public:
  LanMac(const LanKey& key, std::string_view method, std::string_view target, int status, std::string_view exchange,
         std::string_view nonce);
  void update(std::string_view body_part);
  // 64 lower-case hex digits.
  std::string hex();
  // True when `presented` is the MAC of what was fed, compared in constant
  // time. A text that is no MAC at all is false.
  bool verify(std::string_view presented);

 private:
  void field(std::string_view bytes);
  crypto_auth_hmacsha256_state state_{};
};

std::string request_mac(const LanKeys& keys, std::string_view method, std::string_view target,
                        std::string_view exchange, std::string_view nonce, std::string_view body);
std::string answer_mac(const LanKeys& keys, int status, std::string_view target, std::string_view exchange,
                       std::string_view nonce, std::string_view body);

// The phone's sentence for the desktop's error text: at most 300 characters
// of it, control and format characters (a right-to-left override, a line
// break, an invalid byte) each shown as "?", inside "Der Desktop hat die
// Synchronisation abgelehnt: …".
std::string desktop_refusal_text(std::string_view message);

}  // namespace tessavon::sync
