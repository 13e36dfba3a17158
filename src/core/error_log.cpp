/*
 * Appends error lines to app.log, rotates that file through three numbered ones and reads them all
 * back as one text cut to a byte limit. init_error_log has to succeed first, because it sets the
 * paths that writing and reading use. One mutex covers both the state and the file work. An
 * exception that unwinds through a LogLock poisons the log, and initializing, writing and reading
 * then fail until the test reset.
 */
#include "core/error_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>

#include "core/clock.h"
#include "core/text.h"

namespace tessavon {
namespace {

namespace fs = std::filesystem;

struct LogState {
  fs::path dir;
  fs::path active;
};

struct ErrorLog {
  std::mutex mutex;
  std::optional<LogState> state;  // guarded by mutex
  bool poisoned = false;          // guarded by mutex
};

ErrorLog& the_log() {
  static ErrorLog log;
  return log;
}

// Holds the log's lock; marks it poisoned when an exception unwinds past.
class LogLock {
 public:
  LogLock() : lock_(the_log().mutex), exceptions_(std::uncaught_exceptions()) {}
  ~LogLock() {
    // Comparing counts ignores an exception already in flight when the lock was taken. The
    // destructor body runs before lock_ is released, so the flag is still written under the mutex.
    if (std::uncaught_exceptions() > exceptions_) the_log().poisoned = true;
  }

 private:
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

std::string os_message(const std::error_code& ec) { return ec.message(); }

// Shifts the oldest first: .3 is removed, .2 becomes .3, .1 becomes .2 and app.log becomes .1. In
// the opposite order each rename would replace a file not yet moved. Afterwards no app.log exists
// until append_line creates it.
Status rotate(const LogState& st) {
  std::error_code ec;
  const auto numbered = [&](int i) { return st.dir / ("app.log." + std::to_string(i)); };
  if (fs::exists(numbered(3), ec)) fs::remove(numbered(3), ec);
  for (int i = 2; i >= 1; --i) {
    ec.clear();
    if (fs::exists(numbered(i), ec)) {
      fs::rename(numbered(i), numbered(i + 1), ec);
      if (ec) return fail("rotate log: " + os_message(ec));
    }
  }
  ec.clear();
  fs::rename(st.active, numbered(1), ec);
  if (ec) return fail("rotate active log: " + os_message(ec));
  return {};
}

Status append_line(const fs::path& file, const std::string& line) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail("open log: " + std::string(std::strerror(errno)));
  size_t written = 0;
  // write may take only part of the line or be interrupted by a signal; the loop goes on from the
  // bytes already taken.
  while (written < line.size()) {
    const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Copied before close, which may change errno.
      const std::string err = std::strerror(errno);
      ::close(fd);
      return fail("write log: " + err);
    }
    written += static_cast<size_t>(n);
  }
  ::close(fd);
  return {};
}

}  // namespace

Status init_error_log(const fs::path& app_data_dir) {
  LogLock lock;
  if (the_log().poisoned) return fail("log mutex poisoned");
  const fs::path dir = app_data_dir / "logs";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("log directory: " + os_message(ec));
  the_log().state = LogState{dir, dir / "app.log"};
  return {};
}

void reset_error_log_for_tests() {
  std::lock_guard lock(the_log().mutex);
  the_log().state.reset();
  the_log().poisoned = false;
}

Status log_error(std::string_view source, std::string_view kind, std::string_view message) {
  LogLock lock;
  auto& log = the_log();
  if (log.poisoned) return fail("log mutex poisoned");
  if (!log.state) return fail("error log not initialized");
  const LogState& st = *log.state;
  std::error_code ec;
  if (fs::exists(st.active, ec)) {
    const auto size = fs::file_size(st.active, ec);
    if (ec) return fail("log metadata: " + os_message(ec));
    // The size is checked before the append, so a file just under the limit still takes one whole
    // line and may end above it.
    if (size >= kLogRotateBytes) {
      if (auto r = rotate(st); !r) return r;
    }
  }
  std::string line = utc_timestamp_iso();
  line += " [ERROR] ";
  line += source;
  line += '/';
  line += kind;
  line += ": ";
  line += message;
  line += '\n';
  return append_line(st.active, line);
}

Result<std::string> read_error_log_tail(std::size_t limit_bytes) {
  LogLock lock;
  auto& log = the_log();
  if (log.poisoned) return fail("log mutex poisoned");
  if (!log.state) return fail("error log not initialized");
  const LogState& st = *log.state;
  std::string joined;
  // Oldest file first, so the joined text runs in the order of writing. A file that is absent or
  // not valid UTF-8 is left out whole.
  for (const std::string name : {"app.log.3", "app.log.2", "app.log.1", "app.log"}) {
    std::ifstream in(st.dir / name, std::ios::binary);
    if (!in) continue;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) continue;
    std::string content = buf.str();
    if (!is_valid_utf8(content)) continue;
    joined += content;
  }
  return truncate_log_text(joined, limit_bytes);
}

// Keeps the end of the text, moving the cut forward past UTF-8 continuation bytes and then past
// the first line break, so no partial line leads. With "abc\ndef\n" and limit 6 the cut leaves
// "c\ndef\n", then "def\n". A single long line stays cut in the middle. The notice line put in
// front is not counted in the limit.
std::string truncate_log_text(std::string_view text, std::size_t limit_bytes) {
  if (text.size() <= limit_bytes) return std::string(text);
  size_t start = text.size() - limit_bytes;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  std::string_view kept = text.substr(start);
  const auto lf = kept.find('\n');
  if (lf != std::string_view::npos && lf + 1 < kept.size()) kept = kept.substr(lf + 1);
  std::string out = "\xE2\x80\xA6 (\xC3\xA4ltere Eintr\xC3\xA4ge gek\xC3\xBCrzt)\n";
  out += kept;
  return out;
}

// The detail takes the place of the kind, "unhandled" without one; a failed write is dropped.
void log_frontend_error(std::string_view message, const std::optional<std::string>& detail) {
  (void)log_error("frontend", detail ? std::string_view(*detail) : std::string_view("unhandled"), message);
}

}  // namespace tessavon
