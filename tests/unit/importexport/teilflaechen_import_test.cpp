// The field-shape archive: which entries make the shape set, the order of
// its failures, the limits at the byte, hostile archives, the optional
// workbook, and that nothing unpacked outlives a call.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "importexport/teilflaechen_import.h"
#include "support/shape_import_fixtures.h"

namespace tessavon::importexport {
namespace {

using testing::build_zip;
using testing::ZipSpec;

// The three files of a small shape set, by extension.
struct SetBytes {
  std::string shp, shx, dbf;
};

SetBytes make_set(const std::vector<testing::ShapeRecord>& records) {
  testing::TempDir dir;
  testing::write_shape_set(dir / "s", SHPT_POLYGON, testing::teilflaechen_columns(), records);
  return {testing::read_file(dir / "s.shp"), testing::read_file(dir / "s.shx"), testing::read_file(dir / "s.dbf")};
}

class ShapeArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own temporary directory: what the reader leaves
    // behind there is visible, and nothing of other tests is.
    tmp_ = root_.path() / "a" / "b" / "tmp";
    std::filesystem::create_directories(tmp_);
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    set_ = make_set({testing::teilflaeche("1.01", "112", "2.0"), testing::teilflaeche("2.01", "", {}, 500)});
  }
  void TearDown() override {
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    // Only the program's own temporary folder is there, and it is empty.
    std::vector<std::string> in_tmp;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp_)) {
      in_tmp.push_back(std::filesystem::relative(e.path(), tmp_).string());
    }
    EXPECT_EQ(in_tmp, std::vector<std::string>{own_folder()}) << "the extraction folder was left behind";
  }

  static std::string own_folder() { return "tessavon-" + std::to_string(::geteuid()); }
  // The data directory the reader is given; its temporary folder is not
  // needed while the program's own one can be used.
  std::filesystem::path data_dir() const { return root_.path() / "daten"; }

  std::vector<ZipSpec> set_entries(const std::string& base, std::uint16_t method = 8) const {
    return {{base + ".shp", set_.shp, method}, {base + ".dbf", set_.dbf, method}, {base + ".shx", set_.shx, method}};
  }

  std::filesystem::path archive(const std::vector<ZipSpec>& entries, const std::string& name = "antrag.zip") {
    const auto path = root_.path() / name;
    testing::write_file(path, build_zip(entries));
    return path;
  }

  Result<std::vector<ShapeImportRow>> read(const std::vector<ZipSpec>& entries, const ShapeArchiveLimits& limits = {}) {
    return read_teilflaechen_import(archive(entries), data_dir(), limits);
  }

  std::string error_of(const std::vector<ZipSpec>& entries, const ShapeArchiveLimits& limits = {}) {
    auto r = read(entries, limits);
    EXPECT_FALSE(r) << "read " << (r ? r->size() : 0) << " rows";
    return r ? std::string() : r.error();
  }

  std::vector<std::string> names(const Result<std::vector<ShapeImportRow>>& rows) {
    EXPECT_TRUE(rows) << rows.error();
    std::vector<std::string> out;
    if (rows)
      for (const auto& r : *rows) out.push_back(r.name);
    return out;
  }

  testing::TempDir root_;
  std::filesystem::path tmp_;
  std::optional<std::string> old_tmpdir_;
  SetBytes set_;
};

constexpr std::uint16_t kUtf8 = 0x0800;

