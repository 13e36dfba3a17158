#include "sync/lan/lan_server.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "core/byte_pipe.h"
#include "core/clock.h"
#include "database/master_changes.h"
#include "database/open.h"
#include "database/oplog.h"
#include "recordbook/erntejahr.h"
#include "sync/lan/lan_auth.h"
#include "sync/lan/lan_transport.h"
#include "sync/sync_bundle.h"
#include "sync/sync_merge.h"
#include "sync/sync_rows.h"

namespace tessavon::sync {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWrongCodePause = std::chrono::milliseconds(300);
// Bodies are read only from the address that last passed GET /info with a
// valid MAC (it holds the code), and from it one at a time: a second body
// it sends meanwhile is answered 503 "Desktop ausgelastet". Addresses
// without the code cannot take that room from the phone, since a request
// recorded from the phone is refused when sent again.

// What the server thread and the handlers of one pairing share.
struct ServerRun {
  ServerRun(db::DbState& database, const std::string& code, Clock::time_point end,
            std::shared_ptr<LanServerControl> shared)
      : db(database), keys(derive_lan_keys(code)), deadline(end), control(std::move(shared)) {}

  db::DbState& db;
  const LanKeys keys;
  const Clock::time_point deadline;
  const std::shared_ptr<LanServerControl> control;

  // One request's work at a time (the MAC checks and the database work).
  std::mutex handling;
  bool synced = false;  // guarded by handling: the sync has been answered
  // Nonces of requests with a valid MAC: none is taken twice.
  std::set<std::string, std::less<>> seen_nonces;  // guarded by handling
  // The address that last passed /info with a valid MAC, and the exchange
  // nonce it was given: the one body the desktop reads comes from there.
  std::string room_owner;  // guarded by handling
  std::string exchange;    // guarded by handling

  // The peer addresses that send a body at the moment.
  std::mutex bodies_mutex;
  std::set<std::string, std::less<>> body_holders;  // guarded by bodies_mutex

  // False when `peer` holds a body already; otherwise it holds this one
  // until `release_body`.
  bool hold_body(const std::string& peer) {
    std::lock_guard lock(bodies_mutex);
    return body_holders.insert(peer).second;
  }
  void release_body(const std::string& peer) {
    std::lock_guard lock(bodies_mutex);
    body_holders.erase(peer);
  }

