// The worker pool on which task commands run, so that waiting for a file
// dialog, the network or the database never blocks the window's thread.
// Jobs run in submission order on the first free worker; the destructor
// finishes the queued jobs and joins the workers.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessavon {

class TaskPool {
 public:
  explicit TaskPool(unsigned workers);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  ~TaskPool();

  void submit(std::function<void()> job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  std::vector<std::thread> workers_;
};

}  // namespace tessavon
