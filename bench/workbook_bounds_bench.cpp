// Measures what the field-shape import's preview and import claim when the
// archive's parcel-overview workbook unpacks to far more than one workbook
// may claim: archives of a few kilobytes holding 10,000,000 empty shared
// strings or 6,000,000 number cells, and one whose workbook's directory
// lists 800,000 entries. Beside them the same set without a workbook, and
// workbooks that stay just within the bounds: 1,000,000 cells in 500,000
// rows, each a parcel of its own, and 1,000,000 rows of one cell each
// (about what a workbook within its limits can still cost).
//
// Each command runs through the dispatcher in a fresh process of this
// program on a copy of a migrated database with the demo farm. The table
// gives, as the median of R runs, the command's wall time, its CPU time
// (user and system, all threads) and the most memory it held above the
// idle program: the peak resident set during the command (VmHWM, reset
// just before it) less the resident set just before it. The last column
// gives that memory for a preview followed by the import in one process,
// as the window runs them. The allocator is set up as the programs set it.
//
//   workbook_bounds_bench [--runs R] [--keep DIR]
//   workbook_bounds_bench --peak preview|import|both ARCHIVE DATA_DIR   (the child)
//
// --keep DIR writes the archives into DIR (which must not exist) and leaves
// them there.
#include <malloc.h>
#include <shapefil.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_tables.h"
#include "bench_support.h"
#include "core/allocator.h"
#include "core/app_config.h"
#include "core/error_log.h"
#include "core/files.h"
#include "database/open.h"
#include "database/pool.h"
#include "shell/dispatcher.h"
#include "shell/task_pool.h"

namespace {

using namespace tessavon;
namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& what) { bench::die("workbook_bounds_bench", what); }