TEST_F(ShapeArchive, TheSetIsFoundByItsFileNamesAndUnpackedFlat) {
  EXPECT_EQ(names(read(set_entries("Antrag/2024/ABC_Teilflaechen"))), (std::vector<std::string>{"GP 1.01", "GP 2.01"}));
  // Letter case of the companions does not matter; the folder name does not count.
  EXPECT_EQ(names(read({{"TEILFLÄCHEN.SHP", set_.shp, 8, {}, {}, {}, kUtf8},
                        {"teilflächen.dbf", set_.dbf, 8, {}, {}, {}, kUtf8},
                        {"Teilflächen.SHX", set_.shx, 8, {}, {}, {}, kUtf8}})),
            (std::vector<std::string>{"GP 1.01", "GP 2.01"}));
  // A code page 437 name (ä as 0x84) is a name like any other.
  EXPECT_EQ(names(read(set_entries("betrieb.2024_teilfl\x84"
                                   "chen")))
                .size(),
            2u);
  // Of two sets, the one whose .shp comes later is read.
  const SetBytes other = make_set({testing::teilflaeche("9.01", "112", "2.0")});
  auto two = set_entries("A_teilflaechen");
  two.push_back({"B_teilflaechen.dbf", other.dbf, 8});
  two.push_back({"B_teilflaechen.shx", other.shx, 8});
  two.push_back({"B_teilflaechen.shp", other.shp, 8});
  EXPECT_EQ(names(read(two)), std::vector<std::string>{"GP 9.01"});
  // A later entry of the same name, in another letter case, replaces the earlier.
  auto replaced = set_entries("x_teilflaechen");
  replaced.push_back({"X_TEILFLAECHEN.DBF", other.dbf, 8});
  EXPECT_EQ(names(read(replaced)), (std::vector<std::string>{"GP 9.01"}));
}

TEST_F(ShapeArchive, FailuresInTheirOrder) {
  EXPECT_EQ(read_teilflaechen_import(root_.path() / "fehlt.zip", data_dir()).error(),
            "ZIP-Datei konnte nicht gelesen werden.");
  EXPECT_EQ(read_teilflaechen_import(root_.path(), data_dir()).error(), "ZIP-Datei konnte nicht gelesen werden.");
  const auto fifo = root_.path() / "pipe.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_teilflaechen_import(fifo, data_dir()).error(), "ZIP-Datei konnte nicht gelesen werden.");
  testing::write_file(root_.path() / "kaputt.zip", "PK\x03\x04 das ist kein Archiv");
  EXPECT_EQ(read_teilflaechen_import(root_.path() / "kaputt.zip", data_dir()).error(),
            "Ungültige ZIP-Datei oder beschädigtes Archiv.");

  ZipSpec readme{"Doku/liesmich.txt", "geheim"};
  readme.flags = 0x0001;
  auto with_readme = set_entries("a_teilflaechen");
  with_readme.push_back(readme);
  EXPECT_EQ(error_of(with_readme), "ZIP-Eintrag konnte nicht gelesen werden: „Doku/liesmich.txt“ ist verschlüsselt.");

  auto bad_crc = set_entries("a_teilflaechen");
  bad_crc[1].crc = testing::crc_of(set_.dbf) + 1;
  EXPECT_EQ(error_of(bad_crc), "„a_teilflaechen.dbf“: Prüfsumme (CRC-32) stimmt nicht — die ZIP-Datei ist beschädigt.");

  const std::string none = "Keine Teilflächen-Shape-Datei (*_teilflaechen.shp) im ZIP gefunden.";
  EXPECT_EQ(error_of({{"flaechenuebersicht.xlsx", "x"}}), none);
  EXPECT_EQ(error_of({{"Teilflaechen/antrag.shp", set_.shp}, {"abc_teilflachen.shp", set_.shp}}), none);
  // Decomposed ä (a and a combining diaeresis) is not "ä".
  EXPECT_EQ(error_of({{"teilfla\xcc\x88"
                       "chen.shp",
                       set_.shp,
                       0,
                       {},
                       {},
                       {},
                       kUtf8}}),
            none);
  EXPECT_EQ(error_of({{"x_teilflaechen.shp/", ""}}), none);

  const std::string incomplete = "Teilflächen-Shape unvollständig — .dbf und .shx werden neben .shp benötigt.";
  EXPECT_EQ(error_of({{"a_teilflaechen.shp", set_.shp}, {"a_teilflaechen.shx", set_.shx}}), incomplete);
  EXPECT_EQ(error_of({{"a_teilflaechen.shp", set_.shp},
                      {"a_teilflaechen_attribute.dbf", set_.dbf},
                      {"a_teilflaechen.shx", set_.shx}}),
            incomplete);
  EXPECT_EQ(error_of({{"a_teilflaechen.shp", set_.shp}, {"a_teilflaechen.dbf", set_.dbf}, {"a.shx", set_.shx}}),
            incomplete);

  // The shape reader's own failures come through unchanged.
  auto broken = set_entries("a_teilflaechen");
  broken[0].data = set_.shp.substr(0, 40);
  EXPECT_EQ(error_of(broken),
            "Shape-Datei konnte nicht gelesen werden: Der Kopf der .shp- oder .shx-Datei ist ungültig.");
}

