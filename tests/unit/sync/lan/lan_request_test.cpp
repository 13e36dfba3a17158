// The phone's request as it goes out: written from the database piece by
// piece (once into its MAC, once to the socket), it must be the very text
// the request held whole would be, whatever the phone's log holds and
// whatever the desktop says it holds. And as the desktop holds it for its
// merge (the entries' texts packed): the entries the whole reading holds,
// and refused where that reading refuses.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "database/open.h"
#include "database/oplog.h"
#include "database/pool.h"
#include "support/loopback_relay.h"
#include "support/packed_request.h"
#include "support/sync_payloads.h"
#include "support/test_support.h"
#include "sync/lan/lan_auth.h"
#include "sync/lan/lan_client.h"
#include "sync/sync_bundle.h"

namespace tessavon {
namespace {

// What a phone's log holds and what the desktop says of it.
struct RequestCase {
  const char* name;
  std::vector<std::size_t> note_bytes;  // one tillage measure of the phone per note
  // The desktop holds the phone's entries up to this one (0: none of them).
  std::size_t desktop_holds = 0;
  // The desktop asked for the phone's entries from this one on again (0: not).
  std::size_t again_from = 0;
  bool equal_clocks = false;  // the first two entries carry the same clock
  bool other_device = false;  // the log holds an entry of another device too
  bool digest_held = false;   // the phone holds the desktop's master-data digest
};

const RequestCase kRequestCases[] = {
    {"nothing logged", {}},
    {"every entry, the desktop holds none", {10, 20, 30}},
    {"only those after what the desktop holds", {10, 20, 30}, 2},
    {"again from an entry the desktop left out", {10, 20, 30}, 3, 1},
    {"equal clocks in the order they were stored", {10, 20, 30}, 0, 0, true},
    {"another device's entry stays at home", {10, 20}, 0, 0, false, true},
    {"the master data's digest goes with it", {10}, 0, 0, false, false, true},
    {"entries longer than a piece", {300000, 10, 150000}},
};

void log_measure(db::Connection& conn, const std::string& id, std::size_t note_bytes, const std::string& device) {
  auto r = conn.execute_cached(
      "INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung, notizen, created_device_id) "
      "VALUES (?1, ?2, 'BODENBEARBEITUNG', ?3, 'Grubbern \"am\" Handy', ?4, ?5)",
      {id, std::string(testing::kDemoSchlagJahr), std::to_string(current_utc_year()) + "-03-01",
       std::string(note_bytes, 'n'), device});
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(db::record_row_upsert(conn, db::OplogEntity::massnahme, id));
}

// The request's text with its one instant of writing taken out.
std::string without_stamp(const std::string& request) {
  static const std::regex stamp("\"exportedAt\":\"[^\"]*\"");
  return std::regex_replace(request, stamp, "\"exportedAt\":\"\"");
}

TEST(LanRequest, WrittenFromTheDatabaseItIsTheRequestHeldWhole) {
  for (const RequestCase& c : kRequestCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    auto conn = db::open_database(dir / "velko.db");
    ASSERT_TRUE(conn) << conn.error();
    const std::string device = *db::load_device_id(*conn);
    for (std::size_t i = 0; i < c.note_bytes.size(); ++i) {
      log_measure(*conn, "massnahme-handy-" + std::to_string(i), c.note_bytes[i], device);
    }
    if (c.other_device) {
      ASSERT_TRUE(
          conn->execute("UPDATE oplog SET device_id = 'geraet-fremd' WHERE rowid = (SELECT MIN(rowid) FROM oplog)"));
    }
    if (c.equal_clocks) {
      ASSERT_TRUE(conn->execute(
          "UPDATE oplog SET hlc = (SELECT MAX(hlc) FROM oplog) WHERE rowid IN (SELECT rowid FROM oplog ORDER BY rowid "
          "LIMIT 2)"));
    }
    std::vector<std::string> clocks;
    ASSERT_TRUE(conn->query_each("SELECT hlc FROM oplog ORDER BY rowid", {}, [&](const db::Row& row) -> Result<void> {
      clocks.push_back(*row.get<std::string>(0));
      return {};
    }));
    sync::PeerInfo desktop;
    desktop.device_id = "geraet-desktop";
    desktop.holds = std::vector<sync::DeviceClock>{{"geraet-desktop", "000000000000001:00000"}};
    if (c.desktop_holds > 0) desktop.holds->push_back({device, clocks[c.desktop_holds - 1]});
    if (c.again_from > 0) {
      ASSERT_TRUE(db::set_sync_meta(*conn, "waiting_from:geraet-desktop", clocks[c.again_from - 1]));
    }
    if (c.digest_held) {
      ASSERT_TRUE(db::set_sync_meta(*conn, "stammdaten_digest:geraet-desktop", "abc123"));
    }

    auto whole = sync::build_sync_request(*conn, desktop);
    ASSERT_TRUE(whole) << whole.error();
    std::vector<std::string> pieces;
    const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    auto streamed = sync::write_sync_request_from_db(*conn, desktop, now,
                                                     [&](std::string_view piece) { pieces.emplace_back(piece); });
    ASSERT_TRUE(streamed) << streamed.error();
    std::string text;
    for (const auto& piece : pieces) text += piece;
    EXPECT_EQ(without_stamp(text), without_stamp(*whole));
    EXPECT_NE(text.find("\"exportedAt\":\"" + rfc3339_utc(now) + "\""), std::string::npos);
    ASSERT_TRUE(sync::read_sync_request(text)) << "the text read back";
    // A long request goes out in several pieces, none far beyond a piece.
    std::size_t longest = 0;
    for (const auto& piece : pieces) longest = std::max(longest, piece.size());
    if (text.size() > 400000) {
      EXPECT_GT(pieces.size(), 2u);
      EXPECT_LT(longest, 310000u) << "one entry at a time beyond the piece";
    }
  }
}

std::string entry_text(const std::string& id, const std::string& payload) {
  return R"({"opId":"op-)" + id + R"(","entityType":"massnahme","entityId":")" + id + R"(","op":"UPSERT","payload":)" +
         payload + R"(,"deviceId":"geraet-handy","hlc":"000000000000002:00000","createdAt":"2026-01-01 00:00:00"})";
}

std::string request_text(const std::string& entries, const std::string& after_entries = "") {
  return R"({"holds":[{"deviceId":"geraet-desktop","hlc":"000000000000001:00000"}],"stammdatenDigest":"abc",)"
         R"("bundle":{"format":"velko-tools-oplog","schemaVersion":31,"deviceId":"geraet-handy",)"
         R"("exportedAt":"2026-01-01T00:00:00Z","entries":[)" +
         entries + "]" + after_entries + "}}";
}

const std::string kPayload = R"("{\"id\":\"m-1\",\"notizen\":\"\\u00e4\\n\\\"zitiert\\\"\"}")";
const std::string kSnapshot =
    R"(,"stammdaten":{"betrieb":[],"schlag":[],"flaeche":[],"schlag_jahr":[],"duengebedarf":[],"bodenprobe":[],)"
    R"("massnahme":[{"id":"m-9","bezeichnung":"Walzen"}]})";

struct ReadCase {
  const char* name;
  std::string body;
};

TEST(LanRequest, ReadForTheMergeItHoldsWhatTheWholeReadingHolds) {
  const ReadCase cases[] = {
      {"two entries", request_text(entry_text("m-1", kPayload) + "," + entry_text("m-2", kPayload))},
      {"no entries", request_text("")},
      {"escapes in the texts", request_text(R"({"opId":"op-\u0031","entityType":"massnahme","entityId":"m-\"1\"",)"
                                            R"("op":"UPSERT","payload":null,"deviceId":"geraet-handy",)"
                                            R"("hlc":"000000000000002:00000","createdAt":"2026-01-01 00:00:00"})")},
      {"an entry in its array form",
       request_text(R"(["op-1","massnahme","m-1","DELETE",null,"geraet-handy","000000000000002:00000","x"])")},
      {"an empty payload and an unknown key skipped",
       request_text(R"({"opId":"op-1","entityType":"massnahme","entityId":"m-1","op":"UPSERT","payload":"",)"
                    R"("neu":{"tief":[1,{"x":[]}]},"deviceId":"geraet-handy","hlc":"000000000000002:00000",)"
                    R"("createdAt":"2026-01-01 00:00:00"})")},
      {"a snapshot, checked and not kept", request_text(entry_text("m-1", kPayload), kSnapshot)},
      {"a snapshot row that is no object",
       request_text(entry_text("m-1", kPayload),
                    R"(,"stammdaten":{"betrieb":[1],"schlag":[],"flaeche":[],"schlag_jahr":[],"duengebedarf":[],)"
                    R"("bodenprobe":[],"massnahme":[]})")},
      {"an entry without its clock",
       request_text(R"({"opId":"op-1","entityType":"massnahme","entityId":"m-1","op":"UPSERT","payload":null,)"
                    R"("deviceId":"geraet-handy","createdAt":"2026-01-01 00:00:00"})")},
      {"a member given twice",
       request_text(R"({"opId":"op-1","opId":"op-2","entityType":"massnahme","entityId":"m-1","op":"UPSERT",)"
                    R"("payload":null,"deviceId":"geraet-handy","hlc":"000000000000002:00000","createdAt":"x"})")},
      {"a payload that is an object", request_text(entry_text("m-1", R"({"id":"m-1"})"))},
      {"a clock that is a number", request_text(R"(["op-1","massnahme","m-1","DELETE",null,"g",2,"x"])")},
      {"something after the document", request_text(entry_text("m-1", kPayload)) + "x"},
      {"cut short", request_text(entry_text("m-1", kPayload)).substr(0, 200)},
      {"a long text first, then short ones",
       request_text(entry_text("m-1", kPayload) + "," + entry_text("m-2", kPayload))
           .replace(request_text("").find("velko-tools-oplog"), 17, std::string(100000, 'f'))},
      {"an entry past the bound of one part",
       request_text(entry_text("m-1", "\"" + std::string(sync::kWirePartLimit + 10, 'n') + "\""))},
  };
  for (const ReadCase& c : cases) {
    for (const std::size_t step : {std::size_t{97}, std::size_t{1} << 16}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
      bool whole_too_long = false;
      bool packed_too_long = false;
      auto whole = sync::read_sync_request(testing::pieces_of(c.body, step), &whole_too_long);
      auto packed = sync::read_packed_sync_request(testing::pieces_of(c.body, step), &packed_too_long);
      ASSERT_EQ(packed.has_value(), whole.has_value()) << (whole ? packed.error() : whole.error());
      EXPECT_EQ(packed_too_long, whole_too_long);
      if (!whole) {
        EXPECT_EQ(packed.error(), whole.error());
        continue;
      }
      bool had_snapshot = false;
      const sync::SyncRequest owned = testing::owned_request(*packed, had_snapshot);
      EXPECT_EQ(had_snapshot, whole->bundle.stammdaten.has_value());
      whole->bundle.stammdaten.reset();
      EXPECT_EQ(sync::write_sync_request(owned), sync::write_sync_request(*whole));
    }
  }
}

// The head of a request on `fd`, read up to its blank line (and a little
// of what follows).
std::string read_head(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  return head;
}

std::string header_of(const std::string& head, std::string_view name) {
  const auto at = head.find(std::string(name) + ": ");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 2;
  return head.substr(start, head.find("\r\n", start) - start);
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A host that holds the code (so its /info passes) answers the phone's
// upload with a long 200 at once, before it has read the body: the phone
// cuts it off as no answer of the paired desktop instead of waiting on an
// upload that waits on it, and its file stays as it was.
TEST(LanRequest, AnAnswerBeforeTheUploadIsThroughIsCutOff) {
  testing::TempDir dir;
  const std::string code = "ABCDEFGHJK";
  const sync::LanKeys keys = sync::derive_lan_keys(code);
  {
    auto conn = db::open_database(dir / "velko.db");
    ASSERT_TRUE(conn) << conn.error();
    const std::string device = *db::load_device_id(*conn);
    auto tx = db::Transaction::begin(*conn);
    ASSERT_TRUE(tx) << tx.error();
    // Far more than the sockets between them buffer.
    for (int i = 0; i < 800; ++i) log_measure(*conn, "massnahme-handy-" + std::to_string(i), 20000, device);
    ASSERT_TRUE(tx->commit());
  }
  auto opened = db::open_database(dir / "velko.db");
  ASSERT_TRUE(opened) << opened.error();
  db::DbState phone(dir / "velko.db", std::move(*opened));
  const auto rows_before = [&] {
    return *db::with_connection(phone, [](db::Connection& c) {
      return c.query_value<std::int64_t>(
          "SELECT (SELECT COUNT(*) FROM oplog) * 1000 + (SELECT COUNT(*) FROM sync_meta)");
    });
  }();

  int port = 0;
  const int listener = testing::listen_loopback(port);
  ASSERT_GE(listener, 0);
  std::thread host([&] {
    // GET /info, answered with the key.
    int fd = ::accept(listener, nullptr, nullptr);
    const std::string info_head = read_head(fd);
    sync::PeerInfo info;
    info.device_id = "geraet-fremd";
    info.holds = std::vector<sync::DeviceClock>{};
    const std::string body = sync::write_peer_info(info);
    const std::string mac =
        sync::answer_mac(keys, 200, "/info", "tausch-1", header_of(info_head, sync::kNonceHeader), body);
    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n" + std::string(sync::kMacHeader) + ": " + mac + "\r\n" + std::string(sync::kExchangeHeader) +
                     ": tausch-1\r\nConnection: close\r\n\r\n" + body);
    ::close(fd);
    // POST /sync: a long 200 at once, the body left unread.
    fd = ::accept(listener, nullptr, nullptr);
    read_head(fd);
    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4000000\r\n\r\n" + std::string(4000000, ' '));
    char buf[4096];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
  });
  auto synced = std::async(std::launch::async,
                           [&] { return sync::sync_with_desktop(phone, "127.0.0.1:" + std::to_string(port), code); });
  if (synced.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "the phone still waits on an answer that came before its upload was through\n");
    std::abort();
  }
  auto result = synced.get();
  host.join();
  ::close(listener);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), sync::kNichtVomDesktop);
  const auto rows_after = *db::with_connection(phone, [](db::Connection& c) {
    return c.query_value<std::int64_t>("SELECT (SELECT COUNT(*) FROM oplog) * 1000 + (SELECT COUNT(*) FROM sync_meta)");
  });
  EXPECT_EQ(rows_after, rows_before);
}

}  // namespace
}  // namespace tessavon