  // The pairing's end conditions, checked without the handling lock.
  bool over() const {
    if (control->stop.load() || Clock::now() >= deadline) return true;
    if (control->failures.load() >= kMaxWrongCodes) return true;
    auto outcome = control->outcome();
    return !outcome || outcome->has_value();
  }
};

// What the routes found out about one connection.
struct SyncConnection {
  bool sync_authorised = false;  // POST /sync from the room's owner in its exchange
  std::string nonce;             // the request's own nonce
  std::string exchange;          // the exchange nonce it names
  std::optional<LanSyncOutcome> outcome;
};

// Every answer carries the desktop's MAC over its status, the request's
// target and nonce, the exchange nonce it names and its body, so the phone
// can tell it from one of another host (error answers included).
void respond_json(const ServerRun& run, const httplib::Request& req, httplib::Response& res, int status,
                  std::string body, std::string exchange) {
  res.status = status;
  const std::string nonce = req.get_header_value(std::string(kNonceHeader));
  res.set_header(std::string(kMacHeader), answer_mac(run.keys, status, req.target, exchange, nonce, body));
  res.set_header(std::string(kExchangeHeader), exchange);
  res.set_content(body, "application/json");
}

void respond_json(const ServerRun& run, const httplib::Request& req, httplib::Response& res, int status,
                  std::string body) {
  respond_json(run, req, res, status, std::move(body), req.get_header_value(std::string(kExchangeHeader)));
}

// The sync's answer, written from its records as the socket takes it and
// never held as one text: a first pass feeds the MAC (which goes in a
// header, before the body) and counts the bytes, the second writes them.
void respond_sync_answer(const ServerRun& run, const httplib::Request& req, httplib::Response& res,
                         std::shared_ptr<const SyncResponse> answer) {
  const std::string exchange = req.get_header_value(std::string(kExchangeHeader));
  const std::string nonce = req.get_header_value(std::string(kNonceHeader));
  LanMac mac(run.keys.answer, "", req.target, 200, exchange, nonce);
  std::size_t length = 0;
  write_sync_response(*answer, [&](std::string_view piece) {
    mac.update(piece);
    length += piece.size();
  });
  res.status = 200;
  res.set_header(std::string(kMacHeader), mac.hex());
  res.set_header(std::string(kExchangeHeader), exchange);
  res.set_content_provider(length, "application/json",
                           [answer](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             // Written whole at the first call.
                             if (offset != 0) return false;
                             bool sent = true;
                             write_sync_response(*answer, [&](std::string_view piece) {
                               if (sent) sent = sink.write(piece.data(), piece.size());
                             });
                             return sent;
                           });
}

void respond_error(const ServerRun& run, const httplib::Request& req, httplib::Response& res, int status,
                   std::string_view message) {
  respond_json(run, req, res, status, error_body_json(message));
}

// The routes of one pairing on its transport: GET /info and POST /sync.
class LanSyncRoutes {
 public:
  LanSyncRoutes(LanTransport& transport, ServerRun& run) : transport_(transport), run_(run) {
    transport_.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return route(req, res); });
    transport_.Post("/sync", [this](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) { handle_sync(req, res, reader); });
    // Answers httplib makes itself also carry an error record. A request it
    // refuses whose request line it could read (a method it does not know,
    // headers too long or malformed) gets the route check first: one that
    // asks for no route of ours is 404; anything else it refuses is no usable
    // request (400).
    transport_.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!res.body.empty()) return;
      if (res.status == 400 && !req.target.empty() && req.version.starts_with("HTTP/1.") &&
          match_lan_route(req.method, req.target) == LanRoute::unknown) {
        res.status = 404;
      }
      respond_error(run_, req, res, res.status, res.status == 404 ? kUnbekannterEndpunkt : kUngueltigeSyncAnfrage);
    });
  }

 private:
  // The routes' state of `connection`, made on first use; once the
  // connection is closed, a sync it answered is recorded as the pairing's.
  SyncConnection& state_of(LanConnection& connection) {
    if (!connection.route_state) {
      auto state = std::make_shared<SyncConnection>();
      connection.route_state = state;
      connection.after_close = [this, state] {
        if (!state->outcome) return;
        // The answer is out (or the peer has gone): this is the pairing's sync.
        state->outcome->synced_at =
            rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
        (void)run_.control->record_outcome(std::move(*state->outcome));
        transport_.wake();
      };
    }
    return *static_cast<SyncConnection*>(connection.route_state.get());
  }

  void refuse_busy(LanConnection& connection, const httplib::Request& req, httplib::Response& res) const {
    connection.body_unread = true;
    respond_error(run_, req, res, 503, kDesktopAusgelastet);
  }

  // Counted as a wrong code, after the pause that holds up every request,
  // so codes cannot be tried quickly.
  void refuse_code(const httplib::Request& req, httplib::Response& res) {
    run_.control->failures.fetch_add(1);
    std::this_thread::sleep_for(kWrongCodePause);
    respond_error(run_, req, res, 403, kCodeFalsch);
    transport_.wake();
  }

  // Under the handling lock: whether requests may still be served.
  bool over_locked() const { return run_.synced || run_.over(); }

  httplib::Server::HandlerResponse route(const httplib::Request& req, httplib::Response& res) {
    LanConnection& connection = LanConnection::current();
    SyncConnection& mine = state_of(connection);
    connection.head_read = true;
    std::lock_guard lock(run_.handling);
    if (over_locked()) {
      connection.drop = true;
      return httplib::Server::HandlerResponse::Handled;
    }
    const LanRoute which = match_lan_route(req.method, req.target);
    if (which == LanRoute::unknown) {
      respond_error(run_, req, res, 404, kUnbekannterEndpunkt);
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::string nonce = req.get_header_value(std::string(kNonceHeader));
    const std::string exchange = req.get_header_value(std::string(kExchangeHeader));
    // A request recorded and sent again (by anyone) is a wrong code too.
    const bool fresh = !nonce.empty() && !run_.seen_nonces.contains(nonce);
    if (which == LanRoute::info) {
      LanMac mac(run_.keys.request, req.method, req.target, 0, exchange, nonce);
      if (!fresh || !exchange.empty() || !mac.verify(req.get_header_value(std::string(kMacHeader)))) {
        refuse_code(req, res);
        return httplib::Server::HandlerResponse::Handled;
      }
      run_.seen_nonces.insert(nonce);
      auto info = db::with_connection(run_.db, [](db::Connection& conn) -> Result<PeerInfo> {
        auto peer = load_peer_info(conn);
        if (!peer) return peer;
        auto holds = load_device_clocks(conn);
        if (!holds) return fail(std::move(holds.error()));
        peer->holds = std::move(*holds);
        auto pages = conn.query_value<std::int64_t>("PRAGMA page_count");
        if (!pages) return fail(std::move(pages.error()));
        auto page_size = conn.query_value<std::int64_t>("PRAGMA page_size");
        if (!page_size) return fail(std::move(page_size.error()));
        // A bundle's text is about twice the database it comes from.
        peer->answer_limit =
            static_cast<std::uint64_t>(*pages) * static_cast<std::uint64_t>(*page_size) * 4 + (std::uint64_t{64} << 20);
        return peer;
      });
      if (!info) {
        respond_error(run_, req, res, 500, info.error());
      } else {
        // This address now holds the room for the one body, in this
        // exchange.
        run_.room_owner = connection.peer;
        run_.exchange = new_lan_nonce();
        respond_json(run_, req, res, 200, write_peer_info(*info), run_.exchange);
      }
      return httplib::Server::HandlerResponse::Handled;
    }
    // POST /sync: only in the exchange the room's owner was given; any other
    // is told the desktop is busy, unread. That guesses no code (the code
    // is tried by the MACs), so it is not counted. The request's MAC covers
    // the body and is checked once the body is read.
    if (!fresh || run_.exchange.empty() || exchange != run_.exchange || connection.peer != run_.room_owner) {
      refuse_busy(connection, req, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Content-Length")) {
      const std::string announced = req.get_header_value("Content-Length");
      std::uint64_t length = 0;
      const auto [end, error] = std::from_chars(announced.data(), announced.data() + announced.size(), length);
      if (error != std::errc() || end != announced.data() + announced.size()) {
        connection.body_unread = true;
        respond_error(run_, req, res, 400, kUngueltigeSyncAnfrage);
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    mine.nonce = nonce;
    mine.exchange = exchange;
    mine.sync_authorised = true;
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void handle_sync(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    LanConnection& connection = LanConnection::current();
    SyncConnection& mine = state_of(connection);
    if (!mine.sync_authorised) {
      respond_error(run_, req, res, 403, kCodeFalsch);
      return;
    }
    // Read outside the handling lock: a slow upload must not hold up others.
    // The body holds its address's one place until this request is done.
    if (!run_.hold_body(connection.peer)) {
      refuse_busy(connection, req, res);
      return;
    }
    struct BodyShare {
      ServerRun& run;
      const std::string& peer;
      ~BodyShare() { run.release_body(peer); }
    } share{run_, connection.peer};
    // The body is decoded on a thread of its own as its bytes arrive, so
    // that only one part of it is held at a time beside what was decoded
    // (its entries' texts packed for the merge); the MAC over it is fed on
    // the way and checked once it is all in, before anything is merged.
    BytePipe pipe;
    Result<PackedSyncRequest> request = fail(std::string(kUngueltigeSyncAnfrage));
    bool too_long = false;
    std::thread decoder;
    try {
      decoder = std::thread([&] {
        request = read_packed_sync_request(pipe.source(), &too_long);
        // What follows a refused body still goes through the MAC.
        pipe.stop_reading();
      });
    } catch (const std::system_error&) {
      refuse_busy(connection, req, res);
      return;
    }
    LanMac mac(run_.keys.request, req.method, req.target, 0, mine.exchange, mine.nonce);
    const bool read = reader([&](const char* data, std::size_t length) {
      mac.update(std::string_view(data, length));
      pipe.write(std::string_view(data, length));
      return true;
    });
    pipe.close(read ? std::nullopt : std::optional<std::string>("body cut short"));
    decoder.join();
    if (!read) {
      respond_error(run_, req, res, 400, kUngueltigeSyncAnfrage);
      return;
    }
    std::lock_guard lock(run_.handling);
    if (over_locked()) {
      connection.drop = true;
      return;
    }
    if (!mac.verify(req.get_header_value(std::string(kMacHeader))) || run_.seen_nonces.contains(mine.nonce) ||
        run_.exchange != mine.exchange) {
      refuse_code(req, res);
      return;
    }
    run_.seen_nonces.insert(mine.nonce);
    // One body per exchange: the next needs a new /info.
    run_.exchange.clear();
    if (!request) {
      respond_error(run_, req, res, too_long ? 413 : 400, too_long ? kEintragZuGross : kUngueltigeSyncAnfrage);
      return;
    }

    // The merge commits before the answer bundle is built, so a failure of
    // the second step keeps what was merged.
    auto exchanged = db::with_connection(run_.db, [&](db::Connection& conn) -> Result<SyncResponse> {
      auto report = merge_sync_bundle(conn, request->bundle);
      if (!report) return fail(std::move(report.error()));
      return build_sync_response(conn, std::move(*report), *request);
    });
    if (!exchanged) {
      respond_error(run_, req, res, 422, exchanged.error());
      return;
    }
    auto answer = std::make_shared<const SyncResponse>(std::move(*exchanged));
    respond_sync_answer(run_, req, res, answer);
    run_.synced = true;
    mine.outcome = LanSyncOutcome{answer->report, std::string(request->bundle.device_id), {}};
  }

  LanTransport& transport_;
  ServerRun& run_;
};

}  // namespace

Result<PeerInfo> load_peer_info(db::Connection& conn) {
  PeerInfo info;
  auto device = db::load_device_id(conn);
  if (!device) return fail(std::move(device.error()));
  info.device_id = std::move(*device);
  auto farm = db::load_active_betrieb_id(conn);
  if (!farm) return fail(std::move(farm.error()));
  auto name = conn.query_optional<std::string>("SELECT name FROM betrieb WHERE id = ?1", {*farm});
  if (!name) return fail(std::move(name.error()));
  info.betrieb_name = std::move(*name);
  auto count = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM schlag WHERE betrieb_id = ?1", {*farm});
  if (!count) return fail(std::move(count.error()));
  info.schlag_count = *count;
  return info;
}

namespace {

// The tables of the snapshot; the record-book ones hold in it only the rows
// no entry speaks of (a row with entries reaches the phone through them:
// it holds them already, or they travel now), so that the snapshot changes
// with the master data and not with every measure.
struct SnapshotTable {
  const char* name;
  bool record_book;
};
constexpr std::array<SnapshotTable, 7> kSnapshotTables{{{"betrieb", false},
                                                        {"schlag", false},
                                                        {"flaeche", false},
                                                        {"schlag_jahr", true},
                                                        {"duengebedarf", true},
                                                        {"bodenprobe", true},
                                                        {"massnahme", true}}};

// The snapshot's rows for the answer, each as the compact text the answer
// carries, read one at a time: the trees of all of them are never held at
// once (a row's text is a fraction of its tree).
Result<std::array<std::vector<std::string>, 7>> snapshot_row_texts(db::Connection& conn) {
  std::set<std::pair<std::string, std::string>> logged;
  auto listed =
      conn.query_each("SELECT DISTINCT entity_type, entity_id FROM oplog", {}, [&](const db::Row& row) -> Result<void> {
        auto type = row.get<std::string>(0);
        auto id = row.get<std::string>(1);
        if (!type || !id) return fail("oplog row unreadable");
        logged.emplace(std::move(*type), std::move(*id));
        return {};
      });
  if (!listed) return fail(std::move(listed.error()));
  std::array<std::vector<std::string>, 7> lists;
  for (std::size_t i = 0; i < kSnapshotTables.size(); ++i) {
    const SnapshotTable& table = kSnapshotTables[i];
    auto read = for_each_table_row(conn, table.name, [&](SortedJson&& row) {
      if (table.record_book) {
        const auto id = row.find("id");
        if (id != row.end() && id->is_string() && logged.contains({table.name, id->get<std::string>()})) return;
      }
      JsonWriter w;
      w.value(row);
      std::string text = w.take();
      text.shrink_to_fit();
      lists[i].push_back(std::move(text));
    });
    if (!read) return fail(std::move(read.error()));
  }
  return lists;
}

std::string hex_of(std::span<const unsigned char> bytes) {
  std::string hex(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  hex.pop_back();
  return hex;
}

}  // namespace

namespace {

// The digest's input, length-framed piece by piece and handed to the hash
// in large chunks: a snapshot is millions of small pieces, and the hash's
// own bookkeeping per call would cost more than the bytes.
class DigestInput {
 public:
  DigestInput() {
    crypto_generichash_init(&state_, nullptr, 0, 32);
    buffer_.reserve(kChunk + 256);
  }

  // "{size}:" and the bytes, as one piece.
  void feed(std::string_view bytes) { feed_parts('\0', bytes); }
  // One piece of a tag character and the bytes after it.
  void feed_tagged(char tag, std::string_view bytes) { feed_parts(tag, bytes); }

  std::string finish() {
    flush();
    std::array<unsigned char, 32> digest{};
    crypto_generichash_final(&state_, digest.data(), digest.size());
    return hex_of(digest);
  }

 private:
  static constexpr std::size_t kChunk = 1 << 16;

  void feed_parts(char tag, std::string_view bytes) {
    const std::size_t size = bytes.size() + (tag != '\0' ? 1 : 0);
    char length[24];
    const auto end = std::to_chars(length, length + sizeof length, size).ptr;
    buffer_.append(length, end);
    buffer_ += ':';
    if (tag != '\0') buffer_ += tag;
    buffer_.append(bytes);
    if (buffer_.size() >= kChunk) flush();
  }

  void flush() {
    crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(buffer_.data()), buffer_.size());
    buffer_.clear();
  }

  crypto_generichash_state state_;
  std::string buffer_;
};

}  // namespace

Result<std::string> stammdaten_digest_from_tables(db::Connection& conn, const std::optional<std::string>& farm_name,
                                                  const std::vector<std::int32_t>& closed_years) {
  DigestInput input;
  // Read straight from the tables: the column names once, then every
  // column of every row with its storage class, never built as the
  // snapshot's records. Rows come in the order the table stores them,
  // which is deterministic for the same file and much cheaper to read than
  // id order; a file whose rows were stored anew (a restored backup) may
  // give another digest for the same rows, which only sends the snapshot
  // once more.
  for (const auto& table : kSnapshotTables) {
    std::string sql = std::string("SELECT * FROM ") + table.name;
    if (table.record_book) {
      sql += std::string(" WHERE id NOT IN (SELECT entity_id FROM oplog WHERE entity_type = '") + table.name + "')";
    }
    sql += " ORDER BY rowid";
    input.feed(table.name);
    bool named = false;
    auto rows = conn.query_each(sql, {}, [&](const db::Row& row) -> Result<void> {
      if (!named) {
        for (int i = 0; i < row.column_count(); ++i) input.feed(row.column_name_view(i));
        named = true;
      }
      input.feed("row");
      for (int i = 0; i < row.column_count(); ++i) {
        switch (row.column_type(i)) {
          case SQLITE_INTEGER: {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, row.integer_value(i)).ptr;
            input.feed_tagged('i', std::string_view(digits, static_cast<std::size_t>(end - digits)));
            break;
          }
          case SQLITE_FLOAT: {
            const double v = row.real_value(i);
            input.feed_tagged('r', std::string_view(reinterpret_cast<const char*>(&v), sizeof v));
            break;
          }
          case SQLITE_TEXT: input.feed_tagged('t', row.text_view(i)); break;
          default: input.feed("n"); break;
        }
      }
      return {};
    });
    if (!rows) return fail(std::move(rows.error()));
  }
  if (farm_name) {
    input.feed_tagged('1', *farm_name);
  } else {
    input.feed("0");
  }
  for (const std::int32_t jahr : closed_years) input.feed(std::to_string(jahr));
  return input.finish();
}

Result<std::string> stammdaten_digest(db::Connection& conn, const std::optional<std::string>& farm_name,
                                      const std::vector<std::int32_t>& closed_years) {
  // The counter, the tables read for it and the digest kept beside it in
  // one transaction: no write falls between them.
  auto sp = db::Savepoint::begin(conn, "stammdaten_digest");
  if (!sp) return fail(std::move(sp.error()));
  // No digest is kept while a trigger is missing (a bulk write that took
  // them off and did not put them back): they come back first.
  if (auto r = db::install_master_change_tracking(conn); !r) return fail(std::move(r.error()));
  auto counter = db::master_change_count(conn);
  if (!counter) return fail(std::move(counter.error()));
  // What else the digest covers goes into the key: the years and the farm
  // are read anew at every sync. The farm's name comes last, so that the
  // key reads back one way whatever the name holds.
  std::string key = std::to_string(*counter) + ":";
  for (const std::int32_t jahr : closed_years) key += std::to_string(jahr) + ",";
  key += farm_name ? "1" + *farm_name : std::string("0");
  auto kept = db::kept_master_digest(conn, key);
  if (!kept) return fail(std::move(kept.error()));
  if (*kept) return std::move(**kept);
  auto digest = stammdaten_digest_from_tables(conn, farm_name, closed_years);
  if (!digest) return fail(std::move(digest.error()));
  if (auto r = db::keep_master_digest(conn, key, *digest); !r) return fail(std::move(r.error()));
  if (auto r = sp->commit(); !r) return fail(std::move(r.error()));
  return digest;
}

namespace {

Result<SyncResponse> answer_of(db::Connection& conn, MergeReport report, const std::vector<DeviceClock>& phone_holds,
                               const std::optional<std::string>& phone_digest,
                               std::span<const OplogEntryView> phone_entries) {
  std::optional<std::string> waiting_from;
  // The merge counts every entry of the bundle once, as stored, as known or
  // as left out: when none was left out, every entry is held and there is
  // nothing to look up one by one.
  const bool all_held = report.imported_ops + report.known_ops == phone_entries.size();
  for (const auto& e : all_held ? std::span<const OplogEntryView>() : phone_entries) {
    if (waiting_from && e.hlc >= *waiting_from) continue;
    auto held = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM oplog WHERE op_id = ?1", {e.op_id});
    if (!held) return fail(std::move(held.error()));
    if (*held == 0) waiting_from = std::string(e.hlc);
  }
  auto farm = db::load_active_betrieb_id(conn);
  if (!farm) return fail(std::move(farm.error()));
  auto closed = recordbook::db_list_geschlossene_erntejahre(conn, *farm);
  if (!closed) return fail(std::move(closed.error()));
  auto name = conn.query_optional<std::string>("SELECT name FROM betrieb WHERE id = ?1", {*farm});
  if (!name) return fail(std::move(name.error()));
  auto digest = stammdaten_digest(conn, *name, *closed);
  if (!digest) return fail(std::move(digest.error()));
  // The master data only when they changed since the phone last took them.
  const bool snapshot = !phone_digest || *phone_digest != *digest;
  // Only the entries the phone lacks: per device, those after the newest
  // it holds of that device. The master data go beside them as row texts.
  auto own = build_sync_bundle(conn, false, LogSelection{phone_holds, std::nullopt, std::nullopt});
  if (!own) return fail(std::move(own.error()));
  std::optional<std::array<std::vector<std::string>, 7>> rows;
  if (snapshot) {
    auto texts = snapshot_row_texts(conn);
    if (!texts) return fail(std::move(texts.error()));
    rows = std::move(*texts);
  }

  SyncResponse response{std::move(report), std::move(*own), std::move(*closed), std::move(*digest),
                        std::move(waiting_from)};
  response.stammdaten_rows = std::move(rows);
  return response;
}

}  // namespace

Result<SyncResponse> build_sync_response(db::Connection& conn, MergeReport report, const SyncRequest& request) {
  const SyncBundleView entries = view_of(request.bundle);
  return answer_of(conn, std::move(report), request.holds, request.stammdaten_digest, entries.entries);
}

Result<SyncResponse> build_sync_response(db::Connection& conn, MergeReport report, const PackedSyncRequest& request) {
  return answer_of(conn, std::move(report), request.holds, request.stammdaten_digest, request.bundle.entries);
}

Result<LanServerStart> start_lan_sync_server(const std::string& address, db::DbState& db, std::string expected_code,
                                             std::chrono::steady_clock::time_point deadline) {
  auto control = std::make_shared<LanServerControl>();
  auto run = std::make_shared<ServerRun>(db, std::move(expected_code), deadline, control);
  auto transport = std::make_shared<LanTransport>();
  auto routes = std::make_shared<LanSyncRoutes>(*transport, *run);
  errno = 0;
  const int port = transport->bind_listener(address);
  if (port <= 0) {
    const int code = errno;
    return fail(std::string(kServerStartFehler) +
                (code != 0 ? std::string(std::strerror(code)) : "Adresse nicht verwendbar: " + address));
  }
  try {
    std::thread thread([transport, routes, run]() mutable {
      ::pthread_setname_np(::pthread_self(), "lan-sync-server");
      transport->serve_until([&] { return run->over(); });
      // Nothing of the server may touch the database after this flag.
      transport.reset();
      routes.reset();
      run->control->finished = true;
      run->control->finished.notify_all();
    });
    thread.detach();
  } catch (const std::system_error& e) {
    transport->close_unused_listener();
    return fail(std::string(kServerThreadFehler) + e.what());
  }
  return LanServerStart{control, port};
}

}  // namespace tessavon::sync
