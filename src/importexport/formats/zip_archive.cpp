/*
 * Finds a ZIP archive's end record, parses the central directory it describes into entries, and
 * unpacks single entries with a decoder chosen by their method. The end record is checked first
 * because the directory's place, size and entry count come from it; an entry's data is located
 * through its local header only when the entry is opened. Compressed bytes then flow from a
 * CompressedInput through a Decoder into the caller's buffer, while ZipEntryStream counts the
 * output against the stated size and checks the CRC-32 at the end. A stream reads from the
 * archive's source by pointer, so the source must outlive it.
 */
#include "importexport/formats/zip_archive.h"

#include <bzlib.h>
#include <lzma.h>
#include <unicode/uchar.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "core/text.h"
#include "importexport/formats/deflate64.h"

namespace tessavon::importexport {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
// These sizes cover only the fixed part of each record; the names, extra fields and comments that
// follow are measured by lengths inside the records.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr std::size_t kLzmaPropsSize = 5;  // lc/lp/pb and the dictionary size
// Enough for every preset of xz; a larger claim in a hostile entry is
// refused instead of allocated.
constexpr std::uint64_t kXzMemoryLimit = 256ull * 1024 * 1024;

// Composed byte by byte, so it works at any alignment and host byte order: the bytes 34 12 give
// 0x1234. Without the casts to unsigned char, a byte from 0x80 up would be sign-extended where
// char is signed. The caller guarantees that two bytes are readable.
std::uint16_t le16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}
std::uint32_t le32(const char* p) {
  return static_cast<std::uint32_t>(le16(p)) | (static_cast<std::uint32_t>(le16(p + 2)) << 16);
}
std::uint64_t le64(const char* p) { return static_cast<std::uint64_t>(le32(p)) | (std::uint64_t{le32(p + 4)} << 32); }

// Indexed by the byte less 0x80, so byte 0x81 reads index 1. The order and the full 128 entries
// matter, since the lookup makes no range check.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Encodes at most three bytes, which is enough for the char16_t values of the table above; a code
// point past U+FFFF must not be passed in. U+00FC, for example, takes the second branch and
// becomes C3 BC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// An entry's name as the messages show it: in quotes, each control character
// (NUL, escape, line breaks, the C1 range) and each format character (the
// direction overrides and isolates, zero-width spaces and joiners, the byte
// order mark, the soft hyphen) shown as "?". The name is the archive's to
// choose; a message must neither be cut short by it, nor carry its bytes
// into a terminal or the error log, nor reorder or hide the text around it
// on screen.
std::string in_quotes(std::string_view name) {
  std::string out = "„";
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t start = i;
    const int c = next_code_point(name, i);
    // A negative result is kept out of the range tests and out of u_charType, and its bytes are
    // copied as they stand. The loop has no increment of its own and relies on next_code_point
    // moving i forward.
    if ((c >= 0 && c < 0x20) || (c >= 0x7F && c < 0xA0) || (c >= 0 && u_charType(c) == U_FORMAT_CHAR)) {
      out += '?';
    } else {
      out.append(name.substr(start, i - start));
    }
  }
  return out + "“";
}

// The range is checked before the string is allocated, so a length claimed beyond the file costs
// no memory. Subtracting instead of adding keeps huge offsets from wrapping: with 100 bytes and
// offset 90, a length of 11 exceeds the remaining 10 and fails.
Result<std::string> read_bytes(const ZipSource& source, std::uint64_t offset, std::uint64_t length) {
  if (offset > source.size() || length > source.size() - offset) return fail("Daten reichen über das Dateiende.");
  std::string out(static_cast<std::size_t>(length), '\0');
  if (auto r = source.read_at(offset, std::span(out.data(), out.size())); !r) return fail(std::move(r.error()));
  return out;
}

// Held in 64 bits so that the classic record and the ZIP64 record can fill the same fields.
struct EndRecord {
  std::uint64_t entries = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;
};

