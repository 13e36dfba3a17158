#include "shell/task_pool.h"

#include <algorithm>

namespace tessavon::shell {

TaskPool::TaskPool(unsigned workers, unsigned max_workers)
    : max_workers_(std::max(std::max(workers, 1u), max_workers)) {
  // A fixed pool has at least one worker; a growing one may start empty.
  const unsigned first = (workers == 0 && max_workers <= 1) ? 1 : workers;
  std::lock_guard lock(mutex_);
  for (unsigned i = 0; i < first; ++i) start_worker();
}

TaskPool::~TaskPool() {
  stop_.request_stop();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // No job is submitted any more, so the list no longer grows.
  for (auto& t : workers_) t.join();
}

void TaskPool::start_worker() {
  workers_.emplace_back([this] { work(); });
}

void TaskPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    if (idle_ < queue_.size() && workers_.size() < max_workers_) start_worker();
  }
  wake_.notify_one();
}

void TaskPool::work() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace tessavon::shell