TEST_F(ShapeArchive, EveryTeilflaechenEntryCountsAgainstTheLimitsAtTheByte) {
  constexpr std::uint64_t kLimit = 209'715'200;
  const std::string_view zero("\0", 1);
  const auto at_limit = testing::deflate_repeated("", zero, kLimit, "");
  const auto past_limit = testing::deflate_repeated("", zero, kLimit + 1, "");
  auto accepted = set_entries("a_teilflaechen");
  accepted.push_back(testing::deflated_entry("a_teilflaechen_karte.pdf", at_limit));
  EXPECT_EQ(names(read(accepted)).size(), 2u);
  auto refused = set_entries("a_teilflaechen");
  refused.insert(refused.begin(), testing::deflated_entry("a_teilflaechen_karte.pdf", past_limit));
  EXPECT_EQ(error_of(refused), "Shape-Datei im ZIP überschreitet die erlaubte Größe.");
  // An entry without the word is never unpacked, whatever its size.
  auto other = set_entries("a_teilflaechen");
  other.push_back(testing::deflated_entry("karte.pdf", past_limit));
  EXPECT_EQ(names(read(other)).size(), 2u);
}

TEST_F(ShapeArchive, WhatOneArchiveUnpacksIsBoundedInTotal) {
  const ShapeArchiveLimits defaults;
  EXPECT_EQ(defaults.total_bytes, 629'145'600u);
  EXPECT_EQ(defaults.entries, 64u);

  // Many small, highly compressible entries: the 65th ends the reading.
  const auto mebibyte = testing::deflate_repeated("", std::string_view("\0", 1), 1 << 20, "");
  std::vector<ZipSpec> bomb = set_entries("a_teilflaechen");
  for (int i = 0; i < 61; ++i) {
    bomb.push_back(testing::deflated_entry("teilflaechen_" + std::to_string(i) + ".bin", mebibyte));
  }
  EXPECT_EQ(names(read(bomb)).size(), 2u);  // 64 entries
  bomb.push_back({"teilflaechen_last.bin", "x"});
  EXPECT_EQ(error_of(bomb), "Das ZIP-Archiv enthält zu viele Einträge der Shape-Datei (höchstens 64).");

  // The byte total, at the byte.
  const std::uint64_t set_bytes = set_.shp.size() + set_.dbf.size() + set_.shx.size();
  ShapeArchiveLimits small;
  small.total_bytes = set_bytes + 1000;
  auto filled = set_entries("a_teilflaechen");
  filled.push_back({"teilflaechen.prj", std::string(600, 'p')});
  filled.push_back({"teilflaechen.cpg", std::string(400, 'c')});
  EXPECT_EQ(names(read(filled, small)).size(), 2u);
  filled.back().data += "c";
  EXPECT_EQ(error_of(filled, small), "Shape-Datei im ZIP überschreitet die erlaubte Größe.");
}