// Searches the file's tail for the end record, replaces its values by the ZIP64 ones where a
// locator is found, and returns only a directory that lies inside the file and is large enough for
// its entry count. read_directory relies on these checks for its sums and its reservation.
Result<EndRecord> read_end_record(const ZipSource& source) {
  const std::uint64_t size = source.size();
  if (size < kEndSize) return fail("Zu kurz für eine ZIP-Datei.");
  // The archive comment's length is a 16-bit field, so the record starts at most 22 + 65,535 =
  // 65,557 bytes before the end and no more needs to be read.
  const std::uint64_t tail_length = std::min<std::uint64_t>(size, kEndSize + 0xFFFF);
  auto tail = read_bytes(source, size - tail_length, tail_length);
  if (!tail) return fail(std::move(tail.error()));
  // The end record is the last signature whose comment fits into the file.
  std::size_t pos = tail->size() - kEndSize;
  // The search starts at the last position where 22 bytes still fit, so every field read here lies
  // inside the tail. A signature whose comment would run past the end is passed over as chance
  // data. pos is unsigned, so zero must be tested before the decrement.
  for (;; --pos) {
    if (le32(tail->data() + pos) == kEndSignature && pos + kEndSize + le16(tail->data() + pos + 20) <= tail->size()) {
      break;
    }
    if (pos == 0) return fail("Kein ZIP-Verzeichnis gefunden.");
  }
  const char* e = tail->data() + pos;
  // Turns the position in the tail into one in the file: with 100,000 bytes, the tail starts at
  // 34,443, and pos 65,535 gives 99,978.
  const std::uint64_t end_offset = size - tail_length + pos;
  EndRecord r;
  const std::uint16_t disk = le16(e + 4), directory_disk = le16(e + 6);
  r.entries = le16(e + 10);
  r.directory_size = le32(e + 12);
  r.directory_offset = le32(e + 16);
  // A field with all bits set is ZIP64's sign that the real value stands in the 64-bit record.
  const bool wants_zip64 = disk == 0xFFFF || directory_disk == 0xFFFF || le16(e + 8) == 0xFFFF || r.entries == 0xFFFF ||
                           r.directory_size == 0xFFFFFFFF || r.directory_offset == 0xFFFFFFFF;
  // The directory must end at or before this offset: the end record's own start, or the ZIP64
  // record's where that one is used.
  std::uint64_t limit = end_offset;
  // A field at its largest value may also be meant as it stands (exactly
  // 65,535 entries need no ZIP64 records): without a locator, the end
  // record is read as written wherever its values describe a directory in
  // the file.
  const bool literal_fits = disk == 0 && directory_disk == 0 && r.directory_offset <= end_offset &&
                            r.directory_size <= end_offset - r.directory_offset &&
                            r.entries <= r.directory_size / kCentralHeaderSize;
  std::optional<std::string> locator;
  // The size test keeps the subtraction below from wrapping when the end record stands within the
  // first 20 bytes.
  if (wants_zip64 && end_offset >= 20) {
    // Only here: the 20 bytes before the end record are the end of the last
    // entry's name, extra field or comment when the archive has no ZIP64
    // records, and a name may well hold the locator's signature.
    auto read = read_bytes(source, end_offset - 20, 20);
    if (!read) return fail(std::move(read.error()));
    if (le32(read->data()) == kZip64LocatorSignature) locator = std::move(*read);
  }
  if (wants_zip64 && !locator && !literal_fits) return fail("ZIP64-Verzeichnis fehlt.");
  // Once a locator is found, all three values come from the ZIP64 record, even those that would
  // have fitted the old fields. Its own disk numbers at 16 and 20 are tested, and the 16-bit ones,
  // which may hold 0xFFFF here, are left aside.
  if (locator) {
    const std::uint64_t record_offset = le64(locator->data() + 8);
    auto record = read_bytes(source, record_offset, 56);
    if (!record || le32(record->data()) != kZip64EndSignature) return fail("ZIP64-Verzeichnis beschädigt.");
    if (le32(record->data() + 16) != 0 || le32(record->data() + 20) != 0) {
      return fail("Auf mehrere Datenträger verteilte Archive werden nicht unterstützt.");
    }
    r.entries = le64(record->data() + 32);
    r.directory_size = le64(record->data() + 40);
    r.directory_offset = le64(record->data() + 48);
    limit = record_offset;
  } else if (disk != 0 || directory_disk != 0) {
    return fail("Auf mehrere Datenträger verteilte Archive werden nicht unterstützt.");
  }
  // The first test must come first, since it keeps limit - directory_offset from wrapping in the
  // second.
  if (r.directory_offset > limit || r.directory_size > limit - r.directory_offset) {
    return fail("Das ZIP-Verzeichnis liegt außerhalb der Datei.");
  }
  // An entry takes at least 46 bytes, so a directory of 920 bytes can hold no more than 20. This
  // ties the count to the real file size before anything is reserved for it.
  if (r.entries > r.directory_size / kCentralHeaderSize) return fail("Das ZIP-Verzeichnis ist zu kurz.");
  return r;
}

