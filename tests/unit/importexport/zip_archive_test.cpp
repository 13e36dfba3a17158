// The ZIP reader: every method as other tools write it, the three ways
// names are stored, refused entries, the checks at the end of an entry and
// archives that are none.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "importexport/formats/zip_archive.h"
#include "support/shape_import_fixtures.h"

namespace tessavon::importexport {
namespace {

using testing::build_zip;
using testing::ZipSpec;

// The archive takes ownership of the source, so the result can be used after this call. Callers
// pass temporary strings and read entries later.
Result<ZipArchive> open_bytes(const std::string& bytes) {
  return ZipArchive::open(std::make_unique<MemoryZipSource>(bytes));
}

// A file that cannot be opened is reported through the same Result as a damaged archive; only its
// detail text is carried over.
Result<ZipArchive> open_path(const std::filesystem::path& path) {
  auto file = RegularFile::open(path);
  if (!file) return fail(file.error().detail);
  return ZipArchive::open(std::make_unique<FileZipSource>(std::move(*file)));
}

// Unpacks a whole entry, or returns the first error from opening or reading. What was unpacked
// before an error is dropped, so a caller never sees partial data.
Result<std::string> content(const ZipArchive& archive, const ZipEntry& entry) {
  auto stream = archive.open_entry(entry);
  if (!stream) return fail(std::move(stream.error()));
  // Small reads exercise the decoders' resumption.
  std::string out;
  // The 190,018 bytes of sample_content() need at least 191 reads through this buffer, so matches
  // and blocks are cut at many places.
  char buffer[1000];
  for (;;) {
    auto n = stream->read(buffer);
    if (!n) return fail(std::move(n.error()));
    // Zero bytes mean the end. A wrong size or checksum has to arrive as an error by this read at
    // the latest, otherwise the data would count as complete.
    if (*n == 0) return out;
    out.append(buffer, *n);
  }
}

// Text with long repeats at distances beyond 32 KiB (Deflate64's extra
// distance codes) and runs longer than 258 bytes (its long length code).
std::string sample_content() {
  // The fixed seed and the plain remainder give the same text with every standard library; the
  // results of the library's distributions may differ between implementations.
  std::mt19937 random(7);
  std::string block(40'000, '\0');
  for (char& c : block) c = static_cast<char>('a' + random() % 26);
  // The last copy of the block starts 40,000 bytes after the one before it: too far for Deflate's
  // 32 KiB window, but within Deflate64's 64 KiB. The copy after the run of x lies 110,000 bytes
  // from the first and is out of reach for both.
  return "Teilflächen 2024\n" + block + std::string(70'000, 'x') + block + block;
}

// Every case writes the same two entries, one large and one empty, to a real file and reads them
// back through open_path() and content().
TEST(ZipArchive, ReadsEveryMethodAsOtherToolsWriteIt) {
  testing::TempDir dir;
  const std::string data = sample_content();
  // The order matters: the checks below take the large file as entry 0 and the empty one as entry
  // 1.
  const std::vector<std::pair<std::string, std::string>> files = {{"a_teilflaechen.dbf", data}, {"leer.txt", ""}};
  struct Case {
    std::string label;
    std::function<void(const std::filesystem::path&)> make;
    std::uint16_t method;
  };
  const std::vector<Case> cases = {
      {"python stored", [&](auto& p) { testing::python_zip(p, files, "ZIP_STORED"); },
       importexport::zip_method::stored},
      {"python deflate", [&](auto& p) { testing::python_zip(p, files, "ZIP_DEFLATED"); },
       importexport::zip_method::deflate},
      {"python bzip2", [&](auto& p) { testing::python_zip(p, files, "ZIP_BZIP2"); }, importexport::zip_method::bzip2},
      {"python lzma", [&](auto& p) { testing::python_zip(p, files, "ZIP_LZMA"); }, importexport::zip_method::lzma},
      {"7zz Deflate64", [&](auto& p) { testing::sevenzip_zip(p, files, "Deflate64"); },
       importexport::zip_method::deflate64},
      {"7zz LZMA with end marker", [&](auto& p) { testing::sevenzip_zip(p, files, "LZMA:eos"); },
       importexport::zip_method::lzma},
      {"hand-made XZ",
       [&](auto& p) {
         // 95 and 93 are the ZIP method numbers of XZ and Zstandard.
         testing::write_file(p, build_zip({{files[0].first, data, 95}, {files[1].first, "", 95}}));
       },
       importexport::zip_method::xz},
      {"hand-made Zstandard",
       [&](auto& p) {
         testing::write_file(p, build_zip({{files[0].first, data, 93}, {files[1].first, "", 93}}));
       },
       importexport::zip_method::zstd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = dir / (c.label + ".zip");
    c.make(path);
    auto archive = open_path(path);
    ASSERT_TRUE(archive) << archive.error();
    ASSERT_EQ(archive->entries().size(), 2u);
    const ZipEntry& big = archive->entries()[0];
    EXPECT_EQ(big.name, "a_teilflaechen.dbf");
    // A tool that quietly chose another method would leave the decoder under test unused, so the
    // recorded method is compared for the packed cases. The stored case is judged by its content.
    if (big.uncompressed_size > 0 && c.method != importexport::zip_method::stored) {
      EXPECT_EQ(big.method, c.method);
    }
    auto read = content(*archive, big);
    ASSERT_TRUE(read) << read.error();
    // Compared as a bool so that a failure prints one size instead of two texts of 190 KB.
    EXPECT_TRUE(*read == data) << "content differs, " << read->size() << " bytes";
    // An entry without content still passes through its decoder and the checks at its end, and has
    // to give an empty string instead of an error.
    auto empty = content(*archive, archive->entries()[1]);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, "");
  }
}

TEST(ZipArchive, NamesComeFromTheUnicodePathFieldTheUtf8FlagOrCodePage437) {
  // The literal is split because a hex escape takes in all hex digits that follow: the c of "chen"
  // would become part of \x84.
  const std::string cp437 =
      "Fl\x84"
      "chen\x94.shp";  // ä and ö in code page 437
  // The first four entries cover the choice of the name: no flag means code page 437, flag 0x0800
  // means UTF-8, and a Unicode path field replaces the stored name if its checksum belongs to that
  // name. With 12345 as checksum the fourth falls back to code page 437.
  const auto archive = open_bytes(build_zip({
      {cp437, "1"},
      {"Fl\xc3\xa4"
       "chen.dbf",
       "2",
       0,
       {},
       {},
       {},
       0x0800},
      {cp437, "3", 0, {}, {}, {}, 0, testing::unicode_path_extra(cp437, "Ölberg_teilflächen.shx")},
      // A path field written for another name is ignored.
      {cp437, "4", 0, {}, {}, {}, 0, testing::unicode_path_extra(cp437, "falsch.shx", 12345)},
      {"Ordner/", ""},
      {"Ordner\\Unter\\", ""},
  }));
  ASSERT_TRUE(archive) << archive.error();
  std::vector<std::string> names;
  for (const auto& e : archive->entries()) names.push_back(e.name);
  // The first and fourth entries end up with the same name and both stay listed. Backslashes are
  // kept as stored.
  EXPECT_EQ(names, (std::vector<std::string>{"Flächenö.shp", "Flächen.dbf", "Ölberg_teilflächen.shx", "Flächenö.shp",
                                             "Ordner/", "Ordner\\Unter\\"}));
  EXPECT_FALSE(archive->entries()[0].is_directory());
  EXPECT_TRUE(archive->entries()[4].is_directory());
  // A trailing backslash marks a folder just as a trailing slash does.
  EXPECT_TRUE(archive->entries()[5].is_directory());
}

// Opening the archive succeeds although two of its entries cannot be unpacked; the refusal comes
// from open_entry(), so the other entries stay usable.
TEST(ZipArchive, EncryptedEntriesAndUnknownMethodsCannotBeOpened) {
  ZipSpec encrypted{"liesmich.txt", "geheim"};
  // Bit 0 of the flags marks an encrypted entry. The data here is plain text, so the flag alone
  // decides.
  encrypted.flags = 0x0001;
  ZipSpec ppmd{"daten.bin", "x", 98};
  ZipSpec link{"verweis_teilflaechen.shp", "/etc/passwd"};
  // The high byte 3 says the entry was made on Unix, which gives the upper half of the external
  // attributes the meaning of a file mode.
  link.made_by = 0x031E;
  // Octal 0120000 is the file type of a symbolic link and 0777 its permissions; shifted by 16 bits
  // they land in the upper half of the field.
  link.external = 0120777u << 16;
  const auto archive = open_bytes(build_zip({encrypted, ppmd, link}));
  ASSERT_TRUE(archive);
  auto a = archive->open_entry(archive->entries()[0]);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "„liesmich.txt“ ist verschlüsselt.");
  auto b = archive->open_entry(archive->entries()[1]);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "„daten.bin“ ist mit einem nicht unterstützten Verfahren gepackt (Methode 98).");
  EXPECT_FALSE(archive->entries()[1].is_link);
  EXPECT_TRUE(archive->entries()[2].is_link);
}

// Each archive opens without complaint, since the directory itself is readable. The fault shows
// while the entry is read, and the message names the entry.
TEST(ZipArchive, AnEntryEndsWithTheCheckOfItsSizeAndChecksum) {
  const std::string data(5000, 'q');
  struct Case {
    std::string label;
    ZipSpec spec;
    std::string error;
  };
  ZipSpec bad_crc{"a.dbf", data, 8};
  // Flipping one bit guarantees a checksum that differs from the right one.
  bad_crc.crc = testing::crc_of(data) ^ 1;
  ZipSpec longer{"b.dbf", data, 8};
  // The directory states 4,999 bytes here and 5,001 in the next spec, while 5,000 arrive in both:
  // one byte off in either direction must be noticed.
  longer.size = data.size() - 1;
  ZipSpec shorter{"c.dbf", data, 8};
  shorter.size = data.size() + 1;
  // The fourth value replaces the packed bytes. The lowest three bits of 0xFF announce a final
  // block of type 3, which Deflate reserves, hence the "invalid block type" in the message.
  ZipSpec broken{"d.dbf", data, 8, std::string("\xff\xff\xff\xff", 4)};
  // The first 10 bytes of a valid stream: the input ends before the final block does, which must
  // not pass for a normal end.
  ZipSpec cut{"e.dbf", data, 8, testing::raw_deflate(data).substr(0, 10)};
  // Position 20 lies behind the 12-byte stream header, so the data is still recognised as XZ and
  // the damage is met later.
  ZipSpec bad_xz{"f.dbf", data, 95, testing::xz_compress(data).replace(20, 4, "????")};
  // A few bytes that claim a terabyte (in the ZIP64 field): the claim must
  // not be taken for what arrives.
  ZipSpec claims_a_terabyte{"g.dbf", "kurz", 8};
  // The largest 32-bit value says that the real size is in the ZIP64 extra field: ID 1, a length
  // of 8 bytes, then the size 2^40, all little-endian.
  claims_a_terabyte.size = 0xFFFFFFFFu;
  claims_a_terabyte.extra = testing::le(0x0001, 2) + testing::le(8, 2) + testing::le(std::uint64_t{1} << 40, 8);
  const std::vector<Case> cases = {
      {"checksum", bad_crc, "„a.dbf“: Prüfsumme (CRC-32) stimmt nicht — die ZIP-Datei ist beschädigt."},
      {"more than stated", longer,
       "„b.dbf“: mehr Daten als im ZIP-Verzeichnis angegeben — die ZIP-Datei ist beschädigt."},
      {"less than stated", shorter,
       "„c.dbf“: weniger Daten als im ZIP-Verzeichnis angegeben — die ZIP-Datei ist beschädigt."},
      {"damaged deflate", broken, "„d.dbf“: Deflate-Daten beschädigt (invalid block type)."},
      {"cut deflate", cut, "„e.dbf“: Daten enden vorzeitig."},
      {"damaged xz", bad_xz, "„f.dbf“: XZ-Daten beschädigt."},
      {"claims a terabyte", claims_a_terabyte,
       "„g.dbf“: weniger Daten als im ZIP-Verzeichnis angegeben — die ZIP-Datei ist beschädigt."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string bytes = build_zip({c.spec});
    const auto archive = open_bytes(bytes);
    ASSERT_TRUE(archive);
    auto read = content(*archive, archive->entries()[0]);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
    // Reading the whole entry at once makes the same checks.
    auto stream = archive->open_entry(archive->entries()[0]);
    ASSERT_TRUE(stream);
    // The highest possible limit keeps "zu groß" out of play even for the claimed terabyte, so the
    // error can only come from the entry itself. A new stream is needed because content() has used
    // up its own.
    auto whole = stream->read_all(std::numeric_limits<std::uint64_t>::max(), "zu groß");
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error(), c.error);
  }
}

TEST(ZipArchive, WhatIsNoIntactArchiveIsRefused) {
  const std::string good = build_zip({{"a_teilflaechen.shp", "inhalt", 8}});
  std::string offset_beyond = good;
  // The end record is 22 bytes long and closes the file. Its last 2 bytes are the comment length
  // and the 4 before them the offset of the directory, now far behind the end of the file.
  offset_beyond.replace(offset_beyond.size() - 6, 4, testing::le(999999, 4));
  std::string too_many = good;
  // The total number of entries stands 12 bytes before the end: 50 are claimed where the directory
  // holds one.
  too_many.replace(too_many.size() - 12, 2, testing::le(50, 2));
  // Cutting 30 bytes removes the whole end record and the last 8 bytes of the directory.
  for (const std::string& bytes : {std::string(), std::string("kein ZIP"), std::string(5000, 'z'),
                                   good.substr(0, good.size() - 30), offset_beyond, too_many}) {
    EXPECT_FALSE(open_bytes(bytes)) << bytes.size() << " bytes";
  }
  const auto archive = open_bytes(good);
  ASSERT_TRUE(archive);
  // A local header that is not where the directory says cannot be opened.
  ZipEntry moved = archive->entries()[0];
  // Three bytes further on there is no local header signature. The entry is a copy, so the
  // archive's own list stays as it was.
  moved.local_header_offset += 3;
  EXPECT_FALSE(archive->open_entry(moved));
}

TEST(ZipArchive, ADirectoryIsReadAPieceAtATimeAndItsCountBoundedByTheEndRecord) {
  // 30,000 entries with long names and extra fields: a directory
  // of several MiB, read through a window of 1 MiB.
  std::vector<ZipSpec> entries;
  for (int i = 0; i < 30'000; ++i) {
    ZipSpec e{"Ordner/" + std::string(60, 'n') + "_" + std::to_string(i) + ".txt", std::to_string(i)};
    // An extra field of 24 bytes: ID, length and 20 bytes of content. Together with a name of up
    // to 77 bytes and the fixed 46, a directory record takes up to 147 bytes, about 4.2 MiB in
    // all, so records can lie across the edge of the window.
    e.extra = testing::le(0xCAFE, 2) + testing::le(20, 2) + std::string(20, 'x');
    entries.push_back(std::move(e));
  }
  const std::string bytes = build_zip(entries);
  const auto archive = open_bytes(bytes);
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->entries().size(), entries.size());
  // Samples 31 names spread over the whole directory; a slip at one window edge would shift the
  // names after it.
  for (std::size_t i = 0; i < entries.size(); i += 997) EXPECT_EQ(archive->entries()[i].name, entries[i].name);
  // The content is the entry's own number, so a wrong offset would show up as another number. A
  // failed read becomes "?" and fails the comparison.
  EXPECT_EQ(content(*archive, archive->entries().back()).value_or("?"), "29999");

