// A ZIP archive reader of our own, working from the central directory.
//
// It lists the entries in central-directory order with their names decoded
// as the ZIP format says (the Info-ZIP Unicode path field when it is present
// and matches, else UTF-8 when the entry's language-encoding flag is set,
// else code page 437) and streams an entry's uncompressed content. Readable
// methods: stored, Deflate (zlib), Deflate64 (our own inflater), bzip2
// (libbz2), LZMA with ZIP's own header and XZ (liblzma), Zstandard
// (libzstd). Encrypted entries and other methods cannot be opened. ZIP64
// sizes and offsets are understood (the ZIP64 end records are read where
// the end record says they are used; a field at its largest value without
// ZIP64 records is taken as it stands, as in an archive of exactly 65,535
// entries); archives spread over several disks are not. Messages show an
// entry's name with its control and format characters as "?".
//
// An entry's stream never yields more than the size the directory states
// and ends with a check of that size and of the CRC-32, so a caller that
// bounds the stated size bounds what it receives.
//
// Contract: no global state. The archive holds its byte source; a stream
// borrows the archive, which must outlive it. One archive may be read by
// one thread at a time. Errors are German descriptions of the fault (the
// callers put them into their own sentences).
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "core/result.h"

namespace tessavon::importexport {

// Where an archive's bytes come from.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` from `offset` on; an error when the source ends first.
  virtual Status read_at(std::uint64_t offset, std::span<char> out) const = 0;
};

// A file on disk, read piece by piece.
class FileZipSource final : public ZipSource {
 public:
  explicit FileZipSource(RegularFile file) : file_(std::move(file)) {}
  std::uint64_t size() const override { return file_.size(); }
  Status read_at(std::uint64_t offset, std::span<char> out) const override { return file_.read_at(offset, out); }

 private:
  RegularFile file_;
};

// Bytes in memory (a workbook taken out of an archive, a fuzzer's input).
// The bytes must outlive the source.
class MemoryZipSource final : public ZipSource {
 public:
  explicit MemoryZipSource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Status read_at(std::uint64_t offset, std::span<char> out) const override;

 private:
  std::string_view bytes_;
};

namespace zip_method {
inline constexpr std::uint16_t stored = 0;
inline constexpr std::uint16_t deflate = 8;
inline constexpr std::uint16_t deflate64 = 9;
inline constexpr std::uint16_t bzip2 = 12;
inline constexpr std::uint16_t lzma = 14;
inline constexpr std::uint16_t zstd_old = 20;  // the id Zstandard had before it got 93
inline constexpr std::uint16_t zstd = 93;
inline constexpr std::uint16_t xz = 95;
}  // namespace zip_method

struct ZipEntry {
  std::string name;  // decoded, UTF-8
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  bool is_link = false;  // a symbolic link (Unix mode in the external attributes)

  bool is_directory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
  bool is_encrypted() const { return (flags & 0x0001) != 0; }
};

class ZipArchive;

// The uncompressed content of one entry, read front to back.
class ZipEntryStream {
 public:
  ZipEntryStream(ZipEntryStream&&) noexcept;
  ZipEntryStream& operator=(ZipEntryStream&&) = delete;
  ~ZipEntryStream();

  // Fills up to `out.size()` bytes; 0 at the end, which is reached only
  // after the size and the CRC-32 have been checked.
  Result<std::size_t> read(std::span<char> out);

  // The whole content, at most `max_bytes`: more is an error whose text is
  // `too_large`.
  Result<std::string> read_all(std::uint64_t max_bytes, std::string_view too_large);

  struct Impl;

 private:
  friend class ZipArchive;
  explicit ZipEntryStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class ZipArchive {
 public:
  // Reads the central directory. Error: not a ZIP archive, truncated or
  // damaged, or more than `max_entries` entries (a German description).
  // What the directory costs is what its entries keep: it is read a piece
  // at a time, and an archive past `max_entries` is refused by its end
  // record, before any entry is read.
  static Result<ZipArchive> open(std::unique_ptr<ZipSource> source,
                                 std::uint64_t max_entries = std::numeric_limits<std::uint64_t>::max());

  ZipArchive(ZipArchive&&) noexcept = default;
  ZipArchive& operator=(ZipArchive&&) noexcept = default;

  const std::vector<ZipEntry>& entries() const { return entries_; }

  // Opens an entry for reading: refuses encrypted entries and unknown
  // methods and checks the entry's local header.
  Result<ZipEntryStream> open_entry(const ZipEntry& entry) const;

  // The first entry whose name is exactly `name`, or null.
  const ZipEntry* find(std::string_view name) const;

 private:
  ZipArchive(std::unique_ptr<ZipSource> source, std::vector<ZipEntry> entries)
      : source_(std::move(source)), entries_(std::move(entries)) {}
  std::unique_ptr<ZipSource> source_;
  std::vector<ZipEntry> entries_;
};

// Code page 437 bytes as UTF-8 (the names of entries without the UTF-8 flag).
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace tessavon::importexport