// The Info-ZIP Unicode path field (0x7075) when it belongs to this very
// name (its CRC-32 is that of the stored name bytes), and the ZIP64 sizes.
Status read_extra_fields(std::string_view extra, std::string_view raw_name, ZipEntry& entry,
                         std::optional<std::string>& unicode_name, std::uint32_t raw_compressed,
                         std::uint32_t raw_uncompressed, std::uint32_t raw_offset) {
  // Each field is a two-byte id, a two-byte length and that many bytes of data. Unknown ids are
  // skipped by their length, and a rest of fewer than four bytes is ignored.
  while (extra.size() >= 4) {
    const std::uint16_t id = le16(extra.data());
    const std::uint16_t length = le16(extra.data() + 2);
    if (length > extra.size() - 4) return fail("Zusatzfeld eines Eintrags beschädigt.");
    std::string_view data = extra.substr(4, length);
    if (id == 0x0001) {
      // Consumes eight bytes from the front of the field, so successive calls read successive
      // values.
      auto take = [&](std::uint64_t& field) -> Status {
        if (data.size() < 8) return fail("ZIP64-Feld eines Eintrags beschädigt.");
        field = le64(data.data());
        data.remove_prefix(8);
        return {};
      };
      // The field holds only the values whose 32-bit counterparts are all ones, in the fixed order
      // uncompressed size, compressed size, offset. The order of these tests is therefore part of
      // the format: if only the offset is marked, the field's first eight bytes are the offset.
      if (raw_uncompressed == 0xFFFFFFFF) {
        if (auto t = take(entry.uncompressed_size); !t) return t;
      }
      if (raw_compressed == 0xFFFFFFFF) {
        if (auto t = take(entry.compressed_size); !t) return t;
      }
      if (raw_offset == 0xFFFFFFFF) {
        if (auto t = take(entry.local_header_offset); !t) return t;
      }
    } else if (id == 0x7075 && data.size() >= 5 && static_cast<unsigned char>(data[0]) == 1) {
      // A tool that renames an entry without knowing this field leaves the old Unicode name
      // behind. The checksum then no longer matches the stored name, and the field is ignored. The
      // data is a version byte, four bytes of CRC and the name from byte 5 on.
      const auto crc = static_cast<std::uint32_t>(
          ::crc32(0, reinterpret_cast<const Bytef*>(raw_name.data()), static_cast<uInt>(raw_name.size())));
      if (le32(data.data() + 1) == crc) unicode_name = utf8_lossy(data.substr(5));
    }
    extra.remove_prefix(4 + length);
  }
  return {};
}

// The directory's bytes through a window of at most 1 MiB (more only for
// one entry's header, name and extra field), so that reading a directory
// holds what its entries keep and never a copy of all of it.
class DirectoryWindow {
 public:
  DirectoryWindow(const ZipSource& source, std::uint64_t end) : source_(source), end_(end) {}

  // The `n` bytes at `at`, which must lie before the directory's end.
  Result<std::string_view> bytes(std::uint64_t at, std::size_t n) {
    // Requires at <= end_, or the subtraction would wrap. read_directory keeps to this by checking
    // each entry's total length before it moves on.
    if (n > end_ - at) return fail("Eintrag des ZIP-Verzeichnisses beschädigt.");
    if (at < window_at_ || at + n > window_at_ + window_.size()) {
      constexpr std::uint64_t kWindow = 1 << 20;
      auto read = read_bytes(source_, at, std::min(std::max<std::uint64_t>(n, kWindow), end_ - at));
      if (!read) return fail(std::move(read.error()));
      // Replacing the window invalidates every view returned before, so a caller must be finished
      // with one result before it asks for the next.
      window_ = std::move(*read);
      window_at_ = at;
    }
    return std::string_view(window_).substr(static_cast<std::size_t>(at - window_at_), n);
  }

 private:
  const ZipSource& source_;
  std::uint64_t end_;
  std::string window_;
  std::uint64_t window_at_ = 0;
};

