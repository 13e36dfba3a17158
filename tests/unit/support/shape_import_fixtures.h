// Fixtures of the field-shape import, made in the tests: shape sets written
// with shapelib's own writer, ZIP archives assembled by hand or written by
// other tools (python3's zipfile, 7zz), and small XLSX workbooks.
#pragma once

#include <gtest/gtest.h>

#include <bzlib.h>
#include <lzma.h>
#include <shapefil.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "support/test_support.h"

namespace tessavon::testing {

// ---- shape sets ----

using XY = std::pair<double, double>;
using Ring = std::vector<XY>;

// A rectangle in UTM 33N metres, wound clockwise as shape files wind outer
// rings (first point repeated at the end).
inline Ring utm_rect(double x0, double y0, double width, double height) {
  return {{x0, y0}, {x0, y0 + height}, {x0 + width, y0 + height}, {x0 + width, y0}, {x0, y0}};
}

inline Ring reversed(Ring r) { return Ring(r.rbegin(), r.rend()); }

struct DbfColumn {
  std::string name;
  char type = 'C';  // C, N, L, F, D
  int width = 20;
  int decimals = 0;
};

struct ShapeRecord {
  int type = SHPT_POLYGON;
  std::vector<Ring> rings;
  // Per column, in column order: the field's text as stored (none: the
  // writer's NULL value: blanks, or asterisks in a numeric column).
  std::vector<std::optional<std::string>> values;
};

// Writes base.shp/.shx/.dbf with shapelib's writer.
inline void write_shape_set(const std::filesystem::path& base, int file_type, const std::vector<DbfColumn>& columns,
                            const std::vector<ShapeRecord>& records) {
  std::filesystem::create_directories(base.parent_path());
  SHPHandle shp = SHPCreate(base.c_str(), file_type);
  ASSERT_NE(shp, nullptr);
  DBFHandle dbf = DBFCreate((base.string() + ".dbf").c_str());
  ASSERT_NE(dbf, nullptr);
  for (const auto& c : columns) ASSERT_GE(DBFAddNativeFieldType(dbf, c.name.c_str(), c.type, c.width, c.decimals), 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    std::vector<int> starts;
    std::vector<double> xs, ys, zs;
    for (const auto& ring : r.rings) {
      starts.push_back(static_cast<int>(xs.size()));
      for (const auto& [x, y] : ring) {
        xs.push_back(x);
        ys.push_back(y);
        zs.push_back(42.0);
      }
    }
    SHPObject* o = r.type == SHPT_NULL
                       ? SHPCreateSimpleObject(SHPT_NULL, 0, nullptr, nullptr, nullptr)
                       : SHPCreateObject(r.type, -1, static_cast<int>(starts.size()), starts.data(), nullptr,
                                         static_cast<int>(xs.size()), xs.data(), ys.data(), zs.data(), zs.data());
    ASSERT_GE(SHPWriteObject(shp, -1, o), 0);
    SHPDestroyObject(o);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const auto& v = c < r.values.size() ? r.values[c] : std::nullopt;
      const int row = static_cast<int>(i), field = static_cast<int>(c);
      if (v) {
        ASSERT_TRUE(DBFWriteAttributeDirectly(dbf, row, field, const_cast<char*>(v->c_str())));
      } else {
        ASSERT_TRUE(DBFWriteNULLAttribute(dbf, row, field));
      }
    }
  }
  SHPClose(shp);
  DBFClose(dbf);
}

// The usual attribute columns of an application's Teilflächen table.
inline std::vector<DbfColumn> teilflaechen_columns() {
  return {{"Nummer", 'C', 12}, {"Art", 'C', 10}, {"FLIK", 'C', 16}, {"NC", 'C', 5}, {"GEM_FL", 'N', 12, 4}};
}

// One main-use partial area of about 2 ha near (400000, 5800000).
inline ShapeRecord teilflaeche(const std::string& nummer, const std::string& nc, std::optional<std::string> area,
                               double offset = 0.0) {
  return ShapeRecord{SHPT_POLYGON,
                     {utm_rect(400000 + offset, 5800000, 100, 200)},
                     {nummer, std::nullopt, std::string("DEBBLI0" + nummer), nc, std::move(area)}};
}

// ---- ZIP archives ----

