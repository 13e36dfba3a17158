#include "core/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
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
  struct stat in_st {
  }, out_st{};
  if (::fstat(in.fd, &in_st) != 0 || ::fstat(out.fd, &out_st) != 0) return fail(errno_text(errno));
  // Truncating the target first would empty the source when both are one file.
  if (in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino)
    return fail("Quelle und Ziel sind dieselbe Datei");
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
  auto name = "." + target.filename().string() + "." + uuid_v4().substr(0, kTempTagLength) + ".tmp";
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

namespace {

// The random part of an `AtomicTarget`'s name: the first characters of a
// UUID, lower-case hexadecimal digits.
bool is_temp_tag(std::string_view text) {
  return text.size() == kTempTagLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// True when another process holds a lock on the regular file at `path`.
bool locked_by_another_process(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (::fcntl(fd.fd, F_GETLK, &probe) != 0) return true;  // cannot tell: keep it
  return probe.l_type != F_UNLCK;
}

}  // namespace

void remove_abandoned_temp_files_beside(const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  const std::string prefix = "." + target.filename().string() + ".";
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // The temporary files by their random tag, each with the names found of it.
  std::map<std::string, std::vector<fs::path>> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(name).substr(prefix.size());
    const std::string_view tag = rest.substr(0, std::min(rest.size(), kTempTagLength));
    rest.remove_prefix(tag.size());
    if (!is_temp_tag(tag) || !rest.starts_with(".tmp")) continue;
    rest.remove_prefix(4);
    if (!rest.empty() && rest != "-journal" && rest != "-wal" && rest != "-shm") continue;
    found[std::string(tag)].push_back(it->path());
  }
  for (const auto& [tag, paths] : found) {
    const fs::path main = folder / (prefix + tag + ".tmp");
    if (locked_by_another_process(main)) continue;
    for (const auto& path : paths) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    }
  }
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
  const bool make_absolute = links == PathLinks::resolved || folder.is_absolute() != path.is_absolute();
  const auto base = comparable(folder, links, make_absolute);
  const auto inner = comparable(path, links, make_absolute);
  if (!base || !inner) return false;
  const auto [b, p] = std::mismatch(base->begin(), base->end(), inner->begin(), inner->end());
  // Below the folder, at least one more component, and not one that climbs
  // back out (a normal path keeps ".." only at its start).
  return b == base->end() && p != inner->end() && *p != "..";
}

namespace {

std::filesystem::path system_temp_folder() {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  return base;
}

// `folder` when it is a folder of this user's alone (no link, nobody else's,
// closed to others), made so first when `make` is set and nothing stands
// there; none otherwise.
std::optional<std::filesystem::path> private_folder(const std::filesystem::path& folder, bool make) {
  if (make && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return std::nullopt;
  return folder;
}

std::filesystem::path own_temp_folder_path() {
  return system_temp_folder() / ("tessavon-" + std::to_string(::geteuid()));
}

// The folder the program's temporary folders go into: its own folder in
// the system's temporary folder, else the one in its data directory (none
// without a data directory); made private on first need. None when neither
// is a folder of this user's alone.
std::optional<std::filesystem::path> temp_parent(const std::filesystem::path& data_dir) {
  if (auto own = private_folder(own_temp_folder_path(), true)) return own;
  if (data_dir.empty()) return std::nullopt;
  return private_folder(data_dir / std::string(kDataDirTempFolder), true);
}

// True when `path` still names the file open on `fd`: a cleanup of another
// process may have taken the lock file for an abandoned one and removed it
// between its creation and our lock.
bool still_named(int fd, const std::filesystem::path& path) {
  struct stat open_st {
  }, named_st{};
  if (::fstat(fd, &open_st) != 0 || ::lstat(path.c_str(), &named_st) != 0) return false;
  return open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

constexpr std::string_view kLockSuffix = ".lock";

}  // namespace

Result<ScopedTempDir> ScopedTempDir::create(std::string_view prefix, const std::filesystem::path& data_dir) {
  const auto own = temp_parent(data_dir);
  if (!own) return fail(errno_text(EACCES));
  // The lock file comes first and the folder after it, so a folder never
  // exists without its lock being held.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string lock_templ = (*own / (std::string(prefix) + "XXXXXX")).string() + std::string(kLockSuffix);
    const int fd = ::mkostemps(lock_templ.data(), static_cast<int>(kLockSuffix.size()), O_CLOEXEC);
    if (fd < 0) return fail(errno_text(errno));
    const std::filesystem::path lock_path(lock_templ);
    int locked = 0;
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      const int err = errno;
      ::unlink(lock_path.c_str());
      ::close(fd);
      return fail(errno_text(err));
    }
    if (!still_named(fd, lock_path)) {
      ::close(fd);
      continue;
    }
    const std::string folder = lock_templ.substr(0, lock_templ.size() - kLockSuffix.size());
    if (::mkdir(folder.c_str(), 0700) == 0) return ScopedTempDir(std::filesystem::path(folder), lock_path, fd);
    const int err = errno;
    ::unlink(lock_path.c_str());
    ::close(fd);
    if (err != EEXIST) return fail(errno_text(err));
  }
  return fail(errno_text(EEXIST));
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  // The folder goes first: while the lock file is there and held, nobody
  // else touches the folder.
  if (!lock_path_.empty() && !ec) ::unlink(lock_path_.c_str());
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

namespace {

// What `remove_abandoned_temp_dirs` does in one of the two places.
void remove_abandoned_temp_dirs_in(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const auto own = private_folder(folder, false);
  if (!own) return;
  // The names first: the folder changes while they are looked at.
  std::vector<std::string> locks;
  std::error_code ec;
  for (fs::directory_iterator it(*own, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.ends_with(kLockSuffix) && name.size() > kLockSuffix.size()) locks.push_back(std::move(name));
  }
  for (const std::string& name : locks) {
    const fs::path lock_path = *own / name;
    Fd fd(::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.fd < 0) continue;
    // Held: its owner still runs.
    if (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0 || !still_named(fd.fd, lock_path)) continue;
    std::error_code removed;
    fs::remove_all(*own / name.substr(0, name.size() - kLockSuffix.size()), removed);
    // Kept when the folder could not go, so the next start tries again.
    if (!removed) ::unlink(lock_path.c_str());
  }
}

}  // namespace

void remove_abandoned_temp_dirs(const std::filesystem::path& data_dir) {
  remove_abandoned_temp_dirs_in(own_temp_folder_path());
  if (!data_dir.empty()) remove_abandoned_temp_dirs_in(data_dir / std::string(kDataDirTempFolder));
}

}  // namespace tessavon