Result<std::vector<ZipEntry>> read_directory(const ZipSource& source, const EndRecord& end) {
  const std::uint64_t directory_end = end.directory_offset + end.directory_size;
  DirectoryWindow directory(source, directory_end);
  std::vector<ZipEntry> entries;
  // The count has been checked against the directory's size, so this reservation is bounded by the
  // file's real length.
  entries.reserve(static_cast<std::size_t>(end.entries));
  std::uint64_t pos = end.directory_offset;
  for (std::uint64_t i = 0; i < end.entries; ++i) {
    auto header = directory.bytes(pos, kCentralHeaderSize);
    if (!header) return fail(std::move(header.error()));
    const char* h = header->data();
    if (le32(h) != kCentralHeaderSignature) return fail("Eintrag des ZIP-Verzeichnisses beschädigt.");
    // All header fields needed are copied out before the second call to bytes, which may refill
    // the window and leave h dangling.
    const std::uint16_t made_by = le16(h + 4);
    const std::size_t name_length = le16(h + 28), extra_length = le16(h + 30), comment_length = le16(h + 32);
    ZipEntry entry;
    entry.flags = le16(h + 8);
    entry.method = le16(h + 10);
    entry.crc32 = le32(h + 16);
    const std::uint32_t raw_compressed = le32(h + 20), raw_uncompressed = le32(h + 24), raw_offset = le32(h + 42);
    // The 32-bit values are set first and overwritten only by a ZIP64 field. Where there is none,
    // a value of 0xFFFFFFFF stands as an ordinary number.
    entry.compressed_size = raw_compressed;
    entry.uncompressed_size = raw_uncompressed;
    entry.local_header_offset = raw_offset;
    const std::uint32_t external = le32(h + 38);
    // The upper byte 3 of the maker field means Unix, where the upper half of the external
    // attributes is the file mode. For 0xA1FF0000 the mode is octal 120777, and its type bits
    // 0120000 mark a symbolic link. On other hosts these bits mean something else, hence the first
    // test.
    entry.is_link = (made_by >> 8) == 3 && ((external >> 16) & 0170000) == 0120000;
    // The comment is passed over unread, but must lie inside the directory.
    const std::uint64_t total = kCentralHeaderSize + name_length + extra_length + comment_length;
    if (total > directory_end - pos) return fail("Eintrag des ZIP-Verzeichnisses beschädigt.");
    auto name_and_extra = directory.bytes(pos + kCentralHeaderSize, name_length + extra_length);
    if (!name_and_extra) return fail(std::move(name_and_extra.error()));
    const std::string_view raw_name = name_and_extra->substr(0, name_length);
    std::optional<std::string> unicode_name;
    if (auto x = read_extra_fields(name_and_extra->substr(name_length), raw_name, entry, unicode_name, raw_compressed,
                                   raw_uncompressed, raw_offset);
        !x) {
      return fail(std::move(x.error()));
    }
    // The verified Unicode field goes first, then flag bit 11, which declares the stored name to
    // be UTF-8, and CP437 is the fallback the format prescribes.
    if (unicode_name) {
      entry.name = std::move(*unicode_name);
    } else if ((entry.flags & 0x0800) != 0) {
      entry.name = utf8_lossy(raw_name);
    } else {
      entry.name = cp437_to_utf8(raw_name);
    }
    entries.push_back(std::move(entry));
    // total was checked against the rest of the directory, so pos never passes directory_end and
    // the subtractions from it stay in range.
    pos += total;
  }
  return entries;
}

// The compressed bytes of one entry, handed out in pieces.
class CompressedInput final : public ChunkInput {
 public:
  CompressedInput(const ZipSource& source, std::uint64_t offset, std::uint64_t length)
      : source_(&source), offset_(offset), left_(length), buffer_(kChunkSize) {}

  // An empty span means the end of the entry's data. 150,000 bytes arrive as 65,536, 65,536 and
  // 18,928. Each call overwrites the buffer behind the span before, so a decoder must use up one
  // piece before it asks for another.
  Result<std::span<const std::uint8_t>> next() override {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
    if (n == 0) return std::span<const std::uint8_t>();
    if (auto r = source_->read_at(offset_, std::span(reinterpret_cast<char*>(buffer_.data()), n)); !r) {
      return fail(std::move(r.error()));
    }
    offset_ += n;
    left_ -= n;
    return std::span<const std::uint8_t>(buffer_.data(), n);
  }

  // Exactly `n` bytes from the start, for the few bytes of a method's own
  // header; called before any `next`.
  Result<std::string> take(std::size_t n) {
    // The bound is the entry's own compressed length, not the file's, so a short entry cannot take
    // its header from the bytes that follow it.
    if (n > left_) return fail("Daten enden vorzeitig.");
    auto bytes = read_bytes(*source_, offset_, n);
    if (!bytes) return fail(std::move(bytes.error()));
    offset_ += n;
    left_ -= n;
    return bytes;
  }

 private:
  const ZipSource* source_;
  std::uint64_t offset_;
  std::uint64_t left_;
  std::vector<std::uint8_t> buffer_;
};

// Turns compressed input into content. `decode` fills as much of `out` as
// it can and returns 0 only once the compressed stream has ended.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual Result<std::size_t> decode(CompressedInput& in, std::span<std::uint8_t> out) = 0;

 protected:
  // Pending input of the libraries that take a pointer and a count.
  Status refill(CompressedInput& in) {
    auto chunk = in.next();
    if (!chunk) return fail(std::move(chunk.error()));
    // This drops whatever was pending, so it is called only once pending_ is empty.
    pending_ = *chunk;
    input_ended_ = pending_.empty();
    return {};
  }
  // The part of the current piece not yet consumed. It points into the CompressedInput's buffer
  // and is carried over from one decode call to the next.
  std::span<const std::uint8_t> pending_;
  // No compressed bytes are left to fetch; the library may still hold output back.
  bool input_ended_ = false;
  // Set when the compressed stream itself is complete; the decoders that use it then produce
  // nothing more.
  bool ended_ = false;
};

