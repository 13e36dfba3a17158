// Requests to the desktop's LAN server written by hand, signed as the phone
// signs them: for tests that send what no phone would (bodies of a chosen
// size, a request again, a stalled body) or read an answer's bytes.
#pragma once

#include <string>
#include <string_view>

#include "sync/lan/lan.h"
#include "sync/lan/lan_auth.h"

namespace tessavon::testing {

// The value of header `name` (lower case) in a raw HTTP answer; empty when
// it has none.
inline std::string raw_header(const std::string& answer, std::string_view name) {
  const auto head_end = answer.find("\r\n\r\n");
  std::size_t at = answer.find("\r\n");
  while (at != std::string::npos && at < head_end) {
    const std::size_t next = answer.find("\r\n", at + 2);
    std::string line = answer.substr(at + 2, next - at - 2);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string key = line.substr(0, colon);
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (key == name) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        return value;
      }
    }
    at = next;
  }
  return {};
}

// Signs requests with the keys of one code.
class LanSigner {
 public:
  explicit LanSigner(std::string_view code) : keys_(sync::derive_lan_keys(code)) {}

  // GET /info, with a fresh nonce unless one is given.
  std::string info(std::string nonce = {}) const {
    if (nonce.empty()) nonce = sync::new_lan_nonce();
    return "GET /info HTTP/1.1\r\nHost: x\r\n" + headers("GET", "/info", "", nonce, "") + "\r\n";
  }
  // POST /sync with `body` in `exchange` (from the /info answer's header).
  std::string sync(std::string_view exchange, std::string_view body, std::string nonce = {}) const {
    if (nonce.empty()) nonce = sync::new_lan_nonce();
    return "POST /sync HTTP/1.1\r\nHost: x\r\n" + headers("POST", "/sync", exchange, nonce, body) +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  }
  // The head of such a request alone, announcing `length` bytes.
  std::string sync_head(std::string_view exchange, std::size_t length, std::string_view body_for_mac = {}) const {
    const std::string nonce = sync::new_lan_nonce();
    return "POST /sync HTTP/1.1\r\nHost: x\r\n" + headers("POST", "/sync", exchange, nonce, body_for_mac) +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  }
  std::string headers(std::string_view method, std::string_view target, std::string_view exchange,
                      std::string_view nonce, std::string_view body) const {
    std::string out = std::string(sync::kNonceHeader) + ": " + std::string(nonce) + "\r\n" +
                      std::string(sync::kMacHeader) + ": " +
                      sync::request_mac(keys_, method, target, exchange, nonce, body) + "\r\n";
    if (!exchange.empty()) out += std::string(sync::kExchangeHeader) + ": " + std::string(exchange) + "\r\n";
    return out;
  }
  // Whether a raw answer to a request with `nonce` carries the desktop's MAC.
  bool from_desktop(const std::string& answer, int status, std::string_view target, std::string_view nonce) const {
    const auto end = answer.find("\r\n\r\n");
    const std::string body = end == std::string::npos ? "" : answer.substr(end + 4);
    return sync::answer_mac(keys_, status, target, raw_header(answer, "x-sync-exchange"), nonce, body) ==
           raw_header(answer, "x-sync-mac");
  }
  const sync::LanKeys& keys() const { return keys_; }

 private:
  sync::LanKeys keys_;
};

// The body of a POST /sync that holds nothing and carries `bundle_text`.
inline std::string sync_request_body(std::string_view bundle_text) {
  return R"({"holds":[],"stammdatenDigest":null,"bundle":)" + std::string(bundle_text) + "}";
}

}  // namespace tessavon::testing