std::string le(std::uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Deflated bytes with the CRC-32 and size of what they unpack to.
struct Packed {
  std::string bytes;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

// Raw Deflate of the pieces `next` hands out until it returns false, a
// piece at a time (the whole is never held).
template <class Next>
Packed deflate_pieces(Next&& next) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Packed out;
  uLong crc = 0;
  std::string piece;
  char buffer[1 << 16];
  bool more = true;
  while (more) {
    piece.clear();
    more = next(piece);
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
    out.size += piece.size();
    z.next_in = reinterpret_cast<Bytef*>(piece.data());
    z.avail_in = static_cast<uInt>(piece.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, more ? Z_NO_FLUSH : Z_FINISH);
      out.bytes.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  out.crc = static_cast<std::uint32_t>(crc);
  return out;
}

Packed pack(const std::string& text) {
  bool done = false;
  return deflate_pieces([&](std::string& piece) {
    if (!done) piece = text;
    done = true;
    return false;
  });
}

// `head`, `count` times `unit`, `tail`.
Packed pack_repeated(const std::string& head, const std::string& unit, std::uint64_t count, const std::string& tail) {
  std::uint64_t left = count;
  bool started = false;
  return deflate_pieces([&](std::string& piece) {
    if (!started) {
      piece = head;
      started = true;
      return true;
    }
    for (int i = 0; i < 65536 && left > 0; ++i, --left) piece += unit;
    if (left > 0) return true;
    piece += tail;
    return false;
  });
}

// A ZIP of deflated entries.
std::string zip_of(const std::vector<std::pair<std::string, Packed>>& entries) {
  std::string out, directory;
  for (const auto& [name, p] : entries) {
    const std::uint64_t offset = out.size();
    const std::string common = le(20, 2) + le(0, 2) + le(8, 2) + le(0, 4) + le(p.crc, 4) + le(p.bytes.size(), 4) +
                               le(p.size, 4) + le(name.size(), 2) + le(0, 2);
    out += le(0x04034b50, 4) + common + name + p.bytes;
    directory +=
        le(0x02014b50, 4) + le(20, 2) + common + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(offset, 4) + name;
  }
  const std::uint64_t at = out.size();
  return out + directory + le(0x06054b50, 4) + le(0, 4) + le(entries.size(), 2) + le(entries.size(), 2) +
         le(directory.size(), 4) + le(at, 4) + le(0, 2);
}

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kPackage = "http://schemas.openxmlformats.org/package/2006/relationships";

// A workbook of one sheet "HNF" (and shared strings when given).
std::string workbook_of(const Packed& sheet, const Packed* shared_strings) {
  std::string rels = "<Relationships xmlns=\"" + kPackage + "\"><Relationship Id=\"rId1\" Type=\"" + kRelationships +
                     "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  if (shared_strings) {
    rels += "<Relationship Id=\"rId2\" Type=\"" + kRelationships + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
  }
  std::vector<std::pair<std::string, Packed>> parts = {
      {"_rels/.rels", pack("<Relationships xmlns=\"" + kPackage + "\"><Relationship Id=\"rId1\" Type=\"" +
                           kRelationships + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>")},
      {"xl/workbook.xml", pack("<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRelationships +
                               "\"><sheets><sheet name=\"HNF\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")},
      {"xl/_rels/workbook.xml.rels", pack(rels + "</Relationships>")},
      {"xl/worksheets/sheet1.xml", sheet}};
  if (shared_strings) parts.push_back({"xl/sharedStrings.xml", *shared_strings});
  return zip_of(parts);
}

const std::string kSheetHead = "<worksheet xmlns=\"" + kMain + "\"><sheetData>";
const std::string kSheetTail = "</sheetData></worksheet>";
const std::string kHeader =
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Nr.</t></is></c><c r=\"B1\" "
    "t=\"inlineStr\"><is><t>NC</t></is></c></row>";

std::string many_shared_strings() {
  const Packed sheet = pack(kSheetHead +
                            "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
                            "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\" t=\"s\"><v>3</v></c></row>" +
                            kSheetTail);
  const Packed strings = pack_repeated(
      "<sst xmlns=\"" + kMain + "\"><si><t>Nr.</t></si><si><t>NC</t></si><si><t>2.01</t></si><si><t>121</t></si>",
      "<si/>", 10'000'000, "</sst>");
  return workbook_of(sheet, &strings);
}

std::string many_cells() {
  return workbook_of(
      pack_repeated(kSheetHead + kHeader + "<row r=\"2\">", "<c><v>1</v></c>", 6'000'000, "</row>" + kSheetTail),
      nullptr);
}

// A workbook whose directory goes on to list 800,000 more entries, each
// naming its first part again (45 MB unpacked; the archive's entries are
// counted from its end record).
std::string many_directory_entries() {
  const std::string zip = workbook_of(pack(kSheetHead + kHeader + kSheetTail), nullptr);
  const auto field = [&](std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(zip[zip.size() - 22 + at + i]);
    return v;
  };
  const std::uint64_t entries = field(10, 2), size = field(12, 4), offset = field(16, 4);
  const auto le16_at = [&](std::uint64_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]) |
                                    (static_cast<unsigned char>(zip[at + 1]) << 8));
  };
  const std::string first = zip.substr(offset, 46 + le16_at(offset + 28) + le16_at(offset + 30));
  constexpr std::uint64_t kMore = 800'000;
  std::string out = zip.substr(0, zip.size() - 22);
  out.reserve(out.size() + kMore * first.size() + 100);
  for (std::uint64_t i = 0; i < kMore; ++i) out += first;
  const std::uint64_t record_at = out.size();
  out += le(0x06064b50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 8) + le(entries + kMore, 8) +
         le(entries + kMore, 8) + le(size + kMore * first.size(), 8) + le(offset, 8);
  out += le(0x07064b50, 4) + le(0, 4) + le(record_at, 8) + le(1, 4);
  return out + le(0x06054b50, 4) + le(0, 4) + le(0xFFFF, 2) + le(0xFFFF, 2) + le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) +
         le(0, 2);
}

