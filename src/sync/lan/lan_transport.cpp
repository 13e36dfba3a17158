#include "sync/lan/lan_transport.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <thread>
#include <vector>

namespace tessavon::sync {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTurn = std::chrono::milliseconds(500);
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
// Longest a stalled read or write goes without looking at the server's end.
constexpr auto kPollSlice = std::chrono::milliseconds(100);
// Request line and headers together; a real request needs a few hundred bytes.
constexpr std::size_t kHeadLimit = 64 * 1024;
// One peer address holds at most `kConnectionsPerPeer` connections at a time,
// from its first byte to its last answer: further connections from it are
// closed at once. Up to `kConnectionSlots` connections are served at the same
// time (a thread each, started when needed); more wait for a free one in
// the order they came. So it takes stalled peers on `kConnectionSlots /
// kConnectionsPerPeer` addresses before the phone has to wait at all, and
// then only until a stalled connection runs out of time.
constexpr unsigned kConnectionsPerPeer = 4;
constexpr std::size_t kConnectionSlots = 256;

thread_local LanConnection* t_connection = nullptr;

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
  BudgetStream(int sock, const std::atomic<bool>& closing, LanConnection& connection)
      : sock_(sock),
        closing_(closing),
        connection_(connection),
        head_deadline_(Clock::now() + kHeadBudget),
        last_read_(Clock::now()) {}

  bool is_readable() const override { return have_ > used_ || wait(POLLIN, read_deadline()); }

  bool is_writable() const override { return !connection_.drop && wait(POLLOUT, Clock::now() + kStallLimit); }

  ssize_t read(char* ptr, size_t size) override {
    // The head's bound holds however the peer's bytes were split into
    // segments: no byte past it is handed on, buffered or not.
    if (!connection_.head_read && head_bytes_ >= kHeadLimit) return -1;
    while (used_ == have_) {
      if (!wait(POLLIN, read_deadline())) {
        // A request the pairing's end cut short gets no answer.
        if (closing_.load()) connection_.drop = true;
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
    std::size_t n = std::min(size, have_ - used_);
    if (!connection_.head_read) n = std::min(n, kHeadLimit - head_bytes_);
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
      if (closing_.load()) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{sock_, events, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min(left, kPollSlice).count()));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
  }

  const int sock_;
  const std::atomic<bool>& closing_;
  LanConnection& connection_;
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
}  // namespace

LanConnection& LanConnection::current() { return *t_connection; }

LanTransport::LanTransport() {
  new_task_queue = [] { return new ConnectionThreads; };
  // The body is read as long as it keeps coming (see `BudgetStream`).
  set_payload_max_length(std::numeric_limits<std::size_t>::max());
  set_tcp_nodelay(true);
}

int LanTransport::bind_listener(const std::string& address) {
  // The library's own queue holds five, and a connection that finds it full
  // waits a second or more for its retry.
  const int port = bind_to_any_port(address, AI_NUMERICHOST);
  if (port > 0) ::listen(svr_sock_, SOMAXCONN);
  return port;
}

void LanTransport::close_unused_listener() {
  const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
  if (sock != INVALID_SOCKET) ::close(sock);
}

bool LanTransport::admit(const std::string& peer) {
  std::lock_guard lock(peers_mutex_);
  unsigned& open = connections_[peer];
  if (open >= kConnectionsPerPeer) return false;
  ++open;
  return true;
}

void LanTransport::release(const std::string& peer) {
  std::lock_guard lock(peers_mutex_);
  const auto it = connections_.find(peer);
  if (it == connections_.end()) return;
  if (--it->second == 0) connections_.erase(it);
}

void LanTransport::wake() {
  {
    std::lock_guard lock(wake_mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

bool LanTransport::process_and_close_socket(socket_t sock) {
  LanConnection connection;
  int port = 0;
  if (!address_of(&::getpeername, sock, connection.peer, port) || !admit(connection.peer)) {
    // Gone already, or one address too many waiting: nothing to answer.
    ::close(sock);
    return false;
  }
  bool ok = false;
  {
    BudgetStream stream(sock, closing_, connection);
    t_connection = &connection;
    bool closed = false;
    ok = process_request(stream, true, closed, nullptr);
    t_connection = nullptr;
  }
  if (connection.body_unread) drain_after_answer(sock);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  release(connection.peer);
  if (connection.after_close) connection.after_close();
  return ok;
}

// After an answer given before the body was read: closing with the body
// still arriving would reset the connection, and a peer still sending
// could lose the answer with it. So the sending side is closed first and
// what keeps arriving is read and dropped, until the peer closes, for at
// most `kDrainBudget` (or until the pairing ends).
void LanTransport::drain_after_answer(int sock) const {
  ::shutdown(sock, SHUT_WR);
  const auto end = Clock::now() + kDrainBudget;
  std::array<char, 64 * 1024> sink{};
  while (!closing_.load()) {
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

void LanTransport::serve_until(const std::function<bool()>& over) {
  std::atomic<bool> listener_done{false};
  std::thread listener([&] {
    listen_after_bind();
    listener_done = true;
    wake();
  });
  while (!over() && !listener_done.load()) {
    std::unique_lock lock(wake_mutex_);
    wake_.wait_for(lock, kTurn, [&] { return woken_; });
    woken_ = false;
  }
  closing_ = true;
  // `stop` takes effect only once the listener runs; repeat until it ended.
  while (!listener_done.load()) {
    stop();
    std::unique_lock lock(wake_mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(10), [&] { return listener_done.load(); });
  }
  listener.join();
}

}  // namespace tessavon::sync
