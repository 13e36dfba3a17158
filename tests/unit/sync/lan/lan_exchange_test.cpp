// The LAN exchange between two command servers, a desktop and a phone, with
// a relay on loopback between them where the rule is about a host in the
// middle: what travels, and that the phone believes only the paired
// desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "database/open.h"
#include "database/oplog.h"
#include "support/db_test_support.h"
#include "support/loopback_relay.h"
#include "support/server_process.h"
#include "support/sync_payloads.h"
#include "support/test_support.h"
#include "sync/lan/lan_auth.h"

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using testing::measure_input;
using testing::ok;

using Proxy = testing::LoopbackRelay;

// Changes one byte of every answer to a POST /sync, far into its body, so
// the answer still reads as HTTP.
void change_sync_answer(const Proxy::Chunk& chunk) {
  constexpr std::size_t kAt = 600;
  if (!chunk.to_client || !chunk.request_head.starts_with("POST /sync")) return;
  if (chunk.offset <= kAt && chunk.offset + chunk.bytes.size() > kAt) {
    char& c = chunk.bytes[kAt - chunk.offset];
    c = c == '1' ? '2' : '1';
  }
}

bool wait_for(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

int port_of(const std::string& address) { return std::stoi(address.substr(address.find(':') + 1)); }

class LanExchange : public ::testing::Test {
 protected:
  // Pairs the desktop and lets the phone sync through a fresh proxy; the
  // phone's report, or its error text when `refused`.
  SortedJson sync_through(Proxy*& proxy, std::unique_ptr<Proxy>& holder, bool tamper = false) {
    const SortedJson pairing = ok(desktop, "start_lan_pairing");
    holder = std::make_unique<Proxy>(port_of(pairing["address"]), tamper ? Proxy::Hook(change_sync_answer) : nullptr);
    proxy = holder.get();
    const SortedJson args = {{"address", proxy->address()}, {"token", pairing["token"]}};
    auto r = phone.post("/invoke/connect_lan_sync", write_json(args));
    if (r.status != 200) return SortedJson(r.body);
    return *parse_json(r.body);
  }
  std::vector<std::string> measures_on(testing::ServerProcess& s) {
    const SortedJson card =
        ok(s, "get_schlag_kartei", {{"schlagId", testing::kDemoSchlag}, {"jahr", current_utc_year()}});
    std::vector<std::string> names;
    for (const auto& m : card["massnahmen"]) names.push_back(m["bezeichnung"]);
    return names;
  }
  static bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  testing::TempDir dir;
  testing::ServerProcess desktop{dir / "desktop", {"--lan-loopback"}};
  testing::ServerProcess phone{dir / "phone", {"--lan-loopback"}};
};

// A host in the middle that changes one byte of the desktop's answer: the
// phone refuses it with the MAC sentence and merges nothing of it; the next
// honest exchange brings everything.
TEST_F(LanExchange, AnAnswerChangedOnTheWayIsRefusedAndNothingIsMerged) {
  ok(desktop, "save_massnahme", measure_input("Grubbern am Desktop"));
  const std::int64_t before = ok(phone, "get_sync_info")["oplogEntries"];
  Proxy* proxy = nullptr;
  std::unique_ptr<Proxy> holder;
  const SortedJson refused = sync_through(proxy, holder, true);
  EXPECT_EQ(refused, std::string(sync::kNichtVomDesktop));
  EXPECT_EQ(ok(phone, "get_sync_info")["oplogEntries"], before);
  EXPECT_FALSE(has(measures_on(phone), "Grubbern am Desktop"));

  const SortedJson report = sync_through(proxy, holder);
  ASSERT_TRUE(report.is_object()) << report;
  EXPECT_TRUE(has(measures_on(phone), "Grubbern am Desktop"));
}

// Only what the other side lacks travels: after a first sync, a sync with
// nothing new carries no entries and no master data either way, and one
// new measure on each side brings just that one across.
TEST_F(LanExchange, ASyncWithNothingNewIsSmallAndOnlyWhatChangedTravels) {
  ok(desktop, "save_massnahme", measure_input("Grubbern am Desktop"));
  ok(phone, "save_massnahme", measure_input("Striegeln am Handy"));
  Proxy* proxy = nullptr;
  std::unique_ptr<Proxy> holder;
  const SortedJson first = sync_through(proxy, holder);
  ASSERT_TRUE(first.is_object()) << first;
  const std::size_t first_bytes = proxy->bytes();

  const SortedJson again = sync_through(proxy, holder);
  ASSERT_TRUE(again.is_object()) << again;
  EXPECT_EQ(again["importedOps"], 0);
  EXPECT_EQ(again["knownOps"], 0);
  EXPECT_EQ(again["stammdatenUpserts"], 0);
  EXPECT_LT(proxy->bytes(), 8000u) << "headers, the two small records and the empty bundles";
  EXPECT_LT(proxy->bytes() * 5, first_bytes);
  ASSERT_TRUE(wait_for([&] { return ok(desktop, "get_lan_pairing_status")["active"] == false; }));
  EXPECT_EQ(ok(desktop, "get_lan_pairing_status")["outcome"]["report"]["importedOps"], 0);

  ok(desktop, "save_massnahme", measure_input("Walzen am Desktop"));
  ok(phone, "save_massnahme", measure_input("Hacken am Handy"));
  const SortedJson one_each = sync_through(proxy, holder);
  ASSERT_TRUE(one_each.is_object()) << one_each;
  EXPECT_EQ(one_each["knownOps"], 0);
  EXPECT_GE(one_each["importedOps"], 1);
  ASSERT_TRUE(wait_for([&] { return ok(desktop, "get_lan_pairing_status")["active"] == false; }));
  const SortedJson desktop_report = ok(desktop, "get_lan_pairing_status")["outcome"]["report"];
  EXPECT_EQ(desktop_report["knownOps"], 0) << "the phone sends only what the desktop lacks";
  EXPECT_GE(desktop_report["importedOps"], 1);
  for (auto* s : {&desktop, &phone}) {
    const auto names = measures_on(*s);
    for (const std::string name :
         {"Grubbern am Desktop", "Striegeln am Handy", "Walzen am Desktop", "Hacken am Handy"}) {
      EXPECT_TRUE(has(names, name)) << name;
    }
  }
}

// An entry the desktop could not take (its year closed) is sent again at
// every sync until it is taken, also when a later entry of the phone was
// taken meanwhile.
TEST_F(LanExchange, AnEntryTheDesktopLeftOutIsSentAgainUntilItIsTaken) {
  const int year = current_utc_year();
  Proxy* proxy = nullptr;
  std::unique_ptr<Proxy> holder;
  ASSERT_TRUE(sync_through(proxy, holder).is_object());
  ok(phone, "save_massnahme", measure_input("Striegeln im alten Jahr"));
  ok(desktop, "set_erntejahr_geschlossen", {{"jahr", year}, {"geschlossen", true}});
  const SortedJson left_out = sync_through(proxy, holder);
  ASSERT_TRUE(left_out.is_object()) << left_out;
  ASSERT_EQ(left_out["warnings"].size(), 1u) << left_out;
  EXPECT_TRUE(left_out["warnings"][0].get<std::string>().starts_with("Desktop: Einträge für das abgeschlossene"));
  EXPECT_FALSE(has(measures_on(desktop), "Striegeln im alten Jahr"));

  // A later measure of the phone, in the year before (open), is taken.
  SortedJson earlier = measure_input("Walzen im Vorjahr");
  earlier["input"]["jahr"] = year - 1;
  earlier["input"]["datum"] = std::to_string(year - 1) + "-03-01";
  ok(phone, "save_massnahme", earlier);
  ASSERT_TRUE(sync_through(proxy, holder).is_object());
  const SortedJson card = ok(desktop, "get_schlag_kartei", {{"schlagId", testing::kDemoSchlag}, {"jahr", year - 1}});
  bool found = false;
  for (const auto& m : card["massnahmen"]) found = found || m["bezeichnung"] == "Walzen im Vorjahr";
  EXPECT_TRUE(found);
  EXPECT_FALSE(has(measures_on(desktop), "Striegeln im alten Jahr"));

  // Once the year is open again, the measure left out arrives, although the
  // desktop holds a newer entry of the phone.
  ok(desktop, "set_erntejahr_geschlossen", {{"jahr", year}, {"geschlossen", false}});
  ASSERT_TRUE(sync_through(proxy, holder).is_object());
  EXPECT_TRUE(has(measures_on(desktop), "Striegeln im alten Jahr"));
}

// A tillage measure with `note` in the demo year row, logged as the record
// book logs it (the caller holds the transaction).
void log_measure(db::Connection& conn, const std::string& id, const std::string& note, const std::string& device) {
  auto r = conn.execute_cached(
      "INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung, notizen, created_device_id) "
      "VALUES (?1, ?2, 'BODENBEARBEITUNG', ?3, 'Grubbern', ?4, ?5)",
      {id, std::string(testing::kDemoSchlagJahr), std::to_string(current_utc_year()) + "-03-01", note, device});
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(db::record_row_upsert(conn, db::OplogEntity::massnahme, id));
}

// Writes into the file at `dir`, before its server starts, a measure whose
// note is `note_bytes` long and a small one, both logged as the record book
// logs them.
void log_measures_with_a_note(const std::filesystem::path& dir, std::size_t note_bytes) {
  std::filesystem::create_directories(dir);
  auto conn = db::open_database(dir / "velko.db");
  ASSERT_TRUE(conn) << conn.error();
  const std::string device = *db::load_device_id(*conn);
  auto tx = db::Transaction::begin(*conn);
  ASSERT_TRUE(tx) << tx.error();
  log_measure(*conn, "massnahme-lang", std::string(note_bytes, 'n'), device);
  log_measure(*conn, "massnahme-klein", "kurz", device);
  ASSERT_TRUE(tx->commit());
}

// A desktop whose answer is far larger than the 50 MiB a body was once
// bounded at: a fresh phone takes it all over, through the real servers.
TEST(LanExchangeLarge, AnAnswerAboveTheOldLimitCompletes) {
  testing::TempDir dir;
  constexpr int kMeasures = 40000;
  {
    // The desktop's file, made before its server starts: its measures
    // logged as the record book logs them, each with a long note.
    std::filesystem::create_directories(dir / "desktop");
    auto conn = db::open_database(dir / "desktop" / "velko.db");
    ASSERT_TRUE(conn) << conn.error();
    const std::string device = *db::load_device_id(*conn);
    const std::string note(1200, 'n');
    auto tx = db::Transaction::begin(*conn);
    ASSERT_TRUE(tx) << tx.error();
    for (int i = 0; i < kMeasures; ++i) log_measure(*conn, "massnahme-gross-" + std::to_string(i), note, device);
    ASSERT_TRUE(tx->commit());
  }
  testing::ServerProcess desktop(dir / "desktop", {"--lan-loopback"});
  testing::ServerProcess phone(dir / "phone", {"--lan-loopback"});
  ASSERT_GT(desktop.port_, 0);
  ASSERT_GT(phone.port_, 0);
  const SortedJson pairing = ok(desktop, "start_lan_pairing");
  Proxy proxy(port_of(pairing["address"]));
  const SortedJson args = {{"address", proxy.address()}, {"token", pairing["token"]}};
  const SortedJson report = ok(phone, "connect_lan_sync", args);
  EXPECT_GT(proxy.bytes(), std::size_t{52'428'800});
  EXPECT_GE(report["importedOps"], kMeasures);
  EXPECT_GE(ok(phone, "get_sync_info")["oplogEntries"], kMeasures);
}

// One entry longer than a part may be, in the desktop's answer or in the
// phone's request: the side that reads it refuses the whole body with its
// German text and merges nothing of it, while the bodies themselves (as
// long as they keep moving) have no bound.
TEST(LanExchangeLarge, AnEntryPastTheBoundOfOnePartIsRefusedAndNothingIsMerged) {
  constexpr std::size_t kNote = (std::size_t{16} << 20) + 1000;
  for (const bool on_the_desktop : {true, false}) {
    SCOPED_TRACE(on_the_desktop ? "in the desktop's answer" : "in the phone's request");
    testing::TempDir dir;
    log_measures_with_a_note(dir / (on_the_desktop ? "desktop" : "phone"), kNote);
    testing::ServerProcess desktop(dir / "desktop", {"--lan-loopback"});
    testing::ServerProcess phone(dir / "phone", {"--lan-loopback"});
    ASSERT_GT(desktop.port_, 0);
    ASSERT_GT(phone.port_, 0);
    testing::ServerProcess& reader = on_the_desktop ? phone : desktop;
    const SortedJson held = ok(reader, "get_sync_info")["oplogEntries"];
    const SortedJson pairing = ok(desktop, "start_lan_pairing");
    const SortedJson args = {{"address", pairing["address"]}, {"token", pairing["token"]}};
    auto r = phone.post("/invoke/connect_lan_sync", write_json(args));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body,
              on_the_desktop ? std::string(sync::kEintragZuGross) : sync::desktop_refusal_text(sync::kEintragZuGross));
    EXPECT_EQ(ok(reader, "get_sync_info")["oplogEntries"], held) << "nothing of the body was merged";
  }
}

