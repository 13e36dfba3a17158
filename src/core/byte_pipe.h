// Hands a body's bytes from the thread that receives them to the thread
// that reads them, as they come: the receiver's `write` copies its piece
// into a buffer of at most `kBufferBytes` and waits only while that is
// full, so little is held between them whatever the body's length, and
// the two threads meet once per buffer rather than once per piece.
//
// Contract: one writing thread, one reading thread. `close` ends the bytes
// (with the failure that cut them short, if any); `read` then answers what
// is left, then 0 or that failure. `stop_reading` is the reader's: it takes
// nothing more, and every later `write` returns at once, its bytes dropped,
// so that the receiver may still go on (to the end of a MAC, say).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_reader.h"
#include "core/result.h"

namespace tessavon {

class BytePipe {
 public:
  static constexpr std::size_t kBufferBytes = 256 << 10;

  void write(std::string_view bytes);
  void close(std::optional<std::string> failure = std::nullopt);
  Result<std::size_t> read(char* into, std::size_t room);
  void stop_reading();
  // `read` as a JSON reader's source.
  JsonSource source() {
    return [this](char* into, std::size_t room) { return read(into, room); };
  }

 private:
  std::mutex mutex_;
  std::condition_variable moved_;
  std::string buffer_;                  // guarded by mutex_: written, not yet taken from `taken_` on
  std::size_t taken_ = 0;               // guarded by mutex_
  bool closed_ = false;                 // guarded by mutex_
  bool stopped_ = false;                // guarded by mutex_
  std::optional<std::string> failure_;  // guarded by mutex_
};

}  // namespace tessavon
