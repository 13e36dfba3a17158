#include "platform/gtk/main_thread.h"

#include <atomic>

namespace tessavon::platform::gtk {

namespace {

// A job on its way to the GTK thread. GLib hands it over with its own
// locks and a wake-up through an event descriptor, all inside GLib, which
// the thread sanitizer passes over; the flag, set once the job is built and
// read before it runs, makes the hand-over one the program itself states.
struct Job {
  explicit Job(std::function<void()> f) : run(std::move(f)) { built.store(true, std::memory_order_release); }
  std::function<void()> run;
  std::atomic<bool> built{false};
};

gboolean run_job(gpointer data) {
  auto* job = static_cast<Job*>(data);
  static_cast<void>(job->built.load(std::memory_order_acquire));
  job->run();
  return G_SOURCE_REMOVE;
}

void drop_job(gpointer data) { delete static_cast<Job*>(data); }

}  // namespace

void MainThread::post(std::function<void()> job) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_job, new Job(std::move(job)), drop_job);
}

void MainThread::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace tessavon::platform::gtk
