/*
 * Passes bytes through one string under a mutex, with a single condition variable for both
 * directions. A read only advances `taken_`, and the next write cuts off the taken part, so bytes
 * aren't shifted on every read.
 */
#include "core/byte_pipe.h"

#include <algorithm>
#include <cstring>

namespace tessavon {

void BytePipe::write(std::string_view bytes) {
  while (!bytes.empty()) {
    std::unique_lock lock(mutex_);
    moved_.wait(lock, [this] { return buffer_.size() - taken_ < kBufferBytes || stopped_; });
    if (stopped_ || closed_) return;
    // Must come before the room is worked out: with 256 KiB held and 64 KiB taken, the cut leaves
    // 192 KiB and room for 64.
    if (taken_ > 0) {
      buffer_.erase(0, taken_);
      taken_ = 0;
    }
    const std::size_t n = std::min(bytes.size(), kBufferBytes - buffer_.size());
    const bool was_empty = buffer_.empty();
    buffer_.append(bytes.data(), n);
    bytes.remove_prefix(n);
    if (was_empty) moved_.notify_all();
  }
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
  moved_.wait(lock, [this] { return taken_ < buffer_.size() || closed_ || stopped_; });
  // The failure is reported only after the bytes before it are used up.
  if (taken_ == buffer_.size()) {
    if (failure_ && !stopped_) return fail(*failure_);
    return std::size_t{0};
  }
  // Taken before `taken_` moves, since the writer waits only on a full buffer.
  const bool was_full = buffer_.size() - taken_ >= kBufferBytes;
  const std::size_t n = std::min(room, buffer_.size() - taken_);
  std::memcpy(into, buffer_.data() + taken_, n);
  taken_ += n;
  if (taken_ == buffer_.size()) {
    buffer_.clear();
    taken_ = 0;
  }
  if (was_full) moved_.notify_all();
  return n;
}

void BytePipe::stop_reading() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  buffer_.clear();
  taken_ = 0;
  moved_.notify_all();
}

}  // namespace tessavon
