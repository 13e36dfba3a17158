#include "core/byte_pipe.h"

#include <algorithm>
#include <cstring>

namespace tessavon {

void BytePipe::write(std::string_view bytes) {
  std::unique_lock lock(mutex_);
  if (stopped_ || closed_ || bytes.empty()) return;
  pending_ = bytes;
  moved_.notify_all();
  // The piece is the writer's memory: it stays in place until taken.
  moved_.wait(lock, [this] { return pending_.empty() || stopped_; });
  pending_ = {};
}

void BytePipe::close(std::optional<std::string> failure) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  closed_ = true;
  failure_ = std::move(failure);
  moved_.notify_all();
}

Result<std::size_t> BytePipe::read(char* into, std::size_t room) {
  std::unique_lock lock(mutex_);
  moved_.wait(lock, [this] { return !pending_.empty() || closed_ || stopped_; });
  if (pending_.empty()) {
    if (failure_) return fail(*failure_);
    return std::size_t{0};
  }
  const std::size_t n = std::min(room, pending_.size());
  std::memcpy(into, pending_.data(), n);
  pending_.remove_prefix(n);
  if (pending_.empty()) moved_.notify_all();
  return n;
}

void BytePipe::stop_reading() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  pending_ = {};
  moved_.notify_all();
}

}  // namespace tessavon