inline std::uint32_t crc_of(std::string_view data) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline std::string raw_deflate(std::string_view data, int level = 9) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// `head`, `count` copies of `unit` and `tail`, deflated a piece at a time
// (the whole is never held), with the CRC-32 and size of what it unpacks to.
struct Deflated {
  std::string bytes;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

inline Deflated deflate_repeated(std::string_view head, std::string_view unit, std::uint64_t count,
                                 std::string_view tail) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Deflated out;
  uLong crc = 0;
  const std::uint64_t per_block =
      std::max<std::uint64_t>(1, (std::uint64_t{1} << 20) / std::max<std::size_t>(1, unit.size()));
  std::string block;
  for (std::uint64_t i = 0; i < std::min(per_block, count); ++i) block += unit;
  char buffer[1 << 16];
  const auto feed = [&](std::string_view piece, bool last) {
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
    out.size += piece.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.bytes.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(head, false);
  for (std::uint64_t left = count; left > 0;) {
    const std::uint64_t n = std::min(left, per_block);
    feed(std::string_view(block).substr(0, static_cast<std::size_t>(n * unit.size())), false);
    left -= n;
  }
  feed(tail, true);
  deflateEnd(&z);
  out.crc = static_cast<std::uint32_t>(crc);
  return out;
}

inline std::string xz_compress(std::string_view data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t pos = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()),
                                    data.size(), reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()),
            LZMA_OK);
  out.resize(pos);
  return out;
}

inline std::string zstd_compress(std::string_view data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 19);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

