// The worker pools on which task commands run, so that waiting for a file
// dialog, the network or the database never blocks the window's thread.
//
// Jobs run in submission order on the first free worker. A fixed pool keeps
// its `workers` threads; a growing one (`max_workers` above `workers`)
// starts one more thread whenever a job arrives while every thread is busy,
// up to `max_workers`, so jobs that wait on other computers do not queue
// behind each other. Threads it started stay for later jobs.
//
// Stop: `request_stop` (also the first step of the destructor) marks the
// pool's stop token. Jobs that wait on something outside the program (a
// server that never answers) watch the token and give up, so that the pool
// can be joined promptly. The destructor then finishes the queued jobs (they
// see the stop at once) and joins the workers.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tessavon::shell {

class TaskPool {
 public:
  explicit TaskPool(unsigned workers, unsigned max_workers = 0);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  ~TaskPool();

  void submit(std::function<void()> job);

  std::stop_token stop_token() const { return stop_.get_token(); }
  void request_stop() { stop_.request_stop(); }

 private:
  void work();
  void start_worker();  // with mutex_ held

  const unsigned max_workers_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  unsigned idle_ = 0;                        // guarded by mutex_: workers waiting for a job
  bool stopping_ = false;                    // guarded by mutex_
  std::vector<std::thread> workers_;         // guarded by mutex_
};

}  // namespace tessavon::shell
