// A TCP relay on 127.0.0.1 in front of a port on loopback: passes every
// connection both ways and counts the bytes, and hands every chunk to an
// optional hook first, which may change it (a host in the middle). Shared
// by the tests and the benchmarks, so it needs nothing beyond the system.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tessavon::testing {

// A listening socket on 127.0.0.1 at a free port, written to `port`.
inline int listen_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  ::listen(fd, 16);
  return fd;
}

// A socket connected to 127.0.0.1:`port`, or -1.
inline int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class LoopbackRelay {
 public:
  // One chunk on its way: towards the client (an answer) or the server, its
  // offset in that direction of its connection, and the head of the
  // connection's first chunk from the client (its request line).
  struct Chunk {
    bool to_client;
    std::size_t offset;
    std::string_view request_head;
    std::span<char> bytes;
  };
  using Hook = std::function<void(const Chunk&)>;

  explicit LoopbackRelay(int target_port, Hook hook = {}) : target_(target_port), hook_(std::move(hook)) {
    listener_ = listen_loopback(port_);
    thread_ = std::thread([this] { accept_loop(); });
  }
  LoopbackRelay(const LoopbackRelay&) = delete;
  LoopbackRelay& operator=(const LoopbackRelay&) = delete;
  ~LoopbackRelay() {
    stop_ = true;
    thread_.join();
    for (auto& t : relays_) t.join();
    ::close(listener_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::size_t bytes() const { return bytes_; }

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      relays_.emplace_back([this, client] { relay(client); });
    }
  }

  void relay(int client) {
    const int server = connect_loopback(target_);
    if (server < 0) {
      ::close(client);
      return;
    }
    std::string request_head;
    std::size_t passed[2] = {0, 0};
    std::vector<char> buf(1 << 16);
    bool open = true;
    while (open && !stop_) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      for (int i = 0; i < 2 && open; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t got = ::recv(p[i].fd, buf.data(), buf.size(), 0);
        if (got <= 0) {
          open = false;
          break;
        }
        const auto n = static_cast<std::size_t>(got);
        if (i == 0 && passed[0] == 0) request_head.assign(buf.data(), std::min<std::size_t>(n, 256));
        if (hook_) hook_({i == 1, passed[i], request_head, std::span<char>(buf.data(), n)});
        passed[i] += n;
        bytes_ += n;
        if (::send(i == 0 ? server : client, buf.data(), n, MSG_NOSIGNAL) != got) open = false;
      }
    }
    ::close(client);
    ::close(server);
  }

  int target_;
  Hook hook_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> bytes_{0};
  std::thread thread_;
  std::vector<std::thread> relays_;  // the accepting thread's own
};

}  // namespace tessavon::testing