// Every row of every table of the file at `path`, read beside its running
// server, table by table in row order.
std::map<std::string, std::vector<std::string>> database_image(const std::filesystem::path& path) {
  auto conn = db::Connection::open(path.string(), SQLITE_OPEN_READONLY, 5000);
  EXPECT_TRUE(conn) << conn.error();
  std::map<std::string, std::vector<std::string>> image;
  if (!conn) return image;
  for (const auto& table : db::testing::rows_of(*conn, "SELECT name FROM sqlite_master WHERE type = 'table'")) {
    image[table] = db::testing::rows_of(*conn, "SELECT * FROM \"" + table + "\" ORDER BY rowid");
  }
  return image;
}

// Where a host in the middle changes one byte of the desktop's answer to
// POST /sync: a byte of its body (at a share of the body's length), or the
// answer's MAC in its header.
struct Tampering {
  const char* where;
  double at_share;  // of the body's length; negative: the MAC header
};

// Changes the answer (or, with `the_request`, the phone's request) as `t`
// says; the head is read as it passes, for where the body starts and how
// long it is.
Proxy::Hook tamper(const Tampering& t, bool the_request = false) {
  struct Seen {
    std::mutex mutex;
    std::string head;
    std::size_t body_start = 0;
    std::size_t length = 0;
  };
  auto seen = std::make_shared<Seen>();
  return [t, seen, the_request](const Proxy::Chunk& chunk) {
    if (chunk.to_client == the_request || !chunk.request_head.starts_with("POST /sync")) return;
    std::lock_guard lock(seen->mutex);
    if (chunk.offset == 0) {
      seen->head.clear();
      seen->body_start = 0;
    }
    if (seen->body_start == 0) {
      const std::size_t before = seen->head.size();
      seen->head.append(chunk.bytes.data(), chunk.bytes.size());
      const auto end = seen->head.find("\r\n\r\n");
      if (end == std::string::npos) return;
      seen->body_start = end + 4;
      const auto length = seen->head.find("Content-Length: ");
      ASSERT_NE(length, std::string::npos);
      seen->length = std::stoul(seen->head.substr(length + 16));
      if (t.at_share < 0) {
        const auto mac = seen->head.find(std::string(sync::kMacHeader) + ": ");
        ASSERT_NE(mac, std::string::npos);
        const std::size_t at = mac + sync::kMacHeader.size() + 2;
        ASSERT_GE(at, before);
        char& c = chunk.bytes[at - before];
        c = c == '1' ? '2' : '1';
        return;
      }
    }
    if (t.at_share < 0) return;
    const std::size_t at =
        seen->body_start + std::min(seen->length - 1, static_cast<std::size_t>(t.at_share * seen->length));
    if (chunk.offset <= at && at < chunk.offset + chunk.bytes.size()) {
      char& c = chunk.bytes[at - chunk.offset];
      c = c == '1' ? '2' : '1';
    }
  };
}

