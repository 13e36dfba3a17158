// Files the program reads from outside and files it writes for the user.
//
// Outside files (a CSV the user picked, an archive, a backup to restore, a
// sync file) are read with `read_regular_file`: it opens without blocking
// and refuses anything that is not a regular file, so a path naming a FIFO
// or a device can never make the program wait forever. Callers map the
// failure to their own German "not readable" text.
//
// `read_file_head` reads only the first bytes of such a file (a format's
// magic number), and `copy_regular_file` copies one (a backup being
// restored) under the same rules.
//
// Files written for the user (exports, sync files, backups, copied
// documents) go through `AtomicTarget`: the bytes land in a temporary file
// in the target's folder, which is renamed over the target only once it is
// complete. A failure therefore never leaves half a file under the chosen
// name, and an existing file there stays intact.
//
// An archive is read piece by piece through `RegularFile`, opened by the
// same rule. Files the program writes into its own private folders (the
// entries it unpacks there) are made with `NewFile`, which never follows a
// link and never reuses a name.
//
// `ScopedTempDir` is a private folder in the program's own folder below the
// system's temporary folder (or, when that cannot be used, in its data
// directory), removed with everything in it when the object goes. A process that is killed cannot remove it;
// `remove_abandoned_temp_dirs` (at start) removes such folders, and never one whose owner still runs. Likewise a killed
// write leaves an `AtomicTarget`'s temporary file beside its target; `remove_abandoned_temp_files_beside` removes those
// of one target.
//
// `lies_inside` is the one check that a path stays within a folder (the
// program's data folder, the document store): every place that must not
// reach a file elsewhere asks it.
//
// None of these hold locks; they are safe to use from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tessavon {

// What a path that names no regular file (a folder, FIFO, socket or device)
// gives as its reason, inside the callers' "not readable" texts.
inline constexpr std::string_view kKeineRegulaereDatei = "Keine reguläre Datei (ein Ordner, ein Gerät oder eine Pipe)";

// The length of the random part in an `AtomicTarget`'s temporary name.
inline constexpr std::size_t kTempTagLength = 8;

enum class FileReadFailure {
  not_found,    // nothing at the path
  not_regular,  // a folder, FIFO, socket or device
  too_large,    // larger than the caller's limit
  unreadable,   // no rights, an I/O error
};

struct FileReadError {
  FileReadFailure kind;
  std::string detail;  // the system's text, for the error log
};

// The whole content of the regular file at `path`, at most `max_bytes`.
std::expected<std::string, FileReadError> read_regular_file(
    const std::filesystem::path& path, std::uintmax_t max_bytes = std::numeric_limits<std::uintmax_t>::max());

// Checks without reading that `path` is a regular file that can be opened
// for reading (used before handing the path to a library that opens it).
std::expected<std::uintmax_t, FileReadError> check_regular_file(const std::filesystem::path& path);

// An outside file open for reading at any offset, opened like
// `read_regular_file` (never blocking, regular files only). Reading through
// one object from several threads at once is safe (positioned reads).
class RegularFile {
 public:
  static std::expected<RegularFile, FileReadError> open(const std::filesystem::path& path);

  RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  RegularFile& operator=(RegularFile&&) = delete;
  RegularFile(const RegularFile&) = delete;
  ~RegularFile();

  // The size when it was opened.
  std::uintmax_t size() const { return size_; }
  // Fills `out` from `offset` on. Error: the system's text, or "unexpected
  // end of file" when the file ends first.
  Status read_at(std::uintmax_t offset, std::span<char> out) const;

 private:
  RegularFile(int fd, std::uintmax_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uintmax_t size_;
};

// A file newly created for writing (private to the user, never over an
// existing name, never through a link); closed when the object goes.
class NewFile {
 public:
  static Result<NewFile> create(const std::filesystem::path& path);

