// Hands work to the GTK thread. GTK and WebKit may only be touched there;
// commands run on it (sync) or on the worker pool (tasks).
//
// `post` runs a job on the GTK thread (at once when called there).
// `await` starts an asynchronous step there (a dialog) and blocks the
// calling thread until the step reports its value; on the GTK thread itself
// it waits in a nested main loop. After `close` (the event loop has ended)
// every waiting and every later `await` returns none at once, so no worker
// waits for a dialog that will never come.
#pragma once

#include <glib.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tessavon::platform::gtk {

class MainThread {
 public:
  MainThread() : id_(std::this_thread::get_id()) {}

  bool is_current() const { return std::this_thread::get_id() == id_; }

  static void post(std::function<void()> job);

  template <class T>
  std::optional<T> await(std::function<void(std::function<void(T)>)> start);

  void close();

 private:
  const std::thread::id id_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;  // guarded by mutex_
};

template <class T>
std::optional<T> MainThread::await(std::function<void(std::function<void(T)>)> start) {
  struct State {
    std::optional<T> value;
    bool done = false;
  };
  auto state = std::make_shared<State>();

  if (is_current()) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    start([state, loop](T v) {
      state->value = std::move(v);
      state->done = true;
      g_main_loop_quit(loop);
    });
    if (!state->done) g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return std::move(state->value);
  }

  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
  }
  post([this, state, start = std::move(start)] {
    start([this, state](T v) {
      {
        std::lock_guard lock(mutex_);
        state->value = std::move(v);
        state->done = true;
      }
      changed_.notify_all();
    });
  });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return state->done || closed_; });
  return state->done ? std::move(state->value) : std::nullopt;
}

}  // namespace tessavon::platform::gtk