constexpr std::string_view kTruncated = "Daten enden vorzeitig.";

// Stored data has no end mark, so the end of the input is the end of the content. A call returns
// fewer bytes than asked for only there.
class StoredDecoder final : public Decoder {
 public:
  Result<std::size_t> decode(CompressedInput& in, std::span<std::uint8_t> out) override {
    std::size_t produced = 0;
    while (produced < out.size()) {
      if (pending_.empty()) {
        if (input_ended_) break;
        if (auto r = refill(in); !r) return fail(std::move(r.error()));
        continue;
      }
      const std::size_t n = std::min(pending_.size(), out.size() - produced);
      std::memcpy(out.data() + produced, pending_.data(), n);
      pending_ = pending_.subspan(n);
      produced += n;
    }
    return produced;
  }
};

class InflateDecoder final : public Decoder {
 public:
  InflateDecoder() {
    // Negative window bits select raw deflate, as ZIP stores it without zlib's header and
    // checksum. The 32 KiB window of MAX_WBITS covers every valid stream.
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) raise_init_failure();
  }
  ~InflateDecoder() override { inflateEnd(&z_); }

  Result<std::size_t> decode(CompressedInput& in, std::span<std::uint8_t> out) override {
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    while (z_.avail_out > 0 && !ended_) {
      if (pending_.empty() && !input_ended_) {
        if (auto r = refill(in); !r) return fail(std::move(r.error()));
      }
      // The input pointers are set anew in each round because pending_ may have been refilled. The
      // cast only satisfies zlib's non-const pointer type.
      z_.next_in = const_cast<Bytef*>(pending_.data());
      z_.avail_in = static_cast<uInt>(pending_.size());
      const uInt before_out = z_.avail_out;
      const int ret = inflate(&z_, Z_NO_FLUSH);
      // Keeps what inflate left unread: from 100 pending bytes with avail_in at 30, the last 30
      // remain.
      pending_ = pending_.subspan(pending_.size() - z_.avail_in);
      if (ret == Z_STREAM_END) {
        ended_ = true;
      } else if (ret == Z_BUF_ERROR || (ret == Z_OK && z_.avail_out == before_out && pending_.empty())) {
        if (input_ended_) return fail(std::string(kTruncated));
      } else if (ret != Z_OK) {
        return fail(std::string("Deflate-Daten beschädigt (") + (z_.msg ? z_.msg : "?") + ").");
      }
    }
    return out.size() - z_.avail_out;
  }

 private:
  [[noreturn]] static void raise_init_failure() { throw std::bad_alloc(); }
  z_stream z_{};
};

// The inflater is given the input itself and does not go through pending_ or refill.
class Deflate64Decoder final : public Decoder {
 public:
  Result<std::size_t> decode(CompressedInput& in, std::span<std::uint8_t> out) override {
    return inflater_.inflate(in, out);
  }

 private:
  Deflate64Inflater inflater_;
};

class Bzip2Decoder final : public Decoder {
 public:
  Bzip2Decoder() {
    if (BZ2_bzDecompressInit(&s_, 0, 0) != BZ_OK) throw std::bad_alloc();
  }
  ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&s_); }

  Result<std::size_t> decode(CompressedInput& in, std::span<std::uint8_t> out) override {
    s_.next_out = reinterpret_cast<char*>(out.data());
    s_.avail_out = static_cast<unsigned>(out.size());
    while (s_.avail_out > 0 && !ended_) {
      if (pending_.empty() && !input_ended_) {
        if (auto r = refill(in); !r) return fail(std::move(r.error()));
      }
      s_.next_in = const_cast<char*>(reinterpret_cast<const char*>(pending_.data()));
      s_.avail_in = static_cast<unsigned>(pending_.size());
      const unsigned before_out = s_.avail_out;
      const int ret = BZ2_bzDecompress(&s_);
      pending_ = pending_.subspan(pending_.size() - s_.avail_in);
      if (ret == BZ_STREAM_END) {
        ended_ = true;
      } else if (ret != BZ_OK) {
        return fail("bzip2-Daten beschädigt.");
      } else if (input_ended_ && pending_.empty() && s_.avail_out == before_out) {
        return fail(std::string(kTruncated));
      }
    }
    return out.size() - s_.avail_out;
  }

 private:
  bz_stream s_{};
};

// Shared loop of the two liblzma formats.
class LzmaLibDecoder : public Decoder {
 public:
  ~LzmaLibDecoder() override { lzma_end(&s_); }