TEST_F(ShapeArchive, EntryNamesAndLinksNeverLeadOutOfTheFolder) {
  ZipSpec link{"Antrag/verweis_teilflaechen.prj", "../../../../outside_link_teilflaechen.prj"};
  link.made_by = 0x031E;
  link.external = 0120777u << 16;
  const std::string absolute = (root_.path() / "abs_teilflaechen.dbf").string();
  const auto rows = read({{"../../x_teilflaechen.shp", set_.shp, 8},
                          {absolute, set_.dbf, 8},
                          {"C:\\Daten\\..\\x_teilflaechen.shx", set_.shx, 8},
                          {"D:x_teilflaechen.cpg", "UTF-8"},
                          {"x_teilflaechen.cpg:stream", "UTF-8"},
                          {"Antrag/..", "nichts"},
                          link});
  // ../../x_teilflaechen.shp, /…/abs_teilflaechen.dbf: the base names differ, so incomplete …
  ASSERT_FALSE(rows);
  // … but nothing was written anywhere else.
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root_.path())) {
    found.push_back(std::filesystem::relative(e.path(), root_.path()).string());
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"a", "a/b", "a/b/tmp", "a/b/tmp/" + own_folder(), "antrag.zip"}));

  // With matching names the set is read from its flat copies.
  EXPECT_EQ(names(read({{"../../x_teilflaechen.shp", set_.shp, 8},
                        {"/tmp/../x_teilflaechen.dbf", set_.dbf, 8},
                        {"C:\\Daten\\x_teilflaechen.shx", set_.shx, 8},
                        link}))
                .size(),
            2u);
  // A link is no file of the set.
  auto linked = set_entries("y_teilflaechen");
  linked[1].made_by = 0x031E;
  linked[1].external = 0120777u << 16;
  EXPECT_EQ(error_of(linked), "Teilflächen-Shape unvollständig — .dbf und .shx werden neben .shp benötigt.");
}

TEST_F(ShapeArchive, TheWorkbookOnlyFillsInAndNeverFails) {
  // Record 2.01 has neither code nor area of its own.
  const auto workbook = [](std::uint64_t padding = 0) {
    return testing::make_workbook(
        {{"HNF", testing::sheet_xml(
                     {"<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Nr.</t></is></c><c r=\"B1\" t=\"inlineStr\"><is>"
                      "<t>NC</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>Fläche</t></is></c></row>",
                      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>2.01</t></is></c><c r=\"B2\" t=\"inlineStr\">"
                      "<is><t>121</t></is></c><c r=\"C2\"><v>2.1</v></c></row>"})}},
        "", "", padding);
  };
  const auto filled = [&](const std::vector<ZipSpec>& entries) {
    auto rows = read(entries);
    EXPECT_TRUE(rows) << rows.error();
    if (!rows || rows->size() != 2) return false;
    return (*rows)[1].kultur == std::optional<std::string>("Wintergerste") && (*rows)[1].groesse_ha == 2.1;
  };
  const std::string base = workbook();
  const std::uint64_t limit = 52'428'800;
  // Padding grows the workbook by its size plus the overhead of one more stored entry.
  const std::string one_entry_overhead = workbook(1);
  const std::uint64_t overhead = one_entry_overhead.size() - base.size() - 1;
  const std::string at_limit = workbook(limit - base.size() - overhead);
  ASSERT_EQ(at_limit.size(), limit);
  const std::string past_limit = workbook(limit - base.size() - overhead + 1);

  const auto with = [&](const std::string& name, const std::string& bytes) {
    auto entries = set_entries("a_teilflaechen");
    entries.insert(entries.begin(), {name, bytes, 8, {}, {}, {}, kUtf8});
    return entries;
  };
  EXPECT_TRUE(filled(with("Flächenübersicht 2024.xlsx", base)));
  EXPECT_TRUE(filled(with("Flaechenuebersicht/daten.xlsx", base)));
  EXPECT_TRUE(filled(with("flaechenuebersicht.xlsx", at_limit)));
  EXPECT_FALSE(filled(with("flaechenuebersicht.xlsx", past_limit)));
  EXPECT_FALSE(filled(with("Übersicht.xlsx", base)));
  EXPECT_FALSE(filled(with("flaechenuebersicht.xlsm", base)));
  EXPECT_FALSE(filled(with("flaechenuebersicht.xls", base)));
  EXPECT_FALSE(filled(with("flaechenuebersicht.xlsx", base.substr(0, base.size() / 2))));
  // Only the first matching workbook counts.
  auto two = with("b_flaechenuebersicht.xlsx", base);
  two.insert(two.begin(), {"a_flaechenuebersicht.xlsx", "kaputt"});
  EXPECT_FALSE(filled(two));
}

}  // namespace
}  // namespace tessavon::importexport
