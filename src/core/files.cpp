#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/ids.h"

namespace tessavon {

namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Closes the descriptor when it goes.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens for reading without ever blocking on a FIFO or device and checks
// that what was opened is a regular file.
std::expected<std::pair<int, std::uintmax_t>, FileReadError> open_regular(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    const auto kind = (err == ENOENT || err == ENOTDIR) ? FileReadFailure::not_found
                      : err == ENXIO                    ? FileReadFailure::not_regular
                                                        : FileReadFailure::unreadable;
    return std::unexpected(FileReadError{kind, errno_text(err)});
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(FileReadError{FileReadFailure::unreadable, errno_text(err)});
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(FileReadError{FileReadFailure::not_regular, std::string(kKeineRegulaereDatei)});
  }
  return std::pair{fd, static_cast<std::uintmax_t>(st.st_size)};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void sync_folder(const std::filesystem::path& folder) {
  const int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  (void)::fsync(dfd);
  ::close(dfd);
}

}  // namespace

std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                            std::uintmax_t max_bytes) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  Fd fd(opened->first);
  if (opened->second > max_bytes) return std::unexpected(FileReadError{FileReadFailure::too_large, "file too large"});
  std::string out;
  out.reserve(static_cast<std::size_t>(opened->second));
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd.fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FileReadError{FileReadFailure::unreadable, errno_text(errno)});
    }
    if (n == 0) break;
    // The file may grow while it is read; the limit holds for what is read.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      return std::unexpected(FileReadError{FileReadFailure::too_large, "file too large"});
    }
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return out;
}

std::expected<std::uintmax_t, FileReadError> check_regular_file(const std::filesystem::path& path) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  ::close(opened->first);
  return opened->second;
}

std::expected<RegularFile, FileReadError> RegularFile::open(const std::filesystem::path& path) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return RegularFile(opened->first, opened->second);
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status RegularFile::read_at(std::uintmax_t offset, std::span<char> out) const {
  while (!out.empty()) {
    const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (n == 0) return fail("unexpected end of file");
    out = out.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uintmax_t>(n);
  }
  return {};
}

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text(errno));
  return NewFile(fd);
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status NewFile::write(std::string_view bytes) {
  if (!write_all(fd_, bytes)) return fail(errno_text(errno));
  return {};
}

Status NewFile::close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) return fail(errno_text(errno));
  return {};
}

std::expected<std::string, FileReadError> read_file_head(const std::filesystem::path& path, std::size_t count) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  Fd fd(opened->first);
  std::string out(count, '\0');
  std::size_t have = 0;
  while (have < count) {
    const ssize_t n = ::read(fd.fd, out.data() + have, count - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FileReadError{FileReadFailure::unreadable, errno_text(errno)});
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  out.resize(have);
  return out;
}

Status copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto opened = open_regular(from);
  if (!opened) return fail(std::move(opened.error().detail));
  Fd in(opened->first);
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
  if (out.fd < 0) return fail(errno_text(errno));
  struct stat in_st {}, out_st {};
  if (::fstat(in.fd, &in_st) != 0 || ::fstat(out.fd, &out_st) != 0) return fail(errno_text(errno));
  // Truncating the target first would empty the source when both are one file.
  if (in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino) return fail("Quelle und Ziel sind dieselbe Datei");
  if (::ftruncate(out.fd, 0) != 0) return fail(errno_text(errno));
  // The kernel copies without a round trip through this process where it
  // can (both offsets advance, so plain reads and writes can take over).
  for (;;) {
    const ssize_t n = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, std::size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return fail(errno_text(errno));
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail(errno_text(errno));
      if (got == 0) break;
      if (!write_all(out.fd, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
        return fail(errno_text(errno));
      }
    }
    break;
  }
  if (::fsync(out.fd) != 0) return fail(errno_text(errno));
  return {};
}

Status rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno_text(errno));
  sync_folder(to.parent_path());
  return {};
}

namespace {

// Creates `path` exclusively, writes the pieces in order and flushes them.
Status write_pieces(const std::filesystem::path& path, std::span<const std::string_view> pieces) {
  const int raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (raw < 0) return fail(errno_text(errno));
  Fd fd(raw);
  for (const std::string_view piece : pieces) {
    if (!write_all(fd.fd, piece)) return fail(errno_text(errno));
  }
  if (::fsync(fd.fd) != 0) return fail(errno_text(errno));
  return {};
}

}  // namespace

Result<AtomicTarget> AtomicTarget::beside(const std::filesystem::path& target) {
  const auto folder = target.parent_path();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    return fail(errno_text(ENOENT));
  }
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) return fail(errno_text(errno));
  auto name = "." + target.filename().string() + "." + uuid_v4().substr(0, 8) + ".tmp";
  return AtomicTarget(target, folder / name);
}

AtomicTarget::AtomicTarget(AtomicTarget&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), committed_(other.committed_) {
  other.temp_.clear();
  other.committed_ = true;
}

AtomicTarget::~AtomicTarget() {
  if (committed_ || temp_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(temp_, ec);
}

Status AtomicTarget::write(std::string_view bytes) {
  const std::string_view one[] = {bytes};
  return write_pieces(temp_, one);
}

Status AtomicTarget::write(std::span<const std::string> pieces) {
  std::vector<std::string_view> views(pieces.begin(), pieces.end());
  return write_pieces(temp_, views);
}

Status AtomicTarget::commit() {
  if (committed_) return {};
  if (auto renamed = rename_replacing(temp_, target_); !renamed) return renamed;
  committed_ = true;
  return {};
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  auto staged = AtomicTarget::beside(target);
  if (!staged) return fail(std::move(staged.error()));
  if (auto w = staged->write(bytes); !w) return w;
  return staged->commit();
}

Status write_file_atomically(const std::filesystem::path& target, std::span<const std::string> pieces) {
  auto staged = AtomicTarget::beside(target);
  if (!staged) return fail(std::move(staged.error()));
  if (auto w = staged->write(pieces); !w) return w;
  return staged->commit();
}

namespace {

// `path` in the form `lies_inside` compares: normal, without a trailing
// separator; none when it cannot be resolved.
std::optional<std::filesystem::path> comparable(const std::filesystem::path& path, PathLinks links,
                                                bool make_absolute) {
  std::error_code ec;
  std::filesystem::path out = path;
  if (make_absolute) {
    out = std::filesystem::absolute(path, ec);
    if (ec) return std::nullopt;
  }
  if (links == PathLinks::resolved) {
    out = std::filesystem::weakly_canonical(out, ec);
    if (ec) return std::nullopt;
  } else {
    out = out.lexically_normal();
  }
  if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  if (out == ".") out.clear();
  return out;
}

}  // namespace

bool lies_inside(const std::filesystem::path& folder, const std::filesystem::path& path, PathLinks links) {
  if (folder.empty() || path.empty()) return false;
  const bool make_absolute =
      links == PathLinks::resolved || folder.is_absolute() != path.is_absolute();
  const auto base = comparable(folder, links, make_absolute);
  const auto inner = comparable(path, links, make_absolute);
  if (!base || !inner) return false;
  const auto [b, p] = std::mismatch(base->begin(), base->end(), inner->begin(), inner->end());
  // Below the folder, at least one more component, and not one that climbs
  // back out (a normal path keeps ".." only at its start).
  return b == base->end() && p != inner->end() && *p != "..";
}

Result<ScopedTempDir> ScopedTempDir::create(std::string_view prefix) {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string templ = (base / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) return fail(errno_text(errno));
  return ScopedTempDir(std::filesystem::path(templ));
}

ScopedTempDir::~ScopedTempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace tessavon