  NewFile(NewFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  NewFile& operator=(NewFile&&) = delete;
  NewFile(const NewFile&) = delete;
  ~NewFile();

  // Error: the system's text.
  Status write(std::string_view bytes);
  // Closes the file, reporting a failure of the last writes.
  Status close();

 private:
  explicit NewFile(int fd) : fd_(fd) {}
  int fd_;
};

// The first `count` bytes of the regular file at `path`, fewer when the file
// is shorter. Reads interrupted by a signal are repeated.
std::expected<std::string, FileReadError> read_file_head(const std::filesystem::path& path, std::size_t count);

// Copies the regular file `from` to `to`, creating or truncating `to`, and
// flushes the copy to disk. Copying a file onto itself is refused before
// anything is truncated. Error: the system's text.
Status copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` over `to` (replacing it) and flushes the folder, so the new
// name survives a power cut. Error: the system's text.
Status rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// A temporary path in the folder of `target`, renamed over `target` by
// `commit`. Until then `target` is untouched; the temporary file is removed
// when the object goes without a successful commit.
class AtomicTarget {
 public:
  // Reserves a fresh name ".{target name}.{random}.tmp" beside the target.
  // The file is not created: `write` creates it, or a caller that needs a
  // path that does not exist yet (SQLite's VACUUM INTO) writes it itself.
  // Error: the folder does not exist or is not writable (system text).
  static Result<AtomicTarget> beside(const std::filesystem::path& target);

  AtomicTarget(AtomicTarget&& other) noexcept;
  AtomicTarget& operator=(AtomicTarget&&) = delete;
  AtomicTarget(const AtomicTarget&) = delete;
  ~AtomicTarget();

  const std::filesystem::path& temp_path() const { return temp_; }
  const std::filesystem::path& target() const { return target_; }

  // Writes `bytes` to the temporary file (created exclusively) and flushes
  // them to disk. Error: the system's text.
  Status write(std::string_view bytes);
  // The same for a text held in pieces, written one after the other.
  Status write(std::span<const std::string> pieces);

  // Renames the temporary file over the target and flushes the folder.
  Status commit();

 private:
  AtomicTarget(std::filesystem::path target, std::filesystem::path temp)
      : target_(std::move(target)), temp_(std::move(temp)) {}

  std::filesystem::path target_;
  std::filesystem::path temp_;
  bool committed_ = false;
};

// Removes what killed writes to `target` left beside it: regular files named
// exactly as `AtomicTarget::beside` names its temporary files for that
// target, and the engine's "-journal", "-wal" and "-shm" files of those. A
// temporary file that another process holds a lock on (a database copy
// still being written) is kept with its side files; so is every other
// file. The caller must not be writing to such a file itself (closing the
// file it looked at would drop its own locks on it). Failures are ignored.
void remove_abandoned_temp_files_beside(const std::filesystem::path& target);

// `bytes` written to `target` through an `AtomicTarget`.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);
Status write_file_atomically(const std::filesystem::path& target, std::span<const std::string> pieces);

// How `lies_inside` reads its paths.
enum class PathLinks {
  // The place on disk: symbolic links are followed as far as the path
  // exists (the rest is taken as written), so a link inside the folder that
  // points out of it leads outside. For a path that is then opened.
  resolved,
  // The text alone: "." and ".." are folded, no link is followed and the
  // disk is not looked at. For a path built from the folder itself, whose
  // last part may be a link that is removed rather than followed.
  as_written,
};

// True when `path` names something strictly below `folder`: the folder
// itself is not inside it. Both are made absolute against the current folder
// (`as_written` leaves two relative paths relative; a detour above their
// common start, as "../x/a/b" against "a", then counts as outside).
// Components compare byte for byte (case matters), trailing separators do
// not count, and an empty `folder` holds nothing. A path that cannot be
// resolved (a loop of links, no access to look) is not inside.
bool lies_inside(const std::filesystem::path& folder, const std::filesystem::path& path, PathLinks links);

// The folder in the program's data directory that takes the place of its
// temporary folder when that one cannot be used.
inline constexpr std::string_view kDataDirTempFolder = "tmp";

// The program's own temporary folders live in "tessavon-{user id}" below
// the system's temporary folder (private to the user). Each is held by a
// lock file "{folder}.lock" beside it, locked (flock) for as long as its
// object lives; the lock goes with the process, however it ends, so a
// folder whose lock can be taken belongs to nobody any more. Should that
// folder be unusable (a link, another user's, open to others: nothing is
// made or cleaned in it then), the folder `kDataDirTempFolder` in the
// program's data directory serves in its place under the same rules, so
// that what a killed run leaves there goes at the next start too.
class ScopedTempDir {
 public:
  // A new folder "{prefix}XXXXXX" in the program's temporary folder, or in
  // the one in `data_dir` (none given: no second place). Error: the
  // system's text, "Permission denied" when neither place may be used.
  static Result<ScopedTempDir> create(std::string_view prefix, const std::filesystem::path& data_dir = {});

  ScopedTempDir(ScopedTempDir&& other) noexcept
      : path_(std::move(other.path_)), lock_path_(std::move(other.lock_path_)), lock_fd_(other.lock_fd_) {
    other.path_.clear();
    other.lock_path_.clear();
    other.lock_fd_ = -1;
  }
  ScopedTempDir& operator=(ScopedTempDir&&) = delete;
  ScopedTempDir(const ScopedTempDir&) = delete;
  ~ScopedTempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  ScopedTempDir(std::filesystem::path path, std::filesystem::path lock_path, int lock_fd)
      : path_(std::move(path)), lock_path_(std::move(lock_path)), lock_fd_(lock_fd) {}
  std::filesystem::path path_;
  std::filesystem::path lock_path_;  // empty: made without a lock
  int lock_fd_ = -1;
};

// Removes the program's temporary folders whose owner ended without removing
// them (a killed process), each with its lock file, in both places: the
// program's own temporary folder and the one in `data_dir`. Folders of
// processes that still run, also other instances of the program, stay;
// nothing outside these two folders is looked at, and neither is looked
// into unless it is a folder of this user's alone. Failures are ignored (a
// folder that could not be removed is tried again next time).
void remove_abandoned_temp_dirs(const std::filesystem::path& data_dir);

}  // namespace tessavon