// A fresh phone takes a farm over through a host in the middle that
// changes one byte of the answer: wherever it is, even after every row was
// decoded and written (the last byte, the MAC), the phone refuses the
// answer with the MAC sentence and its file is exactly as before; the next
// honest exchange takes everything over.
TEST(LanExchangeTampered, AnAnswerWhoseMacFailsLeavesThePhonesFileAsItWas) {
  static constexpr Tampering kCases[] = {
      {"a byte of its first part", 0.0005},
      {"a row of the snapshot, three quarters in", 0.75},
      {"its last byte", 1.0},
      {"its MAC", -1},
  };
  for (const Tampering& t : kCases) {
    SCOPED_TRACE(t.where);
    testing::TempDir dir;
    {
      // Measures the phone lacks: logged ones that travel as entries and
      // rows, and ones without log entries that only the snapshot carries.
      std::filesystem::create_directories(dir / "desktop");
      auto conn = db::open_database(dir / "desktop" / "velko.db");
      ASSERT_TRUE(conn) << conn.error();
      const std::string device = *db::load_device_id(*conn);
      auto tx = db::Transaction::begin(*conn);
      ASSERT_TRUE(tx) << tx.error();
      for (int i = 0; i < 200; ++i) log_measure(*conn, "massnahme-geloggt-" + std::to_string(i), "Notiz", device);
      for (int i = 0; i < 200; ++i) {
        auto r = conn->execute_cached(
            "INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung) "
            "VALUES (?1, ?2, 'BODENBEARBEITUNG', ?3, 'Striegeln')",
            {"massnahme-ohne-log-" + std::to_string(i), std::string(testing::kDemoSchlagJahr),
             std::to_string(current_utc_year()) + "-04-01"});
        ASSERT_TRUE(r) << r.error();
      }
      ASSERT_TRUE(tx->commit());
    }
    testing::ServerProcess desktop(dir / "desktop", {"--lan-loopback"});
    testing::ServerProcess phone(dir / "phone", {"--lan-loopback"});
    ASSERT_GT(desktop.port_, 0);
    ASSERT_GT(phone.port_, 0);
    ok(phone, "save_massnahme", measure_input("Eggen auf dem Telefon"));
    const auto before = database_image(dir / "phone" / "velko.db");
    const SortedJson pairing = ok(desktop, "start_lan_pairing");
    {
      Proxy proxy(port_of(pairing["address"]), tamper(t));
      const SortedJson args = {{"address", proxy.address()}, {"token", pairing["token"]}};
      auto r = phone.post("/invoke/connect_lan_sync", write_json(args));
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(r.body, std::string(sync::kNichtVomDesktop));
    }
    EXPECT_EQ(database_image(dir / "phone" / "velko.db"), before);

    const SortedJson again = ok(desktop, "start_lan_pairing");
    Proxy honest(port_of(again["address"]));
    const SortedJson args = {{"address", honest.address()}, {"token", again["token"]}};
    const SortedJson report = ok(phone, "connect_lan_sync", args);
    EXPECT_GE(report["baselineRows"], 200) << report;
    EXPECT_NE(database_image(dir / "phone" / "velko.db"), before);
  }
}