  Result<std::size_t> decode(CompressedInput& in, std::span<std::uint8_t> out) override {
    // Set up on the first call rather than in a constructor, because start may need to read the
    // entry's header from the input and may fail with a message. It must run before the first
    // refill, as take expects an untouched input.
    if (!started_) {
      if (auto r = start(in); !r) return fail(std::move(r.error()));
      started_ = true;
    }
    s_.next_out = out.data();
    s_.avail_out = out.size();
    while (s_.avail_out > 0 && !ended_) {
      if (pending_.empty() && !input_ended_) {
        if (auto r = refill(in); !r) return fail(std::move(r.error()));
      }
      s_.next_in = pending_.data();
      s_.avail_in = pending_.size();
      // LZMA_FINISH tells liblzma that no more input will come. Once given it must be kept up, and
      // it is, since input_ended_ never goes back to false here.
      const lzma_ret ret = lzma_code(&s_, input_ended_ ? LZMA_FINISH : LZMA_RUN);
      pending_ = pending_.subspan(pending_.size() - s_.avail_in);
      if (ret == LZMA_STREAM_END) {
        ended_ = true;
      } else if (ret == LZMA_BUF_ERROR) {
        return fail(std::string(kTruncated));
      } else if (ret == LZMA_MEMLIMIT_ERROR || ret == LZMA_MEM_ERROR) {
        return fail(std::string(name()) + "-Daten verlangen zu viel Arbeitsspeicher.");
      } else if (ret != LZMA_OK) {
        return fail(std::string(name()) + "-Daten beschädigt.");
      }
    }
    return out.size() - s_.avail_out;
  }

 protected:
  // Prepares s_ for lzma_code and reads any header that belongs to the method and not to the
  // stream.
  virtual Status start(CompressedInput& in) = 0;
  virtual const char* name() const = 0;
  // The initializer matters even if start never runs, because the destructor hands the stream to
  // lzma_end in any case.
  lzma_stream s_ = LZMA_STREAM_INIT;

 private:
  bool started_ = false;
};

// ZIP's LZMA: a four-byte header (the encoder's version, the size of the
// properties), the five property bytes, then a raw LZMA1 stream whose end
// is given by the entry's size, with or without an end marker.
class LzmaDecoder final : public LzmaLibDecoder {
 public:
  explicit LzmaDecoder(std::uint64_t uncompressed_size) : size_(uncompressed_size) {}

 private:
  const char* name() const override { return "LZMA"; }
  Status start(CompressedInput& in) override {
    auto header = in.take(4);
    if (!header) return fail("LZMA-Kopf fehlt.");
    if (le16(header->data() + 2) != kLzmaPropsSize) return fail("LZMA-Kopf beschädigt.");
    auto props = in.take(kLzmaPropsSize);
    if (!props) return fail("LZMA-Kopf fehlt.");
    // The second element is the terminator liblzma expects at the end of a filter chain.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const std::uint8_t*>(props->data()),
                               props->size()) != LZMA_OK) {
      return fail("LZMA-Kopf beschädigt.");
    }
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // A dictionary larger than the content is never used; capping it keeps a
    // hostile header from claiming gigabytes.
    const std::uint64_t useful = std::max<std::uint64_t>(size_, LZMA_DICT_SIZE_MIN);
    // For content of 1,000 bytes and a claimed dictionary of 64 MiB, useful is the minimum of
    // 4,096 and the claim is cut to that. The cast loses nothing: useful is below dict_size here,
    // which is itself a 32-bit value.
    if (options->dict_size > useful) options->dict_size = static_cast<std::uint32_t>(useful);
    // The extended filter id makes liblzma honour the size set below, so a stream without an end
    // marker finishes at the right byte. The flag lets one with a marker through as well.
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(*options, size_);
    const lzma_ret ret = lzma_raw_decoder(&s_, filters);
    // lzma_properties_decode allocated the options with malloc, as no allocator was passed. They
    // are released here before the result is tested, so the failing path does not leak them.
    std::free(options);
    if (ret != LZMA_OK) return fail("LZMA-Kopf beschädigt.");
    return {};
  }
  std::uint64_t size_;
};

class XzDecoder final : public LzmaLibDecoder {
 private:
  const char* name() const override { return "XZ"; }
  Status start(CompressedInput&) override {
    // The container describes its own filters, so no header is taken from the input. A stream that
    // needs more than the limit is refused later, when lzma_code returns LZMA_MEMLIMIT_ERROR.
    if (lzma_stream_decoder(&s_, kXzMemoryLimit, 0) != LZMA_OK) return fail("XZ-Daten beschädigt.");
    return {};
  }
};

// Content may consist of several frames in a row, so the end of one frame does not end the
// decoding; only the end of the input between frames does.
class ZstdDecoder final : public Decoder {
 public:
  ZstdDecoder() : d_(ZSTD_createDStream()) {
    if (!d_) throw std::bad_alloc();
  }
  ~ZstdDecoder() override { ZSTD_freeDStream(d_); }