  // The limit is inclusive: 30,000 entries pass a limit of 30,000, and one less refuses the
  // archive as a whole instead of shortening the list.
  EXPECT_TRUE(ZipArchive::open(std::make_unique<MemoryZipSource>(bytes), 30'000));
  const auto refused = ZipArchive::open(std::make_unique<MemoryZipSource>(bytes), 29'999);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Das ZIP-Archiv hat mehr als 29999 Einträge.");
}

// The values in the end record decide whether ZIP64 records are looked for. Bytes that merely look
// like a locator must not lead the reader astray, and a ZIP64 archive with a missing or misplaced
// record must not be read as a plain one.
TEST(ZipArchive, Zip64RecordsAreReadOnlyWhereTheEndRecordSaysTheyAreUsed) {
  const std::vector<ZipSpec> entries = {{"a_teilflaechen.shp", "inhalt", 8}, {"b.txt", "zwei"}};
  const std::string plain = build_zip(entries);
  // Last names ending in the locator's signature and 16 more bytes: they
  // are the 20 bytes before the end record, where a ZIP64 archive keeps its
  // locator. The second is a whole locator (no disk, one disk in all, an
  // offset to nowhere), which Python's zipfile reads past.
  const ZipSpec look_alike{std::string("liesmich-PK\x06\x07") + "0123456789abcdef", "drei"};
  // The explicit length of 29 keeps the zero bytes, at the first of which the literal would
  // otherwise end: 9 bytes of text and the 20 of the locator.
  const ZipSpec whole_locator{std::string("liesmich-PK\x06\x07\0\0\0\0ABCDEFGH\x01\0\0\0", 29), "drei"};
  // Exactly 65,535 entries fit the end record's count, which then stands at
  // its largest value without meaning ZIP64.
  std::vector<ZipSpec> most = entries;
  std::vector<std::string> most_names = {"a_teilflaechen.shp", "b.txt"};
  // Adds the numbers 2 to 65,534 to the two entries already there, which makes exactly 65,535.
  for (int i = 2; i < 0xFFFF; ++i) {
    most.push_back({std::to_string(i), ""});
    most_names.push_back(std::to_string(i));
  }
  struct Case {
    std::string label;
    std::string bytes;
    std::vector<std::string> names;  // none: refused with `error`
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a name holding the locator's signature",
       build_zip({entries[0], entries[1], look_alike}),
       {"a_teilflaechen.shp", "b.txt", look_alike.name},
       ""},
      {"a name holding a whole locator",
       build_zip({entries[0], entries[1], whole_locator}),
       {"a_teilflaechen.shp", "b.txt", whole_locator.name},
       ""},
      {"ZIP64 end records", testing::with_zip64_end(plain), {"a_teilflaechen.shp", "b.txt"}, ""},
      {"65,535 entries without ZIP64 records", build_zip(most), most_names, ""},
      {"ZIP64 asked for, no locator", testing::with_zip64_end(plain, false), {}, "ZIP64-Verzeichnis fehlt."},
      {"a locator pointing elsewhere", testing::with_zip64_end(plain, true, 3), {}, "ZIP64-Verzeichnis beschädigt."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto archive = open_bytes(c.bytes);
    // No names means that opening must fail. The loop then goes on, because there is no archive to
    // look into.
    if (c.names.empty()) {
      ASSERT_FALSE(archive);
      EXPECT_EQ(archive.error(), c.error);
      continue;
    }
    ASSERT_TRUE(archive) << archive.error();
    std::vector<std::string> names;
    for (const auto& e : archive->entries()) names.push_back(e.name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(content(*archive, archive->entries()[0]).value_or("?"), "inhalt");
  }
}

// Each entry is marked as encrypted so that open_entry() fails with a message that quotes the
// name; that message is the text under test.
TEST(ZipArchive, MessagesShowTheControlCharactersOfANameAsQuestionMarks) {
  struct Case {
    std::string stored;  // the name's bytes
    std::uint16_t flags;
    std::string shown;
  };
  constexpr std::uint16_t kUtf8 = 0x0800;
  // Each character gives one question mark, however many bytes it has: \r\n becomes two, the
  // two-byte U+0085 one. Names are decoded first, so umlauts survive in both encodings.
  const std::vector<Case> cases = {
      {std::string("liesmich\0.txt", 13), 0, "liesmich?.txt"},
      {"\x1b[2J\x1b[31mrot.txt", 0, "?[2J?[31mrot.txt"},
      {"zeile\r\nzwei\t.txt", 0, "zeile??zwei?.txt"},
      {"entf\x7f.txt", 0, "entf?.txt"},
      {"n\xc2\x85"
       "chste.txt",
       kUtf8, "n?chste.txt"},  // U+0085, a C1 control
      {"gr\xc3\xb6\xc3\x9f"
       "e.txt",
       kUtf8, "größe.txt"},
      {"glocke\x07\x84.txt", 0, "glocke?ä.txt"},  // code page 437: 0x84 is ä
      // Format characters: a right-to-left override (it would turn the rest
      // of the sentence around), a left-to-right isolate, a zero-width space,
      // a byte order mark and a soft hyphen.
      {"rechnung\xe2\x80\xaetxt.exe", kUtf8, "rechnung?txt.exe"},
      {"\xe2\x81\xa6links\xe2\x80\x8b.txt", kUtf8, "?links?.txt"},
      {"\xef\xbb\xbf"
       "an\xc2\xad"
       "trag.txt",
       kUtf8, "?an?trag.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ZipSpec spec{c.stored, "geheim"};
    spec.flags = c.flags | 0x0001;
    const auto archive = open_bytes(build_zip({spec}));
    ASSERT_TRUE(archive);
    auto opened = archive->open_entry(archive->entries()[0]);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "„" + c.shown + "“ ist verschlüsselt.");
  }
  // The name itself keeps its bytes: entries are matched by it.
  const auto archive = open_bytes(build_zip({{std::string("a\0b.txt", 7), "x"}}));
  ASSERT_TRUE(archive);
  // The length 7 includes the zero byte, so the lookup needs the name exactly as stored, not as
  // messages show it.
  EXPECT_NE(archive->find(std::string("a\0b.txt", 7)), nullptr);
}

}  // namespace
}  // namespace tessavon::importexport
