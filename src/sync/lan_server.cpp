#include "sync/lan_server.h"

#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "database/open.h"
#include "database/oplog.h"
#include "recordbook/erntejahr.h"
#include "sync/lan_auth.h"
#include "sync/sync_bundle.h"
#include "sync/sync_merge.h"

namespace tessavon::sync {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTurn = std::chrono::milliseconds(500);
constexpr auto kWrongCodePause = std::chrono::milliseconds(300);
// Time a peer has to deliver its request line and headers; a phone sends
// its head at once.
constexpr auto kHeadBudget = std::chrono::seconds(5);
// A body and an answer may take as long as they keep moving: a peer that
// delivers or takes nothing for this long is dropped, while a takeover of
// any size that keeps going completes.
constexpr auto kStallLimit = std::chrono::seconds(30);
// How long the rest of a body refused unread is taken and dropped, so that
// its sender gets to read the answer.
constexpr auto kDrainBudget = std::chrono::seconds(2);
// Longest a stalled read or write goes without looking at the pairing's end.
constexpr auto kPollSlice = std::chrono::milliseconds(100);
// Request line and headers together; a real request needs a few hundred bytes.
constexpr std::size_t kHeadLimit = 64 * 1024;
// At most this much is set aside for a body before its bytes arrive.
constexpr std::size_t kAnnouncedReserve = 64u << 20;
// One peer address holds at most `kConnectionsPerPeer` connections at a time,
// from its first byte to its last answer: further connections from it are
// closed at once. Up to `kConnectionSlots` connections are served at the same
// time (a thread each, started when needed); more wait for a free one in
// the order they came. So it takes stalled peers on `kConnectionSlots /
// kConnectionsPerPeer` addresses before the phone has to wait at all, and
// then only until a stalled connection runs out of time.
constexpr unsigned kConnectionsPerPeer = 4;
constexpr std::size_t kConnectionSlots = 256;
// Bodies are read only from the address that last passed GET /info with a
// valid MAC (it holds the code), and from it one at a time: a second body
// it sends meanwhile is answered 503 "Desktop ausgelastet". Addresses
// without the code cannot take that room from the phone, since a request
// recorded from the phone is refused when sent again.

// What the server thread, the connections and the handlers share.
struct ServerRun {
  ServerRun(db::DbState& database, const std::string& code, Clock::time_point end,
            std::shared_ptr<LanServerControl> shared)
      : db(database), keys(derive_lan_keys(code)), deadline(end), control(std::move(shared)) {}

  db::DbState& db;
  const LanKeys keys;
  const Clock::time_point deadline;
  const std::shared_ptr<LanServerControl> control;

  // Set when the pairing is over: stalled reads and writes give up.
  std::atomic<bool> closing{false};

  // One request's work at a time (the code check and the database work).
  std::mutex handling;
  bool synced = false;  // guarded by handling: the sync has been answered
  // Nonces of requests with a valid MAC: none is taken twice.
  std::set<std::string, std::less<>> seen_nonces;  // guarded by handling
  // The address that last passed /info with a valid MAC, and the exchange
  // nonce it was given: the one body the desktop reads comes from there.
  std::string room_owner;  // guarded by handling
  std::string exchange;    // guarded by handling

  std::mutex wake_mutex;
  std::condition_variable wake;
  bool woken = false;  // guarded by wake_mutex

  void wake_loop() {
    {
      std::lock_guard lock(wake_mutex);
      woken = true;
    }
    wake.notify_all();
  }

  // Open connections per peer address.
  std::mutex peers_mutex;
  std::map<std::string, unsigned, std::less<>> connections;  // guarded by peers_mutex

  // False when `peer` already has its share of connections open.
  bool admit(const std::string& peer) {
    std::lock_guard lock(peers_mutex);
    unsigned& open = connections[peer];
    if (open >= kConnectionsPerPeer) return false;
    ++open;
    return true;
  }
  void release(const std::string& peer) {
    std::lock_guard lock(peers_mutex);
    const auto it = connections.find(peer);
    if (it == connections.end()) return;
    if (--it->second == 0) connections.erase(it);
  }