inline std::string le(std::uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// One entry of a hand-assembled archive.
struct ZipSpec {
  std::string name;  // the name bytes as stored
  std::string data;  // the content (what the CRC and size describe)
  std::uint16_t method = 0;
  std::optional<std::string> compressed;  // the stored bytes; by default made from `data` by `method`
  std::optional<std::uint32_t> crc;       // by default that of `data`
  std::optional<std::uint64_t> size;      // by default that of `data`
  std::uint16_t flags = 0;
  std::string extra;
  std::uint16_t made_by = 20;  // high byte 3: Unix
  std::uint32_t external = 0;
};

inline std::string compress_for(const ZipSpec& e) {
  if (e.compressed) return *e.compressed;
  switch (e.method) {
    case 8: return raw_deflate(e.data);
    case 93: return zstd_compress(e.data);
    case 95: return xz_compress(e.data);
    default: return e.data;
  }
}

// An entry of `d`'s bytes, deflated.
inline ZipSpec deflated_entry(const std::string& name, const Deflated& d) {
  return ZipSpec{name, "", 8, d.bytes, d.crc, d.size};
}

// The Info-ZIP Unicode path field for a stored name.
inline std::string unicode_path_extra(std::string_view stored_name, std::string_view utf8_name,
                                      std::optional<std::uint32_t> crc = std::nullopt) {
  const std::string body = std::string(1, '\x01') + le(crc.value_or(crc_of(stored_name)), 4) + std::string(utf8_name);
  return le(0x7075, 2) + le(body.size(), 2) + body;
}

inline std::string build_zip(const std::vector<ZipSpec>& entries) {
  std::string out, directory;
  for (const auto& e : entries) {
    const std::string payload = compress_for(e);
    const std::uint32_t crc = e.crc.value_or(crc_of(e.data));
    const std::uint64_t size = e.size.value_or(e.data.size());
    const std::uint64_t offset = out.size();
    out += le(0x04034b50, 4) + le(20, 2) + le(e.flags, 2) + le(e.method, 2) + le(0, 4) + le(crc, 4) +
           le(payload.size(), 4) + le(size, 4) + le(e.name.size(), 2) + le(e.extra.size(), 2) + e.name + e.extra;
    out += payload;
    directory += le(0x02014b50, 4) + le(e.made_by, 2) + le(20, 2) + le(e.flags, 2) + le(e.method, 2) + le(0, 4) +
                 le(crc, 4) + le(payload.size(), 4) + le(size, 4) + le(e.name.size(), 2) + le(e.extra.size(), 2) +
                 le(0, 2) + le(0, 2) + le(0, 2) + le(e.external, 4) + le(offset, 4) + e.name + e.extra;
  }
  const std::uint64_t directory_offset = out.size();
  out += directory;
  out += le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(entries.size(), 2) + le(entries.size(), 2) +
         le(directory.size(), 4) + le(directory_offset, 4) + le(0, 2);
  return out;
}

// The end of an archive whose directory of `entries` entries, `size` bytes
// at `offset`, ends at `record_at`: a ZIP64 end record there, its locator
// (none when `locator` is false; pointing at `locator_offset` when given)
// and an end record whose counts, size and offset stand at their largest.
inline std::string zip64_end(std::uint64_t entries, std::uint64_t size, std::uint64_t offset, std::uint64_t record_at,
                             bool locator = true, std::optional<std::uint64_t> locator_offset = std::nullopt) {
  std::string out = le(0x06064b50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) + le(entries, 8) +
                    le(entries, 8) + le(size, 8) + le(offset, 8);
  if (locator) out += le(0x07064b50, 4) + le(0, 4) + le(locator_offset.value_or(record_at), 8) + le(1, 4);
  return out + le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(0xFFFF, 2) + le(0xFFFF, 2) + le(0xFFFFFFFF, 4) +
         le(0xFFFFFFFF, 4) + le(0, 2);
}

// The field of the end record of `zip` (as `build_zip` writes it: no
// archive comment) at `at`, `bytes` long.
inline std::uint64_t end_record_field(const std::string& zip, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(zip[zip.size() - 22 + at + i]);
  return v;
}

// `zip` (as `build_zip` writes it) with ZIP64 end records.
inline std::string with_zip64_end(const std::string& zip, bool locator = true,
                                  std::optional<std::uint64_t> locator_offset = std::nullopt) {
  const std::string body = zip.substr(0, zip.size() - 22);
  return body + zip64_end(end_record_field(zip, 10, 2), end_record_field(zip, 12, 4), end_record_field(zip, 16, 4),
                          body.size(), locator, locator_offset);
}

inline void run_or_fail(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// An archive written by python3's zipfile; `compression` is one of
// ZIP_STORED, ZIP_DEFLATED, ZIP_BZIP2, ZIP_LZMA.
inline void python_zip(const std::filesystem::path& target,
                       const std::vector<std::pair<std::string, std::string>>& files, const std::string& compression) {
  TempDir work;
  Json names = Json::array();
  for (std::size_t i = 0; i < files.size(); ++i) {
    write_file(work / std::to_string(i), files[i].second);
    names.push_back(files[i].first);
  }
  write_file(work / "make.py",
             "import json, sys, zipfile\n"
             "names = json.loads(open(sys.argv[2], encoding='utf-8').read())\n"
             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile." +
                 compression +
                 ") as z:\n"
                 "    for i, name in enumerate(names):\n"
                 "        z.writestr(name, open(sys.argv[3] + '/' + str(i), 'rb').read())\n");
  write_file(work / "names.json", write_json(names));
  run_or_fail("python3 '" + (work / "make.py").string() + "' '" + target.string() + "' '" +
              (work / "names.json").string() + "' '" + work.path().string() + "'");
}

// An archive of the files written by Debian's 7zz with the given method
// ("Deflate64", "BZip2", …); entries are named like the files.
inline void sevenzip_zip(const std::filesystem::path& target,
                         const std::vector<std::pair<std::string, std::string>>& files, const std::string& method) {
  TempDir work;
  for (const auto& [name, data] : files) write_file(work / name, data);
  run_or_fail("cd '" + work.path().string() + "' && 7zz a -bso0 -bsp0 -tzip -mm=" + method + " '" + target.string() +
              "' " + [&] {
                std::string list;
                for (const auto& f : files) list += "'" + f.first + "' ";
                return list;
              }());
}

// ---- workbooks ----

struct WorkbookSheet {
  std::string name;
  std::string xml;                 // the whole sheet part
  std::string kind = "worksheet";  // the relationship type's last word ("chartsheet")
};

// The parts every workbook has for these sheets (package and workbook
// relationships, the sheet list), with relationships to shared strings and
// styles where asked; the sheets, shared strings and styles themselves are
// the caller's.
inline std::vector<ZipSpec> workbook_frame(const std::vector<WorkbookSheet>& sheets, bool shared_strings, bool styles) {
  std::string workbook =
      R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)";
  std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    workbook += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + sheets[i].kind +
            "\" "
            "Target=\"worksheets/sheet" +
            n + ".xml\"/>";
  }
  workbook += "</sheets></workbook>";
  if (shared_strings) {
    rels +=
        R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
  }
  if (styles) {
    rels +=
        R"(<Relationship Id="rIdT" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
  }
  rels += "</Relationships>";
  return {
      ZipSpec{
          "_rels/.rels",
          R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)",
          8},
      ZipSpec{"xl/workbook.xml", workbook, 8}, ZipSpec{"xl/_rels/workbook.xml.rels", rels, 8}};
}

