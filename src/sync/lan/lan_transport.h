// The budgeted HTTP transport of the desktop's LAN sync server, apart from
// what its routes do (sync/lan/lan_server.h): cpp-httplib with a socket stream
// of its own, so that every read and write keeps to its budget and gives up
// as soon as the server is closing.
//
// Budgets: a request's line and headers within 5 s (at most 64 KiB); a body
// and an answer as long as they keep moving (30 s without a byte ends
// them). One peer address holds at most 4 connections at a time, in every
// phase; more from it are closed unanswered. Up to 256 connections are
// served at once, each on a thread started as needed; more wait in the
// order they came. An answer given before its body was read is followed by
// a short drain of what still arrives, so that the peer gets to read it.
//
// Threads: `serve_until` runs on the caller's thread and the listener on
// one of its own; handlers run on the connections' threads, where
// `LanConnection::current()` reaches their connection.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tessavon::sync {

// What the handlers of one connection learn and decide.
struct LanConnection {
  std::string peer;          // the peer's numeric address
  bool head_read = false;    // set by the routes once the head is read: the body may follow
  bool drop = false;         // write nothing: the server was over
  bool body_unread = false;  // answered before its body was read: drain it
  // The routes' own state of this connection.
  std::shared_ptr<void> route_state;
  // Runs once the connection is closed, its answer handed over.
  std::function<void()> after_close;

  // The connection whose handler runs on this thread.
  static LanConnection& current();
};

class LanTransport : public httplib::Server {
 public:
  LanTransport();

  // Binds `address` on a port the system picks, with room in the listen
  // queue for a burst of connections. The port; 0 or less when binding
  // failed.
  int bind_listener(const std::string& address);
  // Closes a listener that never ran (the thread could not start).
  void close_unused_listener();

  // Serves until `over()` holds, looked at every 500 ms and at every
  // `wake()`, or the listener fails; then stops the listener, abandons the
  // connections still open and waits for them.
  void serve_until(const std::function<bool()>& over);
  void wake();
  // True once the server is closing: stalled reads and writes give up.
  bool closing() const { return closing_.load(); }

 private:
  bool process_and_close_socket(socket_t sock) override;
  void drain_after_answer(int sock) const;
  bool admit(const std::string& peer);
  void release(const std::string& peer);

  std::atomic<bool> closing_{false};
  std::mutex peers_mutex_;
  std::map<std::string, unsigned, std::less<>> connections_;  // guarded by peers_mutex_
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  bool woken_ = false;  // guarded by wake_mutex_
};

}  // namespace tessavon::sync
