// LAN pairing and sync through the commands, on 127.0.0.1 only: the pairing
// commands, the desktop's server against well-behaved and hostile clients
// written here, the phone's client and its error texts, and two command
// servers on their own data directories synchronising both ways.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "database/oplog.h"
#include "support/lan_signing.h"
#include "support/server_process.h"
#include "support/sync_payloads.h"
#include "support/sync_test_support.h"
#include "support/test_support.h"
#include "sync/lan/lan.h"
#include "sync/lan/lan_auth.h"
#include "sync/lan/lan_server.h"
#include "sync/sync_bundle.h"

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::measure_input;
using testing::ok;
using testing::raw_header;
using testing::sync_request_body;

// The size a body or answer was once refused above.
constexpr std::size_t kOldLimit = 52'428'800;

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

int port_of(const std::string& address) { return std::stoi(address.substr(address.find(':') + 1)); }

// A raw TCP client on loopback, for requests no HTTP library would send;
// from 127.0.0.1 unless `source` names another loopback address.
class RawClient {
 public:
  explicit RawClient(int port, const char* source = nullptr, int wait_seconds = 10) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (source) {
      ::inet_pton(AF_INET, source, &addr.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval tv{wait_seconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  RawClient(const RawClient&) = delete;
  ~RawClient() { ::close(fd_); }

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  // Everything until the server closes (or 10 s pass).
  std::string answer() {
    std::string out;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

int status_of(const std::string& answer) {
  std::smatch m;
  return std::regex_search(answer, m, std::regex(R"(^HTTP/1\.1 (\d{3}) )")) ? std::stoi(m[1]) : 0;
}
std::string body_of(const std::string& answer) {
  const auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

std::string request(int port, std::string_view bytes) {
  RawClient c(port);
  c.send(bytes);
  return c.answer();
}

std::string get_info(int port, std::string_view headers) {
  return request(port, "GET /info HTTP/1.1\r\nHost: x\r\n" + std::string(headers) + "\r\n");
}

// The desktop under test: a back end with a running pairing.
class Desktop : public ::testing::Test {
 protected:
  SortedJson start() {
    status = b.ok("start_lan_pairing");
    return status;
  }
  std::string address() const { return status["address"]; }
  int port() const { return port_of(address()); }
  std::string code() const { return sync::normalize_pairing_code(status["token"].get<std::string>()); }
  testing::LanSigner signer() const { return testing::LanSigner(code()); }
  // Headers of a signed GET /info.
  std::string token_header() const { return signer().headers("GET", "/info", "", sync::new_lan_nonce(), ""); }
  // GET /info from `source`, signed: its exchange nonce (empty when refused).
  std::string open_exchange(const char* source = nullptr) const {
    RawClient c(port(), source);
    c.send(signer().info());
    return raw_header(c.answer(), "x-sync-exchange");
  }
  // A signed POST /sync of `body` from 127.0.0.1, in an exchange of its own.
  std::string post_signed(std::string_view body) const {
    const std::string exchange = open_exchange();
    return request(port(), signer().sync(exchange, body));
  }
  SortedJson current() { return b.ok("get_lan_pairing_status"); }
  bool ended() { return current()["active"] == false; }

  testing::Backend b;
  SortedJson status;
};

TEST_F(Desktop, PairingCommandsStartShowReplaceAndStop) {
  start();
  EXPECT_EQ(status["active"], true);
  EXPECT_TRUE(std::regex_match(address(), std::regex(R"(127\.0\.0\.1:\d+)"))) << address();
  EXPECT_TRUE(
      std::regex_match(status["token"].get<std::string>(), std::regex("[A-HJKMNP-Z2-9]{5}-[A-HJKMNP-Z2-9]{5}")));
  EXPECT_TRUE(status["qrSvg"].get<std::string>().starts_with("<svg "));
  EXPECT_EQ(status["failures"], 0);
  EXPECT_TRUE(status["outcome"].is_null());
  // Ten minutes from now, in UTC.
  using namespace std::chrono;
  const auto now = time_point_cast<nanoseconds>(system_clock::now());
  const std::string expires = status["expiresAt"];
  EXPECT_TRUE(expires.ends_with("+00:00")) << expires;
  EXPECT_GE(expires.substr(0, 19), rfc3339_utc(now + 599s).substr(0, 19));
  EXPECT_LE(expires.substr(0, 19), rfc3339_utc(now + 601s).substr(0, 19));
  EXPECT_EQ(current(), status);
  EXPECT_EQ(status_of(get_info(port(), token_header())), 200);

  // A second start ends the first server and shows a new code.
  const SortedJson first = status;
  start();
  EXPECT_NE(status["token"], first["token"]);
  EXPECT_EQ(current(), status);
  EXPECT_TRUE(wait_until([&] { return !RawClient(port_of(first["address"])).connected(); }))
      << "the replaced pairing's server still listens";

  // Stop forgets the pairing at once; stopping nothing is fine too.
  EXPECT_TRUE(b.ok("stop_lan_pairing").is_null());
  EXPECT_EQ(current(), *parse_json(record_text(sync::pairing_status_without_session())));
  EXPECT_TRUE(b.ok("stop_lan_pairing").is_null());
  EXPECT_TRUE(wait_until([&] { return !RawClient(port()).connected(); }));

  // No network: the message, and nothing is stored (the pairing before is
  // already ended).
  start();
  b.app.lan_address.reset();
  EXPECT_EQ(b.err("start_lan_pairing"), "Keine Netzwerkverbindung gefunden — WLAN prüfen.");
  EXPECT_EQ(current(), *parse_json(record_text(sync::pairing_status_without_session())));
  EXPECT_TRUE(wait_until([&] { return !RawClient(port()).connected(); }));
  EXPECT_EQ(b.log_entries(), 0u);
}

TEST_F(Desktop, InfoAnswersWithTheCodeInAnyFormAndNeverEndsThePairing) {
  start();
  const std::string device = b.ok("get_sync_info")["deviceId"];
  const std::string lower_with_hyphen = " " + sync::format_pairing_code(code()) + " ";
  std::string lowered;
  for (char c : lower_with_hyphen) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto farm = b.with_db([](db::Connection& conn) { return *db::load_active_betrieb_id(conn); });
  const auto name = b.with_db([&](db::Connection& conn) {
    return *conn.query_value<std::string>("SELECT name FROM betrieb WHERE id = ?1", {farm});
  });
  const auto fields = b.with_db([&](db::Connection& conn) {
    return *conn.query_value<std::int64_t>("SELECT COUNT(*) FROM schlag WHERE betrieb_id = ?1", {farm});
  });
  const auto holds = b.with_db([](db::Connection& conn) { return *sync::load_device_clocks(conn); });
  // Signed with the key of the code as typed, in any form.
  const testing::LanSigner typed(lowered);
  for (int i = 0; i < 3; ++i) {
    const std::string nonce = sync::new_lan_nonce();
    const std::string answer = request(port(), typed.info(nonce));
    EXPECT_EQ(status_of(answer), 200) << answer;
    EXPECT_NE(answer.find("Content-Type: application/json"), std::string::npos);
    auto info = sync::read_peer_info(body_of(answer));
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->device_id, device);
    EXPECT_EQ(info->betrieb_name, name);
    EXPECT_EQ(info->schlag_count, fields);
    EXPECT_EQ(info->holds, holds);
    EXPECT_GT(info->answer_limit.value_or(0), 64u << 20) << "a multiple of the database's size";
    EXPECT_TRUE(typed.from_desktop(answer, 200, "/info", nonce)) << "the answer carries the desktop's MAC";
    EXPECT_EQ(raw_header(answer, "x-sync-exchange").size(), 32u);
    EXPECT_EQ(answer.find(code()), std::string::npos) << "the code never travels";
  }
  EXPECT_EQ(current()["active"], true);
  EXPECT_EQ(current()["failures"], 0);
  EXPECT_EQ(b.ok("list_sync_devices"), SortedJson::array());

  // Without any farm the database's own text comes back, as 500.
  b.with_db(
      [](db::Connection& conn) { return *conn.execute_batch("PRAGMA foreign_keys = OFF; DELETE FROM betrieb;"); });
  const std::string answer = get_info(port(), token_header());
  EXPECT_EQ(status_of(answer), 500);
  EXPECT_EQ(body_of(answer), sync::error_body_json(db::kNoRowsMessage));
  EXPECT_EQ(current()["active"], true);
}

TEST_F(Desktop, UnknownRoutesAndBrokenRequestsAreAnsweredWithoutCountingAWrongCode) {
  start();
  struct Case {
    std::string request;
    int status;
    std::string_view message;
  };
  const std::string wrong = "x-sync-token: AAAAABBBBB\r\n";
  std::string many_headers;  // more than 64 KiB in all
  for (int i = 0; i < 70; ++i) many_headers += "X-Pad-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
  const Case cases[] = {
      {"GET /sync HTTP/1.1\r\nHost: x\r\n" + wrong + "\r\n", 404, sync::kUnbekannterEndpunkt},
      {"POST /info HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n" + wrong + "\r\n{}", 404, sync::kUnbekannterEndpunkt},
      {"GET /info?x=1 HTTP/1.1\r\nHost: x\r\n" + token_header() + "\r\n", 404, sync::kUnbekannterEndpunkt},
      {"DELETE /sync HTTP/1.1\r\nHost: x\r\n\r\n", 404, sync::kUnbekannterEndpunkt},
      {"BREW /info HTTP/1.1\r\nHost: x\r\n\r\n", 404, sync::kUnbekannterEndpunkt},
      {"GET /static/../velko.db HTTP/1.1\r\nHost: x\r\n\r\n", 404, sync::kUnbekannterEndpunkt},
      {"hello\r\n\r\n", 400, sync::kUngueltigeSyncAnfrage},
      {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", 414, sync::kUngueltigeSyncAnfrage},
      // A head too large for the server: a route it asks for is no usable
      // request, a route it does not is still unknown.
      {"GET /info HTTP/1.1\r\nHost: x\r\n" + token_header() + "X-Pad: " + std::string(9000, 'a') + "\r\n\r\n", 400,
       sync::kUngueltigeSyncAnfrage},
      {"POST /sync HTTP/1.1\r\nHost: x\r\n" + token_header() + many_headers + "\r\n", 400,
       sync::kUngueltigeSyncAnfrage},
      {"GET /nowhere HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(9000, 'a') + "\r\n\r\n", 404,
       sync::kUnbekannterEndpunkt},
  };
  for (const auto& c : cases) {
    const std::string answer = request(port(), c.request);
    EXPECT_EQ(status_of(answer), c.status) << c.request.substr(0, 40) << "\n" << answer;
    EXPECT_EQ(body_of(answer), sync::error_body_json(c.message)) << c.request.substr(0, 40);
  }
  // The head's bound does not depend on how the peer's bytes arrive: the
  // same oversized head in two parts is no usable request either.
  {
    const std::string head = "POST /sync HTTP/1.1\r\nHost: x\r\n" + token_header() + many_headers + "\r\n";
    RawClient split(port());
    ASSERT_TRUE(split.send(std::string_view(head).substr(0, 40000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    split.send(std::string_view(head).substr(40000));
    const std::string answer = split.answer();
    EXPECT_EQ(status_of(answer), 400) << answer.substr(0, 200);
  }
  // A request line and headers that never end are cut off, not collected.
  RawClient endless(port());
  std::string header = "GET /info HTTP/1.1\r\nX-Padding: " + std::string(200000, 'a');
  endless.send(header);
  EXPECT_LE(endless.answer().size(), 400u);

  EXPECT_EQ(current()["failures"], 0);
  EXPECT_EQ(current()["active"], true);
}

TEST_F(Desktop, TheFifthWrongCodeEndsThePairing) {
  start();
  const std::string almost = code().substr(0, 9);
  // No MAC; the MACs of codes one symbol off; the right key's MAC over
  // another nonce; the code itself, as it once travelled.
  const std::string nonce = sync::new_lan_nonce();
  std::string other_nonce = testing::LanSigner(code()).headers("GET", "/info", "", sync::new_lan_nonce(), "");
  other_nonce.replace(other_nonce.find(':') + 2, 32, nonce);
  const std::string tries[] = {"", testing::LanSigner(almost).headers("GET", "/info", "", nonce, ""),
                               testing::LanSigner(almost + "22").headers("GET", "/info", "", nonce, ""), other_nonce,
                               "x-sync-token: " + code() + "\r\n"};
  int n = 0;
  for (const auto& header : tries) {
    const auto begun = Clock::now();
    const std::string answer = get_info(port(), header);
    EXPECT_GE(Clock::now() - begun, 300ms) << "a wrong code is answered only after the pause";
    EXPECT_EQ(status_of(answer), 403) << answer;
    EXPECT_EQ(body_of(answer), sync::error_body_json("Kopplungs-Code falsch oder abgelaufen."));
    EXPECT_EQ(current()["failures"], ++n);
  }
  EXPECT_TRUE(wait_until([&] { return ended(); }));
  EXPECT_EQ(current()["failures"], 5);
  EXPECT_TRUE(current()["outcome"].is_null());
  EXPECT_EQ(current()["address"], address()) << "an ended pairing still shows what it was";
  EXPECT_EQ(status_of(get_info(port(), token_header())), 0) << "no answer once the pairing is over";
}

// A bundle of this installation, padded with spaces to `size` bytes.
std::string padded_bundle(testing::Backend& b, std::size_t size) {
  auto bundle = b.with_db([](db::Connection& conn) { return *sync::build_sync_bundle(conn, false); });
  bundle.device_id = "device-phone";
  std::string text = sync::write_sync_bundle(bundle, sync::JsonLayout::compact);
  if (text.size() < size) text.resize(size, ' ');
  return text;
}

// The same bundle in a format of another program, padded to `size` bytes:
// the desktop reads it whole and answers 422 without merging anything.
std::string foreign_bundle(testing::Backend& b, std::size_t size) {
  std::string text = padded_bundle(b, 0);
  const std::string_view ours = "velko-tools-oplog";
  text.replace(text.find(ours), ours.size(), "anderes-format");
  if (text.size() < size) text.resize(size, ' ');
  return text;
}

TEST_F(Desktop, SyncBodiesAreReadOnlyInAnExchangeAndCheckedBeforeTheMerge) {
  start();
  // Without an exchange of its own (no signed /info before): told the
  // desktop is busy, the body is never read, and no code was guessed.
  {
    RawClient c(port());
    c.send(signer().sync_head("", kOldLimit));
    const std::string answer = c.answer();
    EXPECT_EQ(status_of(answer), 503) << answer;
    EXPECT_EQ(body_of(answer), sync::error_body_json(sync::kDesktopAusgelastet));
  }
  // In an exchange, with a MAC that does not match its body: a wrong code.
  {
    const std::string exchange = open_exchange();
    const std::string body = sync_request_body(padded_bundle(b, 0));
    std::string forged = signer().sync(exchange, body);
    forged.replace(forged.find("device-phone"), 12, "device-other");
    const std::string answer = request(port(), forged);
    EXPECT_EQ(status_of(answer), 403) << answer;
    EXPECT_EQ(body_of(answer), sync::error_body_json(sync::kCodeFalsch));
    EXPECT_EQ(current()["failures"], 1);
  }
  const std::string not_a_bundle = post_signed(R"({"holds":[],"bundle":{"format":"velko-tools-oplog"}})");
  EXPECT_EQ(status_of(not_a_bundle), 400);
  EXPECT_EQ(body_of(not_a_bundle), sync::error_body_json(sync::kUngueltigeSyncAnfrage));

  const std::string refused = post_signed(sync_request_body(foreign_bundle(b, 2000)));
  EXPECT_EQ(status_of(refused), 422);
  EXPECT_EQ(body_of(refused), sync::error_body_json("Unbekanntes Sync-Format — keine Tessavon-Sync-Datei."));
  EXPECT_EQ(current()["active"], true);
  EXPECT_EQ(current()["failures"], 1);

  // Beyond what was once the limit: read, parsed, merged, answered.
  const std::string exchange = open_exchange();
  const std::string nonce = sync::new_lan_nonce();
  const std::string answer =
      request(port(), signer().sync(exchange, sync_request_body(padded_bundle(b, kOldLimit + 1)), nonce));
  ASSERT_EQ(status_of(answer), 200) << answer.substr(0, 300);
  EXPECT_TRUE(signer().from_desktop(answer, 200, "/sync", nonce));
  auto response = sync::read_sync_response(body_of(answer));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->bundle.device_id, b.ok("get_sync_info")["deviceId"]);
  EXPECT_TRUE(response->bundle.stammdaten) << "the desktop's answer carries its master data";
  EXPECT_TRUE(response->stammdaten_digest);
  EXPECT_TRUE(wait_until([&] { return ended(); }));
  const SortedJson outcome = current()["outcome"];
  EXPECT_EQ(outcome["peerDeviceId"], "device-phone");
  EXPECT_EQ(outcome["report"], SortedJson::parse(sync::write_merge_report(response->report)));
  EXPECT_TRUE(std::regex_match(outcome["syncedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
  EXPECT_EQ(b.ok("list_sync_devices")[0]["deviceId"], "device-phone");
  EXPECT_EQ(status_of(get_info(port(), token_header())), 0) << "one sync per pairing";
}

// A body must keep coming: one that stops after its first byte is cut off
// once it has sent nothing for 30 s, one that keeps coming slowly is read
// for as long as it takes (its foreign format answers 422 once it is whole).
TEST_F(Desktop, ABodyThatStopsIsCutOffOneThatKeepsComingIsRead) {
  start();
  const std::string first = open_exchange("127.0.4.1");
  ASSERT_FALSE(first.empty());
  RawClient stalled(port(), "127.0.4.1", 45);
  ASSERT_TRUE(stalled.send(signer().sync_head(first, 100000) + "{"));
  std::this_thread::sleep_for(200ms);  // its head has been taken in
  const std::string slow_body = sync_request_body(foreign_bundle(b, 2 << 20));
  const std::string second = open_exchange();
  RawClient slow(port());
  std::thread feeder([&] {
    const std::string request = signer().sync(second, slow_body);
    constexpr std::size_t kPiece = 64 * 1024;
    for (std::size_t at = 0; at < request.size(); at += kPiece) {
      if (!slow.send(std::string_view(request).substr(at, kPiece))) break;
      std::this_thread::sleep_for(170ms);
    }
  });
  feeder.join();
  const std::string read = slow.answer();
  EXPECT_EQ(status_of(read), 422) << read.substr(0, 300);
  EXPECT_EQ(body_of(read), sync::error_body_json("Unbekanntes Sync-Format — keine Tessavon-Sync-Datei."));
  const auto begun = Clock::now();
  const std::string cut = stalled.answer();
  EXPECT_EQ(status_of(cut), 400) << cut;
  EXPECT_EQ(body_of(cut), sync::error_body_json(sync::kUngueltigeSyncAnfrage));
  EXPECT_GE(Clock::now() - begun, 15s) << "a body is given 30 s without progress";
  EXPECT_EQ(current()["active"], true);
  EXPECT_EQ(current()["failures"], 0);
}

// Bodies are read only from the address that last passed /info with a valid
// MAC, in the exchange it was given, one at a time: others are told the
// desktop is busy without a wrong code, and a recorded /info sent again from
// another address is a wrong code and takes the room from nobody.
TEST_F(Desktop, TheRoomForBodiesBelongsToTheAddressThatLastPassedInfo) {
  start();
  const std::string body = sync_request_body(foreign_bundle(b, 2000));
  const std::string from_a = open_exchange("127.0.4.1");
  const std::string info_b = signer().info();
  std::string from_b;
  {
    RawClient c(port(), "127.0.4.2");
    c.send(info_b);
    from_b = raw_header(c.answer(), "x-sync-exchange");
  }
  ASSERT_FALSE(from_a.empty());
  ASSERT_FALSE(from_b.empty());
  const auto post_from = [&](const char* source, const std::string& text) {
    RawClient c(port(), source);
    c.send(text);
    return c.answer();
  };
  EXPECT_EQ(status_of(post_from("127.0.4.1", signer().sync(from_a, body))), 503) << "A's exchange was superseded";
  EXPECT_EQ(status_of(post_from("127.0.4.2", signer().sync(from_a, body))), 503) << "not B's exchange";
  EXPECT_EQ(status_of(post_from("127.0.4.3", signer().sync(from_b, body))), 503) << "B's exchange from elsewhere";
  EXPECT_EQ(current()["failures"], 0);
  // B's recorded /info sent again from a third address.
  EXPECT_EQ(status_of(post_from("127.0.4.3", info_b)), 403);
  EXPECT_EQ(current()["failures"], 1);

  // B holds one body at a time: while one is coming, a second is busy.
  RawClient holding(port(), "127.0.4.2");
  ASSERT_TRUE(holding.send(signer().sync_head(from_b, body.size(), body) + body.substr(0, 100)));
  std::this_thread::sleep_for(200ms);
  const std::string busy = post_from("127.0.4.2", signer().sync(from_b, body));
  EXPECT_EQ(status_of(busy), 503);
  EXPECT_EQ(body_of(busy), sync::error_body_json(sync::kDesktopAusgelastet));
  ASSERT_TRUE(holding.send(body.substr(100)));
  const std::string answer = holding.answer();
  EXPECT_EQ(status_of(answer), 422) << answer.substr(0, 300);
  EXPECT_EQ(current()["failures"], 1);
  EXPECT_EQ(current()["active"], true);
}

TEST_F(Desktop, StalledClientsHoldUpNeitherARealSyncNorTheEnd) {
  start();
  // From another address than the phone's: one connects and says nothing;
  // one trickles its request line; one sends the right headers and trickles
  // its body.
  RawClient silent(port(), "127.0.4.1");
  RawClient slow_head(port(), "127.0.4.1");
  RawClient slow_body(port(), "127.0.4.1");
  ASSERT_TRUE(silent.connected() && slow_head.connected() && slow_body.connected());
  slow_body.send("POST /sync HTTP/1.1\r\nHost: x\r\n" + token_header() + "Content-Length: 100000\r\n\r\n{");
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    const std::string head = "GET /info HTTP/1.1\r\nHost: x\r\n";
    for (std::size_t i = 0; trickling && i < head.size(); ++i) {
      slow_head.send(head.substr(i, 1));
      slow_body.send(" ");
      std::this_thread::sleep_for(100ms);
    }
  });

  testing::Backend phone;
  const auto begun = Clock::now();
  auto report = phone.ok("connect_lan_sync", {{"address", address()}, {"token", status["token"]}});
  EXPECT_LT(Clock::now() - begun, 10s);
  EXPECT_EQ(report["warnings"], SortedJson::array()) << "the phone takes the desktop's master data over";
  EXPECT_TRUE(wait_until([&] { return ended(); }));
  EXPECT_FALSE(current()["outcome"].is_null());

  // Stop takes effect while such clients stall.
  start();
  RawClient silent_again(port());
  RawClient half(port());
  half.send("POST /sync HTTP/1.1\r\nHost: x\r\n" + token_header() + "Content-Length: 100\r\n\r\n{");
  std::this_thread::sleep_for(50ms);
  const auto stopped = Clock::now();
  b.ok("stop_lan_pairing");
  EXPECT_TRUE(wait_until([&] { return !RawClient(port()).connected(); }, 2000ms));
  EXPECT_LT(Clock::now() - stopped, 2s);
  trickling = false;
  trickle.join();
}

TEST(LanSyncServerDeadline, EndsAtItsDeadlineWhileAClientStalls) {
  testing::Backend b;
  auto started = sync::start_lan_sync_server("127.0.0.1", *b.backend.db, "ABCDEFGHJK", Clock::now() + 700ms);
  ASSERT_TRUE(started) << started.error();
  b.backend.lan->servers.push_back(started->control);  // waited for at teardown
  RawClient silent(started->port);
  ASSERT_TRUE(silent.connected());
  EXPECT_EQ(status_of(request(started->port, testing::LanSigner("abcde-fghjk").info())), 200);
  const auto begun = Clock::now();
  EXPECT_TRUE(wait_until([&] { return started->control->finished.load(); }, 3000ms));
  EXPECT_LT(Clock::now() - begun, 2s);
  EXPECT_FALSE(RawClient(started->port).connected());

  // A listener that cannot bind reports why.
  auto refused = sync::start_lan_sync_server("no-address", *b.backend.db, "ABCDEFGHJK", Clock::now() + 1s);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Sync-Server konnte nicht starten: ")) << refused.error();
}

// A stand-in desktop written here, for answers the real one never gives.
class FakeDesktop {
 public:
  explicit FakeDesktop(std::function<void(const httplib::Request&, httplib::Response&)> answer) {
    const auto handle = [this, answer](const httplib::Request& req, httplib::Response& res) {
      seen(req);
      answer(req, res);
    };
    server_.Get(".*", handle);
    server_.Post(".*", handle);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    wait_until([this] { return server_.is_running(); });
  }
  ~FakeDesktop() {
    server_.stop();
    thread_.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_; }
  // Every header of the last request, one "name: value" a line.
  std::string last_headers() const {
    const std::lock_guard lock(mutex_);
    return last_headers_;
  }

 private:
  // Requests may be served on several threads at once.
  void seen(const httplib::Request& req) {
    ++requests_;
    const std::lock_guard lock(mutex_);
    last_headers_.clear();
    for (const auto& [name, value] : req.headers) last_headers_ += name + ": " + value + "\n";
  }
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> requests_{0};
  mutable std::mutex mutex_;
  std::string last_headers_;
};

// An answer signed as the desktop with `code` would sign it.
void sign_answer(std::string_view code, const httplib::Request& req, httplib::Response& res, int status,
                 const std::string& body) {
  res.status = status;
  res.set_header("x-sync-mac", sync::answer_mac(sync::derive_lan_keys(code), status, req.path, "",
                                                req.get_header_value("x-sync-nonce"), body));
  res.set_content(body, "application/json");
}

TEST(LanSyncClient, FailuresReachThePhoneAsItsTexts) {
  testing::Backend phone;
  const auto oplog = [&] { return phone.ok("get_sync_info")["oplogEntries"]; };
  const auto before = oplog();
  const auto both = [&](const std::string& address, const std::string& token) {
    SortedJson args = {{"address", address}, {"token", token}};
    return std::pair{phone.err("get_lan_peer_info", args), phone.err("connect_lan_sync", args)};
  };
  const std::string address_text = "Adresse im Format IP:Port angeben (z. B. 192.168.1.20:49152).";
  EXPECT_EQ(both("192.168.1.20", "x"), std::pair(address_text, address_text));
  EXPECT_EQ(both("localhost:80", "x"), std::pair(address_text, address_text));

  // A port where nobody listens.
  int closed_port;
  {
    FakeDesktop gone([](const httplib::Request&, httplib::Response&) {});
    closed_port = port_of(gone.address());
  }
  const std::string unreachable = "Desktop nicht erreichbar — gleiches WLAN und aktive Kopplung prüfen.";
  EXPECT_EQ(both("127.0.0.1:" + std::to_string(closed_port), "x"), std::pair(unreachable, unreachable));

  // Answers without the desktop's MAC, whatever they say: an error text, an
  // error without one, a body that is no answer, a redirect (not followed).
  // A refused code where the pairing starts is still told as such.
  const std::string not_desktop(sync::kNichtVomDesktop);
  FakeDesktop texts([](const httplib::Request&, httplib::Response& res) {
    res.status = 422;
    res.set_content(R"({"error":"Schema-Version passt nicht."})", "application/json");
  });
  EXPECT_EQ(both(texts.address(), " abcde-fghjk "), std::pair(not_desktop, not_desktop));
  EXPECT_EQ(texts.last_headers().find("ABCDEFGHJK"), std::string::npos) << "the code never leaves the phone";
  EXPECT_NE(texts.last_headers().find("x-sync-mac: "), std::string::npos);

  FakeDesktop refused([](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_content(R"({"error":"Kopplungs-Code falsch oder abgelaufen."})", "application/json");
  });
  const std::string wrong_code(sync::kCodeFalsch);
  EXPECT_EQ(both(refused.address(), "x"), std::pair(wrong_code, wrong_code));

  FakeDesktop bare([](const httplib::Request&, httplib::Response& res) {
    res.status = 502;
    res.set_content("<h1>Bad Gateway</h1>", "text/html");
  });
  EXPECT_EQ(both(bare.address(), "x"), std::pair(not_desktop, not_desktop));

  FakeDesktop garbage(
      [](const httplib::Request&, httplib::Response& res) { res.set_content("[1,2", "application/json"); });
  EXPECT_EQ(both(garbage.address(), "x"), std::pair(not_desktop, not_desktop));

  FakeDesktop elsewhere([](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"deviceId":"device-evil","betriebName":null,"schlagCount":0})", "application/json");
  });
  EXPECT_EQ(both(elsewhere.address(), "x"), std::pair(not_desktop, not_desktop));
  FakeDesktop redirect([&](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect("http://" + elsewhere.address() + req.path, 307);
  });
  const int asked = elsewhere.requests();
  EXPECT_EQ(both(redirect.address(), "x"), std::pair(not_desktop, not_desktop));
  EXPECT_EQ(elsewhere.requests(), asked) << "the upload never leaves for another address";

  // Signed with the code: the desktop's own text inside the phone's
  // sentence, cut to 300 characters, control and format characters as "?";
  // a signed answer that is no record is still refused as such.
  const std::string text = "<b>Fehler</b>\u202Eevil\n\t" + std::string(400, 'x');
  FakeDesktop signed_text([&](const httplib::Request& req, httplib::Response& res) {
    sign_answer("ABCDEFGHJK", req, res, 422, sync::error_body_json(text));
  });
  const std::string shown =
      "Der Desktop hat die Synchronisation abgelehnt: <b>Fehler</b>?evil??" + std::string(280, 'x');
  EXPECT_EQ(both(signed_text.address(), "abcde-fghjk"), std::pair(shown, shown));
  FakeDesktop signed_garbage(
      [&](const httplib::Request& req, httplib::Response& res) { sign_answer("ABCDEFGHJK", req, res, 200, "[1,2"); });
  const std::string invalid = "Ungültige Antwort des Desktops.";
  EXPECT_EQ(both(signed_garbage.address(), "abcde-fghjk"), std::pair(invalid, invalid));
  EXPECT_EQ(both(signed_garbage.address(), "abcde-fghjj"), std::pair(not_desktop, not_desktop))
      << "another code's key does not match";

  EXPECT_EQ(oplog(), before) << "a failed request changes nothing here";
}

// A host in the middle passes the desktop's /info through (or holds the
// code) and then answers the sync with more than the desktop said its
// answer could have: the phone stops reading there and refuses it.
TEST(LanSyncClient, AnAnswerPastTheLimitTheDesktopNamedIsNotRead) {
  testing::Backend phone;
  const auto keys = sync::derive_lan_keys("ABCDEFGHJK");
  std::atomic<std::size_t> sent{0};
  FakeDesktop endless([&](const httplib::Request& req, httplib::Response& res) {
    const std::string nonce = req.get_header_value("x-sync-nonce");
    if (req.path == "/info") {
      const std::string body = R"({"deviceId":"device-d","betriebName":null,"schlagCount":0,"answerLimit":4096})";
      res.set_header("x-sync-exchange", "e1");
      res.set_header("x-sync-mac", sync::answer_mac(keys, 200, "/info", "e1", nonce, body));
      res.set_content(body, "application/json");
      return;
    }
    res.set_chunked_content_provider("application/json", [&](std::size_t, httplib::DataSink& sink) {
      const std::string piece(64 * 1024, ' ');
      if (sent > (std::size_t{256} << 20)) return false;
      sent += piece.size();
      return sink.write(piece.data(), piece.size());
    });
  });
  const SortedJson args = {{"address", endless.address()}, {"token", "ABCDE-FGHJK"}};
  EXPECT_EQ(phone.err("connect_lan_sync", args), sync::kNichtVomDesktop);
  EXPECT_LT(sent.load(), std::size_t{64} << 20) << "the phone stopped reading";
}

// A desktop (or a host in its place) that stops in the middle of its
// answer: the phone, which decodes the answer as it comes, drops it once
// nothing has come for 30 s, merges nothing, and says the desktop could not
// be reached.
TEST(LanSyncClient, AnAnswerThatStopsMidwayIsDroppedAndNothingIsMerged) {
  testing::Backend phone;
  const auto keys = sync::derive_lan_keys("ABCDEFGHJK");
  const std::int64_t held = phone.ok("get_sync_info")["oplogEntries"];
  std::atomic<bool> stalled{false};
  std::atomic<bool> given_up{false};
  FakeDesktop stopping([&](const httplib::Request& req, httplib::Response& res) {
    const std::string nonce = req.get_header_value("x-sync-nonce");
    if (req.path == "/info") {
      const std::string body = R"({"deviceId":"device-d","betriebName":null,"schlagCount":0})";
      res.set_header("x-sync-exchange", "e1");
      res.set_header("x-sync-mac", sync::answer_mac(keys, 200, "/info", "e1", nonce, body));
      res.set_content(body, "application/json");
      return;
    }
    res.set_header("x-sync-exchange", "e1");
    res.set_chunked_content_provider("application/json", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        const std::string head = R"({"report":{"importedOps":0,"knownOps":0},"bundle":{"format":"velko-tools-oplog",)";
        return sink.write(head.data(), head.size());
      }
      // Nothing more until the phone has given up (or a minute, should it not).
      stalled = true;
      const auto until = std::chrono::steady_clock::now() + 60s;
      while (!given_up.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
      return false;
    });
  });
  const SortedJson args = {{"address", stopping.address()}, {"token", "ABCDE-FGHJK"}};
  const std::string refused = phone.err("connect_lan_sync", args);
  given_up = true;
  EXPECT_EQ(refused, sync::kDesktopNichtErreichbar);
  EXPECT_TRUE(stalled.load());
  EXPECT_EQ(phone.ok("get_sync_info")["oplogEntries"], held);
}

// Two command servers, each on its own data directory, as desktop and phone.
class TwoInstallations : public ::testing::Test {
 protected:
  // Pairs `desktop`, lets `phone` sync with it; the phone's report.
  static SortedJson sync(testing::ServerProcess& desktop, testing::ServerProcess& phone, SortedJson& pairing) {
    pairing = ok(desktop, "start_lan_pairing");
    const SortedJson args = {{"address", pairing["address"]}, {"token", pairing["token"]}};
    const SortedJson peer = ok(phone, "get_lan_peer_info", args);
    EXPECT_EQ(peer["deviceId"], ok(desktop, "get_sync_info")["deviceId"]);
    return ok(phone, "connect_lan_sync", args);
  }
  static std::int64_t entries(testing::ServerProcess& s) { return ok(s, "get_sync_info")["oplogEntries"]; }

  testing::TempDir dir;
};

// Peers that want to shut the phone out: `per_source` connections from each
// of `sources`, each sending `head` and then stalling. A trickled head goes
// out one byte at a time and never ends; a whole head (the right code, a
// body announced) goes out at once, and its body never follows. A
// connection the server closes or answers is opened again at once, so the
// stallers keep every connection the server lets them have.
class Stallers {
 public:
  struct Plan {
    std::vector<std::string> sources;  // numeric IPv4 addresses on loopback
    int per_source = 0;
    std::string head;
    bool trickle = false;
  };

  Stallers(int port, Plan plan) : port_(port), plan_(std::move(plan)) {
    for (const auto& source : plan_.sources) {
      for (int i = 0; i < plan_.per_source; ++i) slots_.push_back({source});
    }
    thread_ = std::thread([this] {
      while (!stopping_) {
        std::size_t started = 0;
        int held = 0;
        for (auto& slot : slots_) {
          started += tend(slot) ? 1 : 0;
          held += slot.fd >= 0 && Clock::now() - slot.opened >= 250ms ? 1 : 0;
        }
        held_ = held;
        if (started == slots_.size()) all_started_ = true;
        std::this_thread::sleep_for(50ms);
      }
    });
  }
  Stallers(const Stallers&) = delete;
  ~Stallers() {
    stopping_ = true;
    thread_.join();
    for (auto& slot : slots_) {
      if (slot.fd >= 0) ::close(slot.fd);
    }
  }
  // Every connection has sent its first bytes or been turned away.
  bool all_started() const { return all_started_; }
  // Connections the server closed, and those it answered first: the desktop
  // answers a connection it cuts off for running out of time, and closes one
  // it turns away or drops at the pairing's end without a word. Of those
  // answered, the ones told that the desktop is busy (503).
  int closed() const { return closed_; }
  int answered() const { return answered_; }
  int busy() const { return busy_; }
  // Connections the server has kept open for a quarter of a second or more.
  int held() const { return held_; }

 private:
  struct Slot {
    std::string source;
    int fd = -1;
    Clock::time_point opened{};
    std::size_t sent = 0;
    bool tried = false;  // has sent bytes, or was closed by the server
  };

  // Sockets do not block: one still connecting simply waits its turn. True
  // once the slot has sent bytes or been turned away.
  bool tend(Slot& slot) {
    const auto waiting = [] { return errno == EAGAIN || errno == ENOTCONN || errno == EINPROGRESS; };
    if (slot.fd >= 0) {
      char status[16];
      errno = 0;  // an answer also ends the slot
      const ssize_t got = ::recv(slot.fd, status, sizeof status, MSG_DONTWAIT);
      if (got > 0) ++answered_;
      if (got > 0 && std::string_view(status, static_cast<std::size_t>(got)).starts_with("HTTP/1.1 503")) ++busy_;
      if (got == 0 || !waiting() || !send_next(slot)) {
        ::close(slot.fd);
        slot.fd = -1;
        slot.tried = true;
        ++closed_;
      }
    }
    if (slot.fd < 0) {
      slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      ::inet_pton(AF_INET, slot.source.c_str(), &addr.sin_addr);
      ::bind(slot.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      addr.sin_port = htons(static_cast<std::uint16_t>(port_));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::connect(slot.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      slot.opened = Clock::now();
      slot.sent = 0;
      send_next(slot);  // on loopback the connection is usually there at once
    }
    return slot.tried;
  }

  // Sends the next byte of a trickled head, or what is left of a whole one;
  // false when the connection is gone.
  bool send_next(Slot& slot) {
    if (!plan_.trickle && slot.sent >= plan_.head.size()) return true;
    std::string_view next = "a";
    if (slot.sent < plan_.head.size()) {
      next = std::string_view(plan_.head).substr(slot.sent, plan_.trickle ? 1 : std::string::npos);
    }
    const ssize_t n = ::send(slot.fd, next.data(), next.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      slot.sent += static_cast<std::size_t>(n);
      slot.tried = true;
      return true;
    }
    return errno == EAGAIN || errno == ENOTCONN || errno == EINPROGRESS;
  }

  const int port_;
  const Plan plan_;
  std::vector<Slot> slots_;  // the stalling thread's own
  std::atomic<bool> stopping_{false};
  std::atomic<bool> all_started_{false};
  std::atomic<int> closed_{0};
  std::atomic<int> answered_{0};
  std::atomic<int> busy_{0};
  std::atomic<int> held_{0};
  std::thread thread_;
};

// 127.0.3.1 to 127.0.3.`count`: Linux routes all of 127.0.0.0/8 to loopback.
std::vector<std::string> loopback_sources(int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back("127.0.3." + std::to_string(i));
  return out;
}

// Each row: stallers take every connection the desktop lets them have, then
// the phone on 127.0.0.2 asks who the desktop is and syncs while they stay.
// One address keeps no more than its share open, in any phase, and sends
// one body at a time (its other bodies are told the desktop is busy);
// stallers spread over many addresses each keep theirs; and the phone gets
// in without waiting for any of them to run out of time.
TEST_F(TwoInstallations, StalledPeersLeaveThePhoneOnAnotherAddressIn) {
  testing::ServerProcess desktop(dir / "desktop", {"--lan-loopback"});
  testing::ServerProcess phone(dir / "phone", {"--lan-loopback", "--lan-client-source", "127.0.0.2"});
  ASSERT_GT(desktop.port_, 0);
  ASSERT_GT(phone.port_, 0);
  const std::string desktop_id = ok(desktop, "get_sync_info")["deviceId"];
  const std::string phone_id = ok(phone, "get_sync_info")["deviceId"];

  enum class Stall { head, body };
  struct Case {
    std::string_view name;
    int sources;
    int per_source;
    Stall stall;
  };
  const Case cases[] = {
      {"64 trickled heads from one address", 1, 64, Stall::head},
      {"4 trickled heads from each of 16 addresses", 16, 4, Stall::head},
      {"64 heads of bodies that never come, from one address", 1, 64, Stall::body},
      {"4 heads of bodies that never come, from each of 16 addresses", 16, 4, Stall::body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SortedJson pairing = ok(desktop, "start_lan_pairing");
    const std::string address = pairing["address"];
    ASSERT_TRUE(address.starts_with("127.0.0.1:")) << address;
    Stallers::Plan plan{loopback_sources(c.sources), c.per_source, "GET /info HTTP/1.1\r\nHost: x\r\nX-Pad: ", true};
    if (c.stall == Stall::body) {
      // Without an exchange of their own: the room stays the phone's.
      plan.head = "POST /sync HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kOldLimit) + "\r\n\r\n";
      plan.trickle = false;
    }
    Stallers stallers(port_of(address), plan);
    ASSERT_TRUE(wait_until([&] { return stallers.all_started(); }));
    std::this_thread::sleep_for(500ms);  // the desktop has taken in all it will

    const SortedJson args = {{"address", address}, {"token", pairing["token"]}};
    const auto begun = Clock::now();
    const SortedJson peer = ok(phone, "get_lan_peer_info", args);
    EXPECT_EQ(peer["deviceId"], desktop_id);
    // Looked at before the sync, which ends the pairing and every connection.
    if (c.sources == 1) {
      EXPECT_LE(stallers.held(), 4) << "connections beyond the address's share are closed";
      EXPECT_GT(stallers.closed(), 0);
    } else if (c.stall == Stall::head) {
      EXPECT_EQ(stallers.held(), c.sources * c.per_source);
      EXPECT_EQ(stallers.closed(), 0);
    }
    if (c.stall == Stall::body) {
      EXPECT_GT(stallers.busy(), 0) << "a body outside the phone's exchange is not read";
    }
    const SortedJson report = ok(phone, "connect_lan_sync", args);
    // Generous: a stalled peer must not hold the phone up at all; this only
    // keeps a slow machine from failing the test.
    EXPECT_LT(Clock::now() - begun, 20s);
    EXPECT_TRUE(report.contains("importedOps")) << report;
    EXPECT_EQ(stallers.answered(), stallers.busy()) << "the phone did not wait for a staller to run out of time";

    ASSERT_TRUE(wait_until([&] { return ok(desktop, "get_lan_pairing_status")["active"] == false; }));
    const SortedJson status = ok(desktop, "get_lan_pairing_status");
    EXPECT_EQ(status["failures"], 0) << "a stalled connection is no wrong code";
    EXPECT_EQ(status["outcome"]["peerDeviceId"], phone_id);
  }
}

// A peer that holds a body: a connection from one address that sends a
// head with the code and all but the last bytes of the largest body, then
// one byte a second. Its answer (none when the pairing ended first) once
// `stop` is set or the desktop closes.
class BodyHolder {
 public:
  BodyHolder(int port, const std::string& source, const std::string& code) {
    thread_ = std::thread([this, port, source, code] {
      const testing::LanSigner signer(code);
      std::string exchange;
      {
        RawClient info(port, source.c_str());
        info.send(signer.info());
        exchange = raw_header(info.answer(), "x-sync-exchange");
      }
      RawClient client(port, source.c_str());
      const std::string head = signer.sync_head(exchange, kOldLimit);
      bool open = client.send(head) && client.send(std::string(kOldLimit - 100, ' '));
      sent_ = true;
      while (open && !stop_) {
        std::this_thread::sleep_for(1s);
        open = !stop_ && client.send(" ");
      }
      if (!stop_) answer_ = client.answer();
      done_ = true;
    });
  }
  BodyHolder(const BodyHolder&) = delete;
  ~BodyHolder() {
    stop_ = true;
    thread_.join();
  }
  // All but the trickle has gone out (or the desktop would take no more).
  bool sent() const { return sent_; }
  // The desktop answered or closed.
  bool done() const { return done_; }
  const std::string& answer() const { return answer_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> sent_{false};
  std::atomic<bool> done_{false};
  std::string answer_;  // written by the thread before `done_`
  std::thread thread_;
};

// Two connections from one address try to hold two of the largest bodies,
// which together would fill the room for bodies: the second is told the
// desktop is busy, and the phone on another address syncs while the first
// still holds its body. A phone on the holder's address is told the same,
// on its own screen, and gets in once the holder is gone.
TEST_F(TwoInstallations, OneAddressHoldsOneBodyAndThePhoneStillSyncs) {
  testing::ServerProcess desktop(dir / "desktop", {"--lan-loopback"});
  testing::ServerProcess phone(dir / "phone", {"--lan-loopback", "--lan-client-source", "127.0.0.2"});
  testing::ServerProcess neighbour(dir / "neighbour", {"--lan-loopback", "--lan-client-source", "127.0.3.1"});
  ASSERT_GT(desktop.port_, 0);
  ASSERT_GT(phone.port_, 0);
  ASSERT_GT(neighbour.port_, 0);
  const std::string busy(sync::kDesktopAusgelastet);

  {
    const SortedJson pairing = ok(desktop, "start_lan_pairing");
    const int port = port_of(pairing["address"]);
    const std::string code = sync::normalize_pairing_code(pairing["token"].get<std::string>());
    BodyHolder first(port, "127.0.3.1", code);
    ASSERT_TRUE(wait_until([&] { return first.sent(); }, 20s));
    BodyHolder second(port, "127.0.3.1", code);
    ASSERT_TRUE(wait_until([&] { return second.done(); }, 20s));
    EXPECT_EQ(status_of(second.answer()), 503) << second.answer().substr(0, 300);
    EXPECT_EQ(body_of(second.answer()), sync::error_body_json(busy));

    // The first still holds its body (it has 30 s for it); the phone gets in
    // meanwhile, without waiting for it.
    EXPECT_FALSE(first.done());
    const SortedJson args = {{"address", pairing["address"]}, {"token", pairing["token"]}};
    const SortedJson report = ok(phone, "connect_lan_sync", args);
    EXPECT_TRUE(report.contains("importedOps")) << report;
    ASSERT_TRUE(wait_until([&] { return ok(desktop, "get_lan_pairing_status")["active"] == false; }));
    EXPECT_EQ(ok(desktop, "get_lan_pairing_status")["outcome"]["peerDeviceId"], ok(phone, "get_sync_info")["deviceId"]);
  }

  const SortedJson pairing = ok(desktop, "start_lan_pairing");
  const SortedJson args = {{"address", pairing["address"]}, {"token", pairing["token"]}};
  {
    BodyHolder holder(port_of(pairing["address"]), "127.0.3.1",
                      sync::normalize_pairing_code(pairing["token"].get<std::string>()));
    ASSERT_TRUE(wait_until([&] { return holder.sent(); }, 20s));
    const auto refused = neighbour.post("/invoke/connect_lan_sync", write_json(args));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, sync::desktop_refusal_text(busy));
    EXPECT_EQ(ok(desktop, "get_lan_pairing_status")["active"], true);
  }
  // The holder has gone; its body's place is free again once the desktop
  // has seen the connection close.
  std::this_thread::sleep_for(300ms);
  const SortedJson report = ok(neighbour, "connect_lan_sync", args);
  EXPECT_TRUE(report.contains("importedOps")) << report;
  const SortedJson status = ok(desktop, "get_lan_pairing_status");
  EXPECT_EQ(status["failures"], 0);
}

// The stored clock of the installation on `data_dir`, read beside its
// running server.
db::Hlc stored_clock(const std::filesystem::path& data_dir) {
  auto conn = db::Connection::open((data_dir / "velko.db").string(), SQLITE_OPEN_READONLY, 5000);
  EXPECT_TRUE(conn) << conn.error();
  if (!conn) return {};
  auto text = conn->query_value<std::string>("SELECT value FROM sync_meta WHERE key = 'last_hlc'");
  EXPECT_TRUE(text) << text.error();
  auto hlc = text ? db::parse_hlc(*text) : Result<db::Hlc>(fail("no clock"));
  EXPECT_TRUE(hlc) << hlc.error();
  return hlc ? *hlc : db::Hlc{};
}

// A peer with the code sends one entry 23 hours ahead with its counter at
// 99,990. The desktop takes it and goes on writing past the counter's end,
// at the next millisecond; it passes the entry on to the phone, which goes
// on writing and syncing as well.
TEST_F(TwoInstallations, AnEntryAtItsCountersEndStopsNoWriteAndNoSyncOnEitherSide) {
  testing::ServerProcess desktop(dir / "desktop", {"--lan-loopback"});
  testing::ServerProcess phone(dir / "phone", {"--lan-loopback"});
  ASSERT_GT(desktop.port_, 0);
  ASSERT_GT(phone.port_, 0);
  SortedJson pairing = ok(desktop, "start_lan_pairing");
  const std::int64_t ahead = now_unix_millis() + 23 * 3600 * 1000LL;
  testing::Peer peer("device-peer", ahead);
  auto entry =
      peer.upsert("massnahme", "m-peer", testing::measure_payload("m-peer", testing::kDemoSchlagJahr, "Walzen"));
  entry.hlc = db::format_hlc({ahead, 99990});
  const testing::LanSigner signer(pairing["token"].get<std::string>());
  const int port = port_of(pairing["address"]);
  const std::string exchange = raw_header(request(port, signer.info()), "x-sync-exchange");
  const std::string answer = request(
      port, signer.sync(exchange,
                        sync_request_body(sync::write_sync_bundle(peer.bundle({entry}), sync::JsonLayout::compact))));
  ASSERT_EQ(status_of(answer), 200) << answer.substr(0, 300);
  ASSERT_TRUE(wait_until([&] { return ok(desktop, "get_lan_pairing_status")["active"] == false; }));
  EXPECT_EQ(ok(desktop, "get_lan_pairing_status")["outcome"]["report"]["appliedUpserts"], 1);

  for (int i = 0; i < 12; ++i) ok(desktop, "save_massnahme", measure_input("Striegeln " + std::to_string(i)));
  EXPECT_EQ(db::format_hlc(stored_clock(dir / "desktop")), db::format_hlc({ahead + 1, 3}));

  const SortedJson report = sync(desktop, phone, pairing);
  EXPECT_EQ(report["warnings"], SortedJson::array());
  for (int i = 0; i < 12; ++i) ok(phone, "save_massnahme", measure_input("Hacken " + std::to_string(i)));
  EXPECT_GT(db::format_hlc(stored_clock(dir / "phone")), db::format_hlc({ahead + 1, 3}));
  ASSERT_TRUE(wait_until([&] { return ok(desktop, "get_lan_pairing_status")["active"] == false; }));
  const SortedJson again = sync(desktop, phone, pairing);
  EXPECT_EQ(again["warnings"], SortedJson::array());
  ASSERT_TRUE(wait_until([&] { return ok(desktop, "get_lan_pairing_status")["active"] == false; }));
  EXPECT_EQ(ok(desktop, "get_lan_pairing_status")["outcome"]["report"]["warnings"], SortedJson::array())
      << "the phone sends no master data";

  for (auto* s : {&desktop, &phone}) {
    const SortedJson card =
        ok(*s, "get_schlag_kartei", {{"schlagId", testing::kDemoSchlag}, {"jahr", current_utc_year()}});
    std::vector<std::string> names;
    for (const auto& m : card["massnahmen"]) names.push_back(m["bezeichnung"]);
    for (const std::string name : {"Walzen", "Striegeln 11", "Hacken 11"}) {
      EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
  }
  EXPECT_EQ(desktop.stop(), 0);
  EXPECT_EQ(phone.stop(), 0);
}

TEST_F(TwoInstallations, SynchroniseBothWaysOverLoopback) {
  testing::ServerProcess a(dir / "a", {"--lan-loopback"});
  testing::ServerProcess b(dir / "b", {"--lan-loopback"});
  ASSERT_GT(a.port_, 0);
  ASSERT_GT(b.port_, 0);
  ok(a, "save_massnahme", measure_input("Grubbern am Desktop"));
  ok(b, "save_massnahme", measure_input("Striegeln am Handy"));
  const std::int64_t on_a = entries(a);
  const std::int64_t on_b = entries(b);
  ASSERT_GT(on_a, 0);
  ASSERT_GT(on_b, 0);
  const std::string id_a = ok(a, "get_sync_info")["deviceId"];
  const std::string id_b = ok(b, "get_sync_info")["deviceId"];

  // B syncs with A: A takes B's entries, B takes A's and knows its own.
  SortedJson pairing;
  const SortedJson phone_report = sync(a, b, pairing);
  EXPECT_EQ(phone_report["importedOps"], on_a);
  EXPECT_EQ(phone_report["knownOps"], 0) << "the desktop sends back none of what the phone holds";
  // The phone takes the desktop's master data over; the desktop ignores the phone's.
  EXPECT_EQ(phone_report["warnings"], SortedJson::array());
  ASSERT_TRUE(wait_until([&] { return ok(a, "get_lan_pairing_status")["active"] == false; }));
  const SortedJson desktop_outcome = ok(a, "get_lan_pairing_status")["outcome"];
  EXPECT_EQ(desktop_outcome["peerDeviceId"], id_b);
  EXPECT_EQ(desktop_outcome["report"]["importedOps"], on_b);
  EXPECT_EQ(desktop_outcome["report"]["knownOps"], 0);
  EXPECT_EQ(desktop_outcome["report"]["warnings"], SortedJson::array()) << "the phone sends no master data";
  EXPECT_EQ(entries(a), on_a + on_b);
  EXPECT_EQ(entries(b), on_a + on_b);

  // The other way round: B pairs, A syncs; nothing is new on either side.
  const SortedJson back = sync(b, a, pairing);
  EXPECT_EQ(back["importedOps"], 0);
  EXPECT_EQ(back["knownOps"], 0) << "each holds all the other has";
  ASSERT_TRUE(wait_until([&] { return ok(b, "get_lan_pairing_status")["active"] == false; }));
  EXPECT_EQ(ok(b, "get_lan_pairing_status")["outcome"]["report"]["importedOps"], 0);

  // Each lists the other, with two syncs: one in each role.
  const SortedJson devices_a = ok(a, "list_sync_devices");
  const SortedJson devices_b = ok(b, "list_sync_devices");
  ASSERT_EQ(devices_a.size(), 1u);
  ASSERT_EQ(devices_b.size(), 1u);
  EXPECT_EQ(devices_a[0]["deviceId"], id_b);
  EXPECT_EQ(devices_b[0]["deviceId"], id_a);
  EXPECT_EQ(devices_a[0]["syncCount"], 2);
  EXPECT_EQ(devices_b[0]["syncCount"], 2);

  // Both measures are on both sides.
  for (auto* s : {&a, &b}) {
    const SortedJson card =
        ok(*s, "get_schlag_kartei", {{"schlagId", "schlag-nordweizen"}, {"jahr", current_utc_year()}});
    std::vector<std::string> names;
    for (const auto& m : card["massnahmen"]) names.push_back(m["bezeichnung"]);
    EXPECT_NE(std::find(names.begin(), names.end(), "Grubbern am Desktop"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Striegeln am Handy"), names.end());
  }
  EXPECT_EQ(a.stop(), 0);
  EXPECT_EQ(b.stop(), 0);
}

}  // namespace
}  // namespace tessavon