// A minimal XLSX: the sheets in order, shared strings and styles as given.
inline std::string make_workbook(const std::vector<WorkbookSheet>& sheets, const std::string& shared_strings = "",
                                 const std::string& styles = "", std::uint64_t padding = 0) {
  std::vector<ZipSpec> parts = workbook_frame(sheets, !shared_strings.empty(), !styles.empty());
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    parts.push_back(ZipSpec{"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i].xml, 8});
  }
  if (!shared_strings.empty()) parts.push_back(ZipSpec{"xl/sharedStrings.xml", shared_strings, 8});
  if (!styles.empty()) parts.push_back(ZipSpec{"xl/styles.xml", styles, 8});
  if (padding > 0) parts.push_back(ZipSpec{"xl/media/padding.bin", std::string(padding, '\0'), 0});
  return build_zip(parts);
}

// `make_workbook` (no shared strings, no styles) whose every part declares
// `encoding` in its XML declaration; the sheets' bytes are the caller's, in
// that encoding.
inline std::string make_workbook_declaring(std::string_view encoding, const std::vector<WorkbookSheet>& sheets) {
  std::vector<ZipSpec> parts = workbook_frame(sheets, false, false);
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    parts.push_back(ZipSpec{"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i].xml, 8});
  }
  const std::string utf8 = "encoding=\"UTF-8\"";
  for (auto& part : parts) {
    if (const auto at = part.data.find(utf8); at != std::string::npos) {
      part.data.replace(at, utf8.size(), "encoding=\"" + std::string(encoding) + "\"");
    }
  }
  return build_zip(parts);
}

// A worksheet part from rows of cells given as raw <c> elements.
inline std::string sheet_xml(const std::vector<std::string>& rows) {
  std::string xml =
      R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
  for (const auto& r : rows) xml += r;
  return xml + "</sheetData></worksheet>";
}

// Cells and rows of a sheet part, as raw elements.
inline std::string text_cell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}
inline std::string number_cell(const std::string& ref, const std::string& value, int style = 0) {
  return "<c r=\"" + ref + "\" s=\"" + std::to_string(style) + "\"><v>" + value + "</v></c>";
}
inline std::string shared_cell(const std::string& ref, int index) {
  return "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
}
inline std::string row(int r, const std::string& cells) {
  return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>";
}

// A sheet with the usual three columns and one parcel.
inline std::string parcel_sheet(const std::string& nummer, const std::string& nc) {
  return sheet_xml({row(1, text_cell("A1", "Nr.") + text_cell("B1", "NC") + text_cell("C1", "Fläche")),
                    row(2, text_cell("A2", nummer) + text_cell("B2", nc) + number_cell("C2", "1.5"))});
}

// ---- workbooks that claim much ----

inline constexpr std::string_view kSheetHead =
    R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
inline constexpr std::string_view kSheetTail = "</sheetData></worksheet>";

// A sheet "HNF" whose header names the columns Nr., NC and Fläche from shared
// strings 0 to 2 and whose second row gives parcel 2.01 (shared strings 3
// and 4) the code 121 and 2.1 ha; the shared strings hold these five and
// then `count` times `filler`.
inline std::string workbook_with_shared_strings(std::uint64_t count, std::string_view filler = "<si/>") {
  std::vector<ZipSpec> parts = workbook_frame({{"HNF", ""}}, true, false);
  parts.push_back(
      {"xl/worksheets/sheet1.xml",
       std::string(kSheetHead) +
           R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>)"
           R"(<row r="2"><c r="A2" t="s"><v>3</v></c><c r="B2" t="s"><v>4</v></c><c r="C2"><v>2.1</v></c></row>)" +
           std::string(kSheetTail),
       8});
  parts.push_back(deflated_entry(
      "xl/sharedStrings.xml",
      deflate_repeated(
          R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
          "<si><t>Nr.</t></si><si><t>NC</t></si><si><t>Fläche</t></si><si><t>2.01</t></si><si><t>121</t></si>",
          filler, count, "</sst>")));
  return build_zip(parts);
}

// The same header and row of parcel 2.01 as inline strings (six cells),
// then a row of `count` cells `cell`.
inline std::string workbook_with_cells(std::uint64_t count, std::string_view cell = "<c><v>1</v></c>") {
  std::vector<ZipSpec> parts = workbook_frame({{"HNF", ""}}, false, false);
  parts.push_back(deflated_entry(
      "xl/worksheets/sheet1.xml",
      deflate_repeated(
          std::string(kSheetHead) +
              R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Nr.</t></is></c><c r="B1" t="inlineStr"><is><t>NC</t></is></c>)"
              R"(<c r="C1" t="inlineStr"><is><t>Fläche</t></is></c></row><row r="2"><c r="A2" t="inlineStr"><is><t>2.01</t></is></c>)"
              R"(<c r="B2" t="inlineStr"><is><t>121</t></is></c><c r="C2"><v>2.1</v></c></row><row r="3">)",
          cell, count, "</row>" + std::string(kSheetTail))));
  return build_zip(parts);
}

}  // namespace tessavon::testing