  Result<std::size_t> decode(CompressedInput& in, std::span<std::uint8_t> out) override {
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    while (o.pos < o.size && !ended_) {
      if (pending_.empty() && !input_ended_) {
        if (auto r = refill(in); !r) return fail(std::move(r.error()));
      }
      if (pending_.empty() && input_ended_) {
        // Input is over: fine between frames, an error inside one.
        if (!frame_open_) {
          ended_ = true;
          break;
        }
      }
      ZSTD_inBuffer i{pending_.data(), pending_.size(), 0};
      const std::size_t before = o.pos;
      const std::size_t ret = ZSTD_decompressStream(d_, &o, &i);
      pending_ = pending_.subspan(i.pos);
      if (ZSTD_isError(ret)) return fail(std::string("Zstandard-Daten beschädigt (") + ZSTD_getErrorName(ret) + ").");
      // Zero means that a frame is fully decoded and flushed; any other value that is no error
      // says the frame still has more to come.
      frame_open_ = ret != 0;
      if (input_ended_ && pending_.empty() && o.pos == before && frame_open_) return fail(std::string(kTruncated));
    }
    return o.pos;
  }

 private:
  ZSTD_DStream* d_;
  bool frame_open_ = false;
};

// Null stands for an unsupported method, which open_entry turns into a message. Only LZMA is given
// the content's size, as its stream may carry no end mark.
std::unique_ptr<Decoder> make_decoder(const ZipEntry& entry) {
  switch (entry.method) {
    case importexport::zip_method::stored: return std::make_unique<StoredDecoder>();
    case importexport::zip_method::deflate: return std::make_unique<InflateDecoder>();
    case importexport::zip_method::deflate64: return std::make_unique<Deflate64Decoder>();
    case importexport::zip_method::bzip2: return std::make_unique<Bzip2Decoder>();
    case importexport::zip_method::lzma: return std::make_unique<LzmaDecoder>(entry.uncompressed_size);
    case importexport::zip_method::xz: return std::make_unique<XzDecoder>();
    case importexport::zip_method::zstd:
    case importexport::zip_method::zstd_old: return std::make_unique<ZstdDecoder>();
    default: return nullptr;
  }
}

}  // namespace

Status MemoryZipSource::read_at(std::uint64_t offset, std::span<char> out) const {
  // The request is met in full or fails with nothing copied. The first test keeps the subtraction
  // in the second from wrapping.
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return fail("unexpected end of file");
  std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return {};
}

// Bytes below 0x80 pass unchanged, control characters included, so a name can still hold them;
// in_quotes replaces them for messages.
std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      append_utf8(out, kCp437High[b - 0x80]);
    }
  }
  return out;
}

// The entry is a copy, so the stream does not depend on the archive's list of entries. open_entry
// fills this struct by position, so the order of the fields must match its initializer.
struct ZipEntryStream::Impl {
  ZipEntry entry;
  CompressedInput input;
  std::unique_ptr<Decoder> decoder;
  // Content bytes delivered so far; never above the stated size, because read asks for no more
  // than what is left.
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  // Set only after the size and the checksum have been confirmed; later reads then give 0 at once.
  bool done = false;

  std::string fault(std::string_view what) const { return in_quotes(entry.name) + ": " + std::string(what); }
};

ZipEntryStream::ZipEntryStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the class, because the unique_ptr can destroy an Impl only where that
// type is complete.
ZipEntryStream::ZipEntryStream(ZipEntryStream&&) noexcept = default;
ZipEntryStream::~ZipEntryStream() = default;

// Gives up to out.size() bytes. For a non-empty buffer, 0 means that the whole content was
// delivered and verified, so a caller must read on until 0: the bytes handed out earlier have not
// been checked against the CRC-32 yet.
Result<std::size_t> ZipEntryStream::read(std::span<char> out) {
  Impl& s = *impl_;
  if (s.done || out.empty()) return std::size_t{0};
  const std::uint64_t left = s.entry.uncompressed_size - s.produced;
  // An entry of size 0 comes here on its first read, and its checksum must then be 0, the CRC-32
  // of no bytes.
  if (left == 0) {
    // The stated size is reached: the stream must end here, and the
    // content must match its checksum.
    std::uint8_t probe = 0;
    // Asking for one byte more makes the decoder run on to the end of its stream, which shows
    // surplus data as well as a missing end mark.
    auto more = s.decoder->decode(s.input, std::span(&probe, 1));
    if (!more) return fail(s.fault(more.error()));
    if (*more > 0) return fail(s.fault("mehr Daten als im ZIP-Verzeichnis angegeben — die ZIP-Datei ist beschädigt."));
    if (s.crc != s.entry.crc32) return fail(s.fault("Prüfsumme (CRC-32) stimmt nicht — die ZIP-Datei ist beschädigt."));
    s.done = true;
    return std::size_t{0};
  }
  // With 100 bytes stated and 90 delivered, only 10 are asked for, however large the buffer is.
  // Surplus content therefore never reaches the caller and is found by the probe above.
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, out.size()));
  auto n = s.decoder->decode(s.input, std::span(reinterpret_cast<std::uint8_t*>(out.data()), want));
  if (!n) return fail(s.fault(n.error()));
  // A decoder gives 0 only at the end of its stream, so here the content stopped short of the
  // stated size.
  if (*n == 0) return fail(s.fault("weniger Daten als im ZIP-Verzeichnis angegeben — die ZIP-Datei ist beschädigt."));
  s.crc = static_cast<std::uint32_t>(::crc32(s.crc, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(*n)));
  s.produced += *n;
  return *n;
}