// A host in the middle changes one byte of the phone's request, which
// carries its entries: wherever it is, even after every entry was decoded
// (three quarters in, the last byte) or in the MAC itself, the desktop
// refuses it as a wrong code and its file is exactly as before; the next
// honest exchange brings every entry.
TEST(LanExchangeTampered, ARequestWhoseMacFailsLeavesTheDesktopsFileAsItWas) {
  static constexpr Tampering kCases[] = {
      {"a byte of its first part", 0.0005},
      {"an entry three quarters in", 0.75},
      {"its last byte", 1.0},
      {"its MAC", -1},
  };
  for (const Tampering& t : kCases) {
    SCOPED_TRACE(t.where);
    testing::TempDir dir;
    {
      std::filesystem::create_directories(dir / "phone");
      auto conn = db::open_database(dir / "phone" / "velko.db");
      ASSERT_TRUE(conn) << conn.error();
      const std::string device = *db::load_device_id(*conn);
      auto tx = db::Transaction::begin(*conn);
      ASSERT_TRUE(tx) << tx.error();
      for (int i = 0; i < 300; ++i) log_measure(*conn, "massnahme-handy-" + std::to_string(i), "Notiz", device);
      ASSERT_TRUE(tx->commit());
    }
    testing::ServerProcess desktop(dir / "desktop", {"--lan-loopback"});
    testing::ServerProcess phone(dir / "phone", {"--lan-loopback"});
    ASSERT_GT(desktop.port_, 0);
    ASSERT_GT(phone.port_, 0);
    ok(desktop, "save_massnahme", measure_input("Walzen am Desktop"));
    const auto before = database_image(dir / "desktop" / "velko.db");
    const SortedJson pairing = ok(desktop, "start_lan_pairing");
    {
      Proxy proxy(port_of(pairing["address"]), tamper(t, true));
      const SortedJson args = {{"address", proxy.address()}, {"token", pairing["token"]}};
      auto r = phone.post("/invoke/connect_lan_sync", write_json(args));
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(r.body, sync::desktop_refusal_text(sync::kCodeFalsch));
    }
    EXPECT_EQ(ok(desktop, "get_lan_pairing_status")["failures"], 1);
    EXPECT_EQ(database_image(dir / "desktop" / "velko.db"), before);

    const SortedJson again = ok(desktop, "start_lan_pairing");
    Proxy honest(port_of(again["address"]));
    const SortedJson args = {{"address", honest.address()}, {"token", again["token"]}};
    ASSERT_TRUE(ok(phone, "connect_lan_sync", args).is_object());
    ASSERT_TRUE(wait_for([&] { return ok(desktop, "get_lan_pairing_status")["active"] == false; }));
    EXPECT_EQ(ok(desktop, "get_lan_pairing_status")["outcome"]["report"]["importedOps"], 300);
  }
}

// The phone's code is mistyped: told as such where the pairing starts, and
// the desktop counts it as a wrong code.
TEST_F(LanExchange, AMistypedCodeIsToldAsSuchAndCountsAtTheDesktop) {
  const SortedJson pairing = ok(desktop, "start_lan_pairing");
  std::string wrong = pairing["token"];
  wrong.back() = wrong.back() == 'A' ? 'B' : 'A';
  const SortedJson args = {{"address", pairing["address"]}, {"token", wrong}};
  for (const char* command : {"get_lan_peer_info", "connect_lan_sync"}) {
    auto r = phone.post(std::string("/invoke/") + command, write_json(args));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, std::string(sync::kCodeFalsch)) << command;
  }
  EXPECT_EQ(ok(desktop, "get_lan_pairing_status")["failures"], 2);
}

}  // namespace
}  // namespace tessavon