// 500,000 rows of a parcel number and a code: 1,000,000 cells, the bound.
std::string cells_at_the_bound() {
  std::uint64_t row = 1;
  bool started = false;
  const Packed sheet = deflate_pieces([&](std::string& piece) {
    if (!started) {
      piece = kSheetHead + kHeader;
      started = true;
      return true;
    }
    for (int i = 0; i < 10'000 && row < 500'000; ++i) {
      ++row;
      piece +=
          "<row><c><v>" + std::to_string(row) + "</v></c><c><v>" + std::to_string(100 + row % 900) + "</v></c></row>";
    }
    if (row < 500'000) return true;
    piece += kSheetTail;
    return false;
  });
  return workbook_of(sheet, nullptr);
}

// 1,000,000 rows of a parcel number alone, under a header of one cell:
// the cell bound reached by rows rather than by columns.
std::string rows_at_the_bound() {
  std::uint64_t row = 1;
  bool started = false;
  const Packed sheet = deflate_pieces([&](std::string& piece) {
    if (!started) {
      piece = kSheetHead + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Nr.</t></is></c></row>";
      started = true;
      return true;
    }
    for (int i = 0; i < 10'000 && row < 1'000'000; ++i) {
      ++row;
      piece += "<row><c><v>" + std::to_string(row) + "</v></c></row>";
    }
    if (row < 1'000'000) return true;
    piece += kSheetTail;
    return false;
  });
  return workbook_of(sheet, nullptr);
}

// The Teilflächen set of two parcels, as files of `folder`.
std::vector<std::pair<std::string, Packed>> shape_set(const fs::path& folder) {
  const fs::path base = folder / "set";
  SHPHandle shp = SHPCreate(base.c_str(), SHPT_POLYGON);
  DBFHandle dbf = DBFCreate((base.string() + ".dbf").c_str());
  if (!shp || !dbf) die("cannot write the shape set");
  DBFAddField(dbf, "Nummer", FTString, 12, 0);
  DBFAddField(dbf, "NC", FTString, 5, 0);
  for (int i = 0; i < 2; ++i) {
    const double x0 = 400000 + 500.0 * i, y0 = 5800000;
    double xs[] = {x0, x0, x0 + 100, x0 + 100, x0};
    double ys[] = {y0, y0 + 200, y0 + 200, y0, y0};
    SHPObject* o = SHPCreateSimpleObject(SHPT_POLYGON, 5, xs, ys, nullptr);
    SHPWriteObject(shp, -1, o);
    SHPDestroyObject(o);
    DBFWriteStringAttribute(dbf, i, 0, i == 0 ? "1.01" : "2.01");
    DBFWriteStringAttribute(dbf, i, 1, i == 0 ? "112" : "");
  }
  SHPClose(shp);
  DBFClose(dbf);
  std::vector<std::pair<std::string, Packed>> out;
  for (const char* ext : {".shp", ".dbf", ".shx"}) {
    std::ifstream in(base.string() + ext, std::ios::binary);
    out.push_back(
        {std::string("Antrag/x_teilflaechen") + ext, pack(std::string(std::istreambuf_iterator<char>(in), {}))});
  }
  return out;
}

long status_kb(const std::string& field) {
  const long kb = bench::status_kb(field);
  if (kb < 0) die("no " + field + " in /proc/self/status");
  return kb;
}

// The child: one command on the database of DATA_DIR with ARCHIVE as the
// dialog's answer. Prints the resident set before it and its peak (kB),
// its wall and CPU time (ms) and what it answered.
int peak_child(const std::string& what, const fs::path& archive, const fs::path& data) {
  // The allocator as both programs set it up.
  tessavon::keep_freed_memory();
  if (auto s = tessavon::init_error_log(data); !s) die(s.error());
  const fs::path file = data / std::string(tessavon::kDatabaseFileName);
  auto conn = db::open_database(file);
  if (!conn) die("open: " + conn.error());
  db::DbState state(file, std::move(*conn));
  sync::LanPairingState lan;
  bench::DialogPlatform platform(data);
  platform.open_answer = archive;
  shell::TaskPool pool(1);
  shell::Dispatcher dispatcher(tessavon::Context{platform, state, lan}, pool, app::command_table());
  ::malloc_trim(0);
  const long idle = status_kb("VmRSS");
  // Resets the peak resident set to the present one, so that the peak is
  // the command's own.
  std::ofstream("/proc/self/clear_refs") << "5";
  const auto start = bench::Clock::now();
  const double cpu_start = bench::cpu_seconds() * 1e3;
  tessavon::Answer answer = tessavon::fail("no command " + what);
  std::size_t count = 0;
  if (what == "preview" || what == "both") {
    answer = bench::invoke_and_wait(dispatcher, "preview_schlag_shape_import");
    if (!answer) die(what + ": " + answer.error());
    count = tessavon::SortedJson::parse(*answer)["rows"].size();
  }
  if (what == "import" || what == "both") {
    answer = bench::invoke_and_wait(dispatcher, "import_schlag_shape", {{"path", archive.string()}, {"jahr", 2024}});
    if (!answer) die(what + ": " + answer.error());
    count = tessavon::SortedJson::parse(*answer)["created"].get<std::size_t>();
  }
  const double wall = bench::seconds_since(start) * 1e3;
  const double cpu = bench::cpu_seconds() * 1e3 - cpu_start;
  if (!answer) die(what + ": " + answer.error());
  std::printf("%ld %ld %.1f %.1f %zu\n", idle, status_kb("VmHWM"), wall, cpu, count);
  return 0;
}

struct Run {
  double mb = 0;  // above the idle program
  double wall_ms = 0;
  double cpu_ms = 0;
  std::size_t rows = 0;
};

Run run_child(const std::string& what, const fs::path& archive, const fs::path& database, const fs::path& scratch) {
  const fs::path data = scratch / "data";
  fs::remove_all(data);
  fs::create_directories(data);
  fs::copy_file(database, data / std::string(tessavon::kDatabaseFileName));
  const std::string command = bench::shell_quoted(fs::read_symlink("/proc/self/exe").string()) + " --peak " + what +
                              " " + bench::shell_quoted(archive.string()) + " " + bench::shell_quoted(data.string());
  FILE* child = ::popen(command.c_str(), "r");
  if (!child) die("cannot start " + command);
  long idle = 0, high = 0;
  Run r;
  const int got = std::fscanf(child, "%ld %ld %lf %lf %zu", &idle, &high, &r.wall_ms, &r.cpu_ms, &r.rows);
  if (::pclose(child) != 0 || got != 5) die(what + " run failed");
  r.mb = static_cast<double>(high - idle) / 1024.0;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--peak") return peak_child(argv[2], argv[3], argv[4]);
  int runs = 3;
  fs::path keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
      if (fs::exists(keep)) die(keep.string() + " exists already");
    } else {
      die("usage: workbook_bounds_bench [--runs R] [--keep DIR]");
    }
  }
  auto scratch = tessavon::ScopedTempDir::create("tessavon-workbook-bench-");
  if (!scratch) die(scratch.error());
  const fs::path folder = keep.empty() ? scratch->path() : keep;
  fs::create_directories(folder);
  const fs::path database = scratch->path() / "template.db";
  if (!db::open_database(database)) die("cannot create the database");

  struct Case {
    std::string label;
    std::string workbook;  // none: no workbook
  };
  const std::vector<Case> cases = {
      {"no workbook", ""},
      {"10,000,000 empty shared strings", many_shared_strings()},
      {"6,000,000 number cells", many_cells()},
      {"800,000 entries in its directory", many_directory_entries()},
      {"1,000,000 cells in 500,000 rows (within)", cells_at_the_bound()},
      {"1,000,000 rows of one cell (within)", rows_at_the_bound()},
  };
  std::printf("%-42s %9s | %8s %8s %8s | %8s %8s %8s | %8s\n", "workbook", "zip KiB", "prev. ms", "cpu ms", "MiB",
              "imp. ms", "cpu ms", "MiB", "both MiB");
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const auto& c = cases[k];
    auto entries = shape_set(scratch->path());
    if (!c.workbook.empty()) entries.push_back({"Antrag/Flaechenuebersicht.xlsx", pack(c.workbook)});
    const fs::path archive = folder / ("antrag-" + std::to_string(k + 1) + ".zip");
    std::ofstream(archive, std::ios::binary) << zip_of(entries);
    std::vector<double> figures[7];
    for (int run = 0; run < runs; ++run) {
      const Run p = run_child("preview", archive, database, scratch->path());
      const Run i = run_child("import", archive, database, scratch->path());
      const Run b = run_child("both", archive, database, scratch->path());
      if (p.rows != 2 || i.rows != 2 || b.rows != 2) die(c.label + ": the set's two rows did not come through");
      const double values[7] = {p.wall_ms, p.cpu_ms, p.mb, i.wall_ms, i.cpu_ms, i.mb, b.mb};
      for (int slot = 0; slot < 7; ++slot) figures[slot].push_back(values[slot]);
    }
    std::printf("%-42s %9.1f | %8.0f %8.0f %8.1f | %8.0f %8.0f %8.1f | %8.1f\n", c.label.c_str(),
                static_cast<double>(fs::file_size(archive)) / 1024.0, bench::median(figures[0]),
                bench::median(figures[1]), bench::median(figures[2]), bench::median(figures[3]),
                bench::median(figures[4]), bench::median(figures[5]), bench::median(figures[6]));
  }
  return 0;
}