Result<std::string> ZipEntryStream::read_all(std::uint64_t max_bytes, std::string_view too_large) {
  const std::uint64_t stated = impl_->entry.uncompressed_size;
  // One test is enough, because read never delivers more than the stated size; the result can
  // therefore not outgrow max_bytes.
  if (stated > max_bytes) return fail(std::string(too_large));
  // The stated size is only a claim until the data is there: it is reserved
  // (up to 64 MiB), not filled, so memory is touched only as the content
  // arrives and the text is not copied to grow; a small damaged archive
  // gets no more than it holds.
  constexpr std::uint64_t kReserveAtMost = 64 << 20;
  std::string out;
  out.reserve(static_cast<std::size_t>(std::min(stated, kReserveAtMost)));
  std::vector<char> buffer(kChunkSize);
  for (;;) {
    // The stream ends with the check of the size and the CRC-32.
    auto n = read(buffer);
    if (!n) return fail(std::move(n.error()));
    if (*n == 0) break;
    out.append(buffer.data(), *n);
  }
  return out;
}

Result<ZipArchive> ZipArchive::open(std::unique_ptr<ZipSource> source, std::uint64_t max_entries) {
  auto end = read_end_record(*source);
  if (!end) return fail(std::move(end.error()));
  // Tested before the directory is read, so an archive with too many entries is turned away
  // without building a list of them. A count equal to max_entries is accepted.
  if (end->entries > max_entries) {
    return fail("Das ZIP-Archiv hat mehr als " + std::to_string(max_entries) + " Einträge.");
  }
  auto entries = read_directory(*source, *end);
  if (!entries) return fail(std::move(entries.error()));
  return ZipArchive(std::move(source), std::move(*entries));
}

// Compares the decoded UTF-8 names byte for byte, with case. Where a name occurs twice, the first
// in directory order is taken. The result points into the archive's own list and is null if there
// is no match.
const ZipEntry* ZipArchive::find(std::string_view name) const {
  for (const auto& e : entries_) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Everything that can be refused without unpacking is refused here, so that a stream starts with a
// known method and a data range inside the file.
Result<ZipEntryStream> ZipArchive::open_entry(const ZipEntry& entry) const {
  if (entry.is_encrypted()) return fail(in_quotes(entry.name) + " ist verschlüsselt.");
  auto decoder = make_decoder(entry);
  if (!decoder) {
    return fail(in_quotes(entry.name) + " ist mit einem nicht unterstützten Verfahren gepackt (Methode " +
                std::to_string(entry.method) + ").");
  }
  auto header = read_bytes(*source_, entry.local_header_offset, kLocalHeaderSize);
  if (!header || le32(header->data()) != kLocalHeaderSignature) {
    return fail(in_quotes(entry.name) + ": lokaler Kopf fehlt oder ist beschädigt.");
  }
  // The lengths must come from the local header, as its extra field may differ from the
  // directory's. A header at 1,000 with an 8-byte name and 20 bytes of extra field puts the data
  // at 1,058. The sum cannot wrap, since the header was just read from inside the file.
  const std::uint64_t data_offset =
      entry.local_header_offset + kLocalHeaderSize + le16(header->data() + 26) + le16(header->data() + 28);
  if (data_offset > source_->size() || entry.compressed_size > source_->size() - data_offset) {
    return fail(in_quotes(entry.name) + ": Daten reichen über das Ende der ZIP-Datei hinaus.");
  }
  // Stored content is its own compressed form, so two different sizes cannot both be true.
  if (entry.method == importexport::zip_method::stored && entry.compressed_size != entry.uncompressed_size) {
    return fail(in_quotes(entry.name) + ": Größenangaben widersprechen sich.");
  }
  auto impl = std::make_unique<ZipEntryStream::Impl>(ZipEntryStream::Impl{
      entry, CompressedInput(*source_, data_offset, entry.compressed_size), std::move(decoder), 0, 0, false});
  return ZipEntryStream(std::move(impl));
}

}  // namespace tessavon::importexport