  // The peer addresses that send a body at the moment.
  std::set<std::string, std::less<>> body_holders;  // guarded by peers_mutex

  // False when `peer` holds a body already; otherwise it holds this one
  // until `release_body`.
  bool hold_body(const std::string& peer) {
    std::lock_guard lock(peers_mutex);
    return body_holders.insert(peer).second;
  }
  void release_body(const std::string& peer) {
    std::lock_guard lock(peers_mutex);
    body_holders.erase(peer);
  }

  // The loop's end conditions, checked without the handling lock.
  bool over() const {
    if (control->stop.load() || Clock::now() >= deadline) return true;
    if (control->failures.load() >= kMaxWrongCodes) return true;
    auto outcome = control->outcome();
    return !outcome || outcome->has_value();
  }
};

// One connection: what its handlers found out, read back once its answer
// has been written.
struct ConnectionState {
  std::string peer;              // the peer's numeric address
  bool head_read = false;        // the handlers have started: the body may follow
  bool sync_authorised = false;  // POST /sync from the room's owner in its exchange
  std::size_t announced = 0;     // its body's announced length
  std::string nonce;             // the request's own nonce
  std::string exchange;          // the exchange nonce it names
  bool drop = false;             // the pairing was over: write nothing
  bool body_unread = false;      // answered before its body was read
  std::optional<LanSyncOutcome> outcome;
};

// The handlers run on the thread that reads their connection, so this is
// how they reach its state.
thread_local ConnectionState* t_connection = nullptr;

using AddressOf = int (*)(int, sockaddr*, socklen_t*);

// The numeric address and port of a socket's peer (`getpeername`) or its
// own end (`getsockname`); false when the system cannot tell.
bool address_of(AddressOf get, int sock, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (get(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
  char host[NI_MAXHOST];
  char serv[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return false;
  }
  ip = host;
  port = std::atoi(serv);
  return true;
}

// A socket stream that reads the request within its budget and writes the
// answer within another, and gives up as soon as the pairing is over.
class BudgetStream final : public httplib::Stream {
 public:
  BudgetStream(int sock, const ServerRun& run, ConnectionState& connection)
      : sock_(sock),
        run_(run),
        connection_(connection),
        head_deadline_(Clock::now() + kHeadBudget),
        last_read_(Clock::now()) {}

  bool is_readable() const override { return have_ > used_ || wait(POLLIN, read_deadline()); }

  bool is_writable() const override { return !connection_.drop && wait(POLLOUT, Clock::now() + kStallLimit); }

  ssize_t read(char* ptr, size_t size) override {
    while (used_ == have_) {
      if (!connection_.head_read && head_bytes_ >= kHeadLimit) return -1;
      if (!wait(POLLIN, read_deadline())) {
        // A request the pairing's end cut short gets no answer.
        if (run_.closing.load()) connection_.drop = true;
        return -1;
      }
      const ssize_t n = ::recv(sock_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
      if (n == 0) return 0;
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return -1;
      }
      have_ = static_cast<std::size_t>(n);
      used_ = 0;
      last_read_ = Clock::now();
    }
    const std::size_t n = std::min(size, have_ - used_);
    std::memcpy(ptr, buffer_.data() + used_, n);
    used_ += n;
    if (!connection_.head_read) head_bytes_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (connection_.drop) return -1;
    std::size_t sent = 0;
    auto stalled_at = Clock::now() + kStallLimit;
    while (sent < size) {
      if (!wait(POLLOUT, stalled_at)) return -1;
      const ssize_t n = ::send(sock_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return -1;
      }
      sent += static_cast<std::size_t>(n);
      stalled_at = Clock::now() + kStallLimit;
    }
    return static_cast<ssize_t>(sent);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(&::getpeername, sock_, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(&::getsockname, sock_, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  // The head has its own short budget; the body may take as long as it
  // keeps coming.
  Clock::time_point read_deadline() const {
    if (!connection_.head_read) return head_deadline_;
    return last_read_ + kStallLimit;
  }

  // Waits in short slices until the socket is ready, the deadline passes or
  // the pairing ends. A socket that can take an answer at once gets it even
  // when the pairing has just ended (the fifth wrong code is still told so);
  // one that stalls is abandoned then.
  bool wait(short events, Clock::time_point deadline) const {
    if (events == POLLOUT) {
      pollfd p{sock_, events, 0};
      if (::poll(&p, 1, 0) > 0) return true;
    }
    for (;;) {
      if (run_.closing.load()) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{sock_, events, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min(left, kPollSlice).count()));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
  }

  const int sock_;
  const ServerRun& run_;
  ConnectionState& connection_;
  const Clock::time_point head_deadline_;
  Clock::time_point last_read_;
  std::array<char, 64 * 1024> buffer_{};
  std::size_t have_ = 0;
  std::size_t used_ = 0;
  std::size_t head_bytes_ = 0;
};

// The connections' threads: started as connections come, at most
// `kConnectionSlots`, each serving one connection after another until the
// listener ends. A connection that finds no free thread waits for one, in
// the order of arrival.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(fn));
    if (idle_ < pending_.size() && threads_.size() < kConnectionSlots) {
      try {
        threads_.emplace_back([this] { work(); });
        return;
      } catch (const std::system_error&) {
        // No thread to be had now: the connection waits for a running one.
      }
    }
    ready_.notify_one();
  }

  // Serves what is still waiting and waits for every thread.
  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      shutting_down_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
    // Only when no thread could ever be started: the sockets still get closed.
    work();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return shutting_down_ || !pending_.empty(); });
      --idle_;
      if (pending_.empty()) return;
      auto fn = std::move(pending_.front());
      pending_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> pending_;  // guarded by mutex_
  std::vector<std::thread> threads_;           // guarded by mutex_; joined by shutdown
  std::size_t idle_ = 0;                       // guarded by mutex_: threads waiting for a connection
  bool shutting_down_ = false;                 // guarded by mutex_
};

// Every answer carries the desktop's MAC over its status, the request's
// target and nonce, the exchange nonce it names and its body, so the phone
// can tell it from one of another host (error answers included).
void respond_json(const ServerRun& run, const httplib::Request& req, httplib::Response& res, int status,
                  const std::string& body, std::string exchange) {
  res.status = status;
  const std::string nonce = req.get_header_value(std::string(kNonceHeader));
  res.set_header(std::string(kMacHeader), answer_mac(run.keys, status, req.target, exchange, nonce, body));
  res.set_header(std::string(kExchangeHeader), exchange);
  res.set_content(body, "application/json");
}

void respond_json(const ServerRun& run, const httplib::Request& req, httplib::Response& res, int status,
                  const std::string& body) {
  respond_json(run, req, res, status, body, req.get_header_value(std::string(kExchangeHeader)));
}

void respond_error(const ServerRun& run, const httplib::Request& req, httplib::Response& res, int status,
                   std::string_view message) {
  respond_json(run, req, res, status, error_body_json(message));
}

// The server of one pairing. Each connection carries one request; its
// stream is ours, so that the budgets and the pairing's end reach every
// read and write.
class LanHttpServer final : public httplib::Server {
 public:
  explicit LanHttpServer(ServerRun& run) : run_(run) {
    new_task_queue = [] { return new ConnectionThreads; };
    // The body is read as long as it keeps coming (see `BudgetStream`).
    set_payload_max_length(std::numeric_limits<std::size_t>::max());
    set_tcp_nodelay(true);
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return route(req, res); });
    Post("/sync", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
      handle_sync(req, res, reader);
    });
    // Answers httplib makes itself also carry an error record. A request it
    // refuses whose request line it could read (a method it does not know,
    // headers too long or malformed) gets the route check first: one that
    // asks for no route of ours is 404; anything else it refuses is no usable
    // request (400).
    set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!res.body.empty()) return;
      if (res.status == 400 && !req.target.empty() && req.version.starts_with("HTTP/1.") &&
          match_lan_route(req.method, req.target) == LanRoute::unknown) {
        res.status = 404;
      }
      respond_error(run_, req, res, res.status, res.status == 404 ? kUnbekannterEndpunkt : kUngueltigeSyncAnfrage);
    });
  }

  // Binds `address` on a port the system picks, with room in the listen queue
  // for a burst of connections: the library's own queue holds five, and a
  // connection that finds it full waits a second or more for its retry.
  // The port; 0 or less when binding failed.
  int bind_listener(const std::string& address) {
    const int port = bind_to_any_port(address, AI_NUMERICHOST);
    if (port > 0) ::listen(svr_sock_, SOMAXCONN);
    return port;
  }

  // Closes a listener that never ran (the thread could not start).
  void close_unused_listener() {
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) ::close(sock);
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    ConnectionState connection;
    int port = 0;
    if (!address_of(&::getpeername, sock, connection.peer, port) || !run_.admit(connection.peer)) {
      // Gone already, or one address too many waiting: nothing to answer.
      ::close(sock);
      return false;
    }
    bool ok = false;
    {
      BudgetStream stream(sock, run_, connection);
      t_connection = &connection;
      bool closed = false;
      ok = process_request(stream, true, closed, nullptr);
      t_connection = nullptr;
    }
    if (connection.body_unread) drain_after_answer(sock);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    run_.release(connection.peer);
    if (connection.outcome) {
      // The answer is out (or the peer has gone): this is the pairing's sync.
      connection.outcome->synced_at =
          rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
      (void)run_.control->record_outcome(std::move(*connection.outcome));
      run_.wake_loop();
    }
    return ok;
  }

  void refuse_busy(ConnectionState& connection, const httplib::Request& req, httplib::Response& res) const {
    connection.body_unread = true;
    respond_error(run_, req, res, 503, kDesktopAusgelastet);
  }

  // Counted as a wrong code, after the pause that holds up every request,
  // so codes cannot be tried quickly.
  void refuse_code(const httplib::Request& req, httplib::Response& res) {
    run_.control->failures.fetch_add(1);
    std::this_thread::sleep_for(kWrongCodePause);
    respond_error(run_, req, res, 403, kCodeFalsch);
    run_.wake_loop();
  }

  // After an answer given before the body was read: closing with the body
  // still arriving would reset the connection, and a peer still sending
  // could lose the answer with it. So the sending side is closed first and
  // what keeps arriving is read and dropped, until the peer closes, for at
  // most `kDrainBudget` (or until the pairing ends).
  void drain_after_answer(int sock) const {
    ::shutdown(sock, SHUT_WR);
    const auto end = Clock::now() + kDrainBudget;
    std::array<char, 64 * 1024> sink{};
    while (!run_.closing.load()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return;
      pollfd p{sock, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min(left, kPollSlice).count()));
      if (r < 0 && errno != EINTR) return;
      if (r <= 0) continue;
      const ssize_t n = ::recv(sock, sink.data(), sink.size(), MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
    }
  }

  // Under the handling lock: whether requests may still be served.
  bool over_locked() const { return run_.synced || run_.over(); }

  HandlerResponse route(const httplib::Request& req, httplib::Response& res) {
    ConnectionState& connection = *t_connection;
    connection.head_read = true;
    std::lock_guard lock(run_.handling);
    if (over_locked()) {
      connection.drop = true;
      return HandlerResponse::Handled;
    }
    const LanRoute which = match_lan_route(req.method, req.target);
    if (which == LanRoute::unknown) {
      respond_error(run_, req, res, 404, kUnbekannterEndpunkt);
      return HandlerResponse::Handled;
    }
    const std::string nonce = req.get_header_value(std::string(kNonceHeader));
    const std::string exchange = req.get_header_value(std::string(kExchangeHeader));
    // A request recorded and sent again (by anyone) is a wrong code too.
    const bool fresh = !nonce.empty() && !run_.seen_nonces.contains(nonce);
    if (which == LanRoute::info) {
      LanMac mac(run_.keys.request, req.method, req.target, 0, exchange, nonce);
      if (!fresh || !exchange.empty() || !mac.verify(req.get_header_value(std::string(kMacHeader)))) {
        refuse_code(req, res);
        return HandlerResponse::Handled;
      }
      run_.seen_nonces.insert(nonce);
      auto info = db::with_connection(run_.db, [](db::Connection& conn) -> Result<PeerInfo> {
        auto peer = load_peer_info(conn);
        if (!peer) return peer;
        auto holds = load_device_clocks(conn);
        if (!holds) return fail(std::move(holds.error()));
        peer->holds = std::move(*holds);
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
      return HandlerResponse::Handled;
    }
    // POST /sync: only in the exchange the room's owner was given; any other
    // is told the desktop is busy, unread. That guesses no code (the code
    // is tried by the MACs), so it is not counted. The request's MAC covers
    // the body and is checked once the body is read.
    if (!fresh || run_.exchange.empty() || exchange != run_.exchange || connection.peer != run_.room_owner) {
      refuse_busy(connection, req, res);
      return HandlerResponse::Handled;
    }
    if (req.has_header("Content-Length")) {
      const std::string announced = req.get_header_value("Content-Length");
      std::uint64_t length = 0;
      const auto [end, error] = std::from_chars(announced.data(), announced.data() + announced.size(), length);
      if (error != std::errc() || end != announced.data() + announced.size()) {
        connection.body_unread = true;
        respond_error(run_, req, res, 400, kUngueltigeSyncAnfrage);
        return HandlerResponse::Handled;
      }
      // Room is taken as the bytes arrive; this only saves copies.
      connection.announced = static_cast<std::size_t>(std::min<std::uint64_t>(length, kAnnouncedReserve));
    }
    connection.nonce = nonce;
    connection.exchange = exchange;
    connection.sync_authorised = true;
    return HandlerResponse::Unhandled;
  }

  void handle_sync(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    ConnectionState& connection = *t_connection;
    if (!connection.sync_authorised) {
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
    std::string body;
    body.reserve(connection.announced);
    LanMac mac(run_.keys.request, req.method, req.target, 0, connection.exchange, connection.nonce);
    const bool read = reader([&](const char* data, std::size_t length) {
      mac.update(std::string_view(data, length));
      body.append(data, length);
      return true;
    });
    if (!read) {
      respond_error(run_, req, res, 400, kUngueltigeSyncAnfrage);
      return;
    }
    std::lock_guard lock(run_.handling);
    if (over_locked()) {
      connection.drop = true;
      return;
    }
    if (!mac.verify(req.get_header_value(std::string(kMacHeader))) || run_.seen_nonces.contains(connection.nonce) ||
        run_.exchange != connection.exchange) {
      refuse_code(req, res);
      return;
    }
    run_.seen_nonces.insert(connection.nonce);
    // One body per exchange: the next needs a new /info.
    run_.exchange.clear();
    auto request = read_sync_request(body);
    if (!request) {
      respond_error(run_, req, res, 400, kUngueltigeSyncAnfrage);
      return;
    }
    std::string().swap(body);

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
    respond_json(run_, req, res, 200, write_sync_response(*exchanged));
    run_.synced = true;
    connection.outcome = LanSyncOutcome{std::move(exchanged->report), request->bundle.device_id, {}};
  }

  ServerRun& run_;
};

// The server thread's loop: every turn at most 500 ms, until the pairing is
// over or the listener fails; then the listener is closed and the
// connections still open are abandoned and waited for.
void serve_lan_sync(LanHttpServer& server, ServerRun& run) {
  std::atomic<bool> listener_done{false};
  std::thread listener([&] {
    server.listen_after_bind();
    listener_done = true;
    run.wake_loop();
  });
  while (!run.over() && !listener_done.load()) {
    std::unique_lock lock(run.wake_mutex);
    run.wake.wait_for(lock, kTurn, [&] { return run.woken; });
    run.woken = false;
  }
  run.closing = true;
  // `stop` takes effect only once the listener runs; repeat until it ended.
  while (!listener_done.load()) {
    server.stop();
    std::unique_lock lock(run.wake_mutex);
    run.wake.wait_for(lock, std::chrono::milliseconds(10), [&] { return listener_done.load(); });
  }
  listener.join();
}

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

std::string stammdaten_digest(const SyncBundle& bundle, const std::optional<std::string>& farm_name,
                              const std::vector<std::int32_t>& closed_years) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 32);
  const auto feed = [&](std::string_view bytes) {
    const std::string length = std::to_string(bytes.size()) + ":";
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(length.data()), length.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  };
  // The snapshot alone: the bundle's identity, time and entries stay out.
  SyncBundle snapshot;
  snapshot.stammdaten = bundle.stammdaten;
  feed(write_sync_bundle(snapshot, JsonLayout::compact));
  feed(farm_name ? "1" + *farm_name : "0");
  for (const std::int32_t jahr : closed_years) feed(std::to_string(jahr));
  std::array<unsigned char, 32> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

Result<SyncResponse> build_sync_response(db::Connection& conn, MergeReport report, const SyncRequest& request) {
  std::optional<std::string> waiting_from;
  for (const auto& e : request.bundle.entries) {
    if (waiting_from && e.hlc >= *waiting_from) continue;
    auto held = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM oplog WHERE op_id = ?1", {e.op_id});
    if (!held) return fail(std::move(held.error()));
    if (*held == 0) waiting_from = e.hlc;
  }
  const auto& phone_holds = request.holds;
  const auto& phone_digest = request.stammdaten_digest;
  auto own = build_sync_bundle(conn, true);
  if (!own) return fail(std::move(own.error()));
  auto farm = db::load_active_betrieb_id(conn);
  if (!farm) return fail(std::move(farm.error()));
  auto closed = recordbook::db_list_geschlossene_erntejahre(conn, *farm);
  if (!closed) return fail(std::move(closed.error()));
  auto name = conn.query_optional<std::string>("SELECT name FROM betrieb WHERE id = ?1", {*farm});
  if (!name) return fail(std::move(name.error()));
  // A record-book row that has entries reaches the phone through them (it
  // holds them already, or they travel now): the snapshot carries only the
  // rows no entry speaks of, so that it changes with the master data and
  // not with every measure.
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
  if (own->stammdaten) {
    const auto unlogged = [&](std::vector<SortedJson>& rows, const char* table) {
      std::erase_if(rows, [&](const SortedJson& row) {
        const auto id = row.find("id");
        return id != row.end() && id->is_string() && logged.contains({table, id->get<std::string>()});
      });
    };
    unlogged(own->stammdaten->schlag_jahr, "schlag_jahr");
    unlogged(own->stammdaten->duengebedarf, "duengebedarf");
    unlogged(own->stammdaten->bodenprobe, "bodenprobe");
    unlogged(own->stammdaten->massnahme, "massnahme");
  }
  std::string digest = stammdaten_digest(*own, *name, *closed);

  // Only the entries the phone lacks: per device, those after the newest
  // it holds of that device.
  std::map<std::string_view, std::string_view> held;
  for (const auto& c : phone_holds) held.emplace(c.device_id, c.hlc);
  std::erase_if(own->entries, [&](const OplogEntry& e) {
    const auto it = held.find(e.device_id);
    return it != held.end() && e.hlc <= it->second;
  });
  // The master data only when they changed since the phone last took them.
  if (phone_digest && *phone_digest == digest) own->stammdaten.reset();
  return SyncResponse{std::move(report), std::move(*own), std::move(*closed), std::move(digest),
                      std::move(waiting_from)};
}

Result<LanServerStart> start_lan_sync_server(const std::string& address, db::DbState& db, std::string expected_code,
                                             std::chrono::steady_clock::time_point deadline) {
  auto control = std::make_shared<LanServerControl>();
  auto run = std::make_shared<ServerRun>(db, std::move(expected_code), deadline, control);
  auto server = std::make_shared<LanHttpServer>(*run);
  errno = 0;
  const int port = server->bind_listener(address);
  if (port <= 0) {
    const int code = errno;
    return fail(std::string(kServerStartFehler) +
                (code != 0 ? std::string(std::strerror(code)) : "Adresse nicht verwendbar: " + address));
  }
  try {
    std::thread thread([server, run]() mutable {
      ::pthread_setname_np(::pthread_self(), "lan-sync-server");
      serve_lan_sync(*server, *run);
      // Nothing of the server may touch the database after this flag.
      server.reset();
      run->control->finished = true;
      run->control->finished.notify_all();
    });
    thread.detach();
  } catch (const std::system_error& e) {
    server->close_unused_listener();
    return fail(std::string(kServerThreadFehler) + e.what());
  }
  return LanServerStart{control, port};
}

}  // namespace tessavon::sync
