// Times the field-shape import on one archive of many field polygons with a
// parcel-overview workbook, and sets each figure beside the floor of its
// work: the same steps, each timed alone with the bare libraries.
//
//   shape_import_bench [--fields N[,N…]] [--points P] [--runs R] [--cores C[,C…]] [--cpu] [--keep DIR]
//   shape_import_bench --fields N [--points P] [--cores C] --only STEP
//
// For each field count N (default 1000; e.g. --fields 250,1000,4000) the
// archive (N polygons of P points each, a dBase table, a workbook with one
// row per parcel that fills in half of the main-use codes) is written with
// shapelib's writer and python3's zipfile into a temporary folder. Per
// figure: one warm-up, then R timed runs; the median is reported.
//   preview   reading the archive and writing the JSON answer as the
//             command does
//   import    the import command's body on a fresh copy of a migrated
//             database with the demo farm
// Both also with the outlines built on one thread ("1 thread"): the reader
// builds them on one thread per core otherwise.
// The floor parts, each alone over data prepared before:
//   unzip     zlib inflating the set's three entries to files and the
//             workbook with its sheet into memory
//   shapelib  SHPReadObject and DBFReadTuple over the unpacked set
//   workbook  expat reading the sheet and its rows into a lookup
//   utm       the UTM 33N to WGS84 conversion of every point
//   text      every outline written as GeoJSON text (std::to_chars)
//   area      GeographicLib's geodesic polygon area of every outline
//   (the three above once more on one thread per core, each outline whole
//   on one thread: the parallel floor's outline part)
//   centroid  the centroid of every outline
//   inserts   the rows the import writes, inserted with one prepared
//             statement per table inside one transaction, the page cache
//             sized for them as the import sizes it, into a file without
//             the triggers that count the master data's changes
//   answer    the preview's JSON answer appended into one text
// preview floor = unzip + shapelib + workbook + utm + text + area + answer;
// import floor = the same without answer, with centroid and inserts. The
// threaded preview stands beside the parallel floor: the same sum with
// utm, text and area replaced by their run on every core. The threaded
// import stands beside the pipelined floor: unzip + workbook + pipeline,
// in which every core reads records with shapelib (one at a time), converts
// them, writes their texts, computes their areas and centroids and makes
// their ids and log payloads while one thread inserts each row as soon as it
// and those before it are built.
// --cores C[,C…] (default 4,all): the threaded figures (preview, import)
// and their threaded floor parts (outlines parallel, pipeline) once for each
// count, the thread that runs them held to the first C processors this
// process may use ("all": every one of them), so that the reader sizes its
// workers and the floors their threads by the same cores; the figures run
// in turn with each other as every other. A count above the processors
// allowed is taken as all of them.
// Every figure and floor part is timed in turn, run for run; --cpu gives
// the CPU time of all threads instead of wall time (steadier under load;
// a threaded figure's CPU time is its work on every core). Beside the
// threaded import and its pipelined floor the CPU time of the one thread
// that writes (the import's caller, the pipeline's inserting thread, with
// unzip and workbook) is printed too: on many cores the path the other
// threads wait for, and steadier than wall time on a busy machine. Where GDAL's
// ogr2ogr is installed, the same .shp converted into a GeoPackage from
// EPSG:25833 to EPSG:4326 is timed beside the import.
// --keep DIR writes each size's archive and unpacked set into DIR/N (DIR
// must not exist) and leaves them there.
// --only STEP sets up as for the runs of one N and then runs that one step
// alone, for a profiler: once untimed, as the warm-up round runs it, then
// once inside callgrind's window (`--instr-atstart=no` instruments that run
// only; perf or heaptrack see little else). STEP is a figure or floor part
// by its name above ("import", "import, 1 thread", "pipeline", "inserts"…),
// or "pipelined floor" (unzip, workbook and pipeline one after the other,
// the threaded import's floor) or "import floor" (its parts likewise).
// Where the environment names perf's control descriptors (PERF_CTL_FD,
// PERF_CTL_ACK_FD: `perf record --control fd:CTL,ACK -D -1`), the same
// window enables perf's events.
#include <expat.h>
#include <sched.h>
#include <shapefil.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/PolygonArea.hpp>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "core/allocator.h"
#include "core/files.h"
#include "core/ids.h"
#include "database/master_changes.h"
#include "database/open.h"
#include "database/pool.h"
#include "importexport/shape_import.h"
#include "importexport/teilflaechen_import.h"
#include "recordbook/schlagkartei_frame.h"
#include "register/geometry.h"

namespace {

using namespace tessavon;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "shape_import_bench: %s\n", what.c_str());
  std::exit(1);
}

struct Options {
  std::vector<int> fields{1000};
  int points = 200;
  int runs = 5;
  bool cpu = false;
  std::vector<unsigned> cores{4, 0};  // 0: every processor allowed
  std::filesystem::path keep;
  std::string only;  // the one step to run alone, none for the runs in turn
};

Options parse_args(int argc, char** argv) {
  Options o;
  const auto usage = [] {
    die("usage: shape_import_bench [--fields N[,N...]] [--points P] [--runs R] [--cores C[,C...]] [--cpu] "
        "[--keep DIR]\n"
        "       shape_import_bench --fields N [--points P] [--cores C] --only STEP");
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto number = [&](int& target) {
      if (i + 1 >= argc) die("missing value for " + a);
      target = std::atoi(argv[++i]);
      if (target <= 0) die("bad value for " + a);
    };
    if (a == "--fields") {
      if (i + 1 >= argc) usage();
      o.fields.clear();
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) {
        const int n = std::atoi(item.c_str());
        if (n <= 0) die("bad value for --fields: " + item);
        o.fields.push_back(n);
      }
      if (o.fields.empty()) usage();
    } else if (a == "--points") {
      number(o.points);
    } else if (a == "--runs") {
      number(o.runs);
    } else if (a == "--cores") {
      if (i + 1 >= argc) usage();
      o.cores.clear();
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) {
        if (item == "all") {
          o.cores.push_back(0);
          continue;
        }
        const int n = std::atoi(item.c_str());
        if (n <= 0) die("bad value for --cores: " + item);
        o.cores.push_back(static_cast<unsigned>(n));
      }
      if (o.cores.empty()) usage();
    } else if (a == "--cpu") {
      o.cpu = true;
    } else if (a == "--only" && i + 1 < argc) {
      o.only = argv[++i];
    } else if (a == "--keep" && i + 1 < argc) {
      o.keep = argv[++i];
      if (std::filesystem::exists(o.keep)) die(o.keep.string() + " exists already");
    } else {
      usage();
    }
  }
  if (o.points < 4) die("--points must be at least 4");
  if (!o.only.empty() && o.fields.size() != 1) die("--only takes one field count");
  return o;
}

std::string nummer(int i) { return std::to_string(i + 1) + ".01"; }
const char* code(int i) { return i % 3 == 0 ? "112" : i % 3 == 1 ? "141" : "121"; }

// The unpacked set (base.shp/.shx/.dbf) and the archive with it and the workbook.
void write_archive(const std::filesystem::path& folder, int fields, int points) {
  const auto base = folder / "BB_2024_Teilflaechen";
  SHPHandle shp = SHPCreate(base.c_str(), SHPT_POLYGON);
  DBFHandle dbf = DBFCreate((base.string() + ".dbf").c_str());
  if (!shp || !dbf) die("cannot write the shape set");
  DBFAddField(dbf, "Nummer", FTString, 12, 0);
  DBFAddField(dbf, "FLIK", FTString, 16, 0);
  DBFAddField(dbf, "NC", FTString, 5, 0);
  DBFAddField(dbf, "GEM_FL", FTDouble, 12, 4);
  const int per_row = static_cast<int>(std::ceil(std::sqrt(fields)));
  std::string sheet;
  for (int i = 0; i < fields; ++i) {
    // A circle of radius 60 m, clockwise, closed by repeating its first point.
    const double cx = 400000 + 200.0 * (i % per_row), cy = 5800000 + 200.0 * (i / per_row);
    std::vector<double> xs, ys;
    for (int k = 0; k < points - 1; ++k) {
      const double angle = -2.0 * M_PI * k / (points - 1);
      xs.push_back(cx + 60.0 * std::cos(angle));
      ys.push_back(cy + 60.0 * std::sin(angle));
    }
    xs.push_back(xs.front());
    ys.push_back(ys.front());
    SHPObject* obj = SHPCreateSimpleObject(SHPT_POLYGON, points, xs.data(), ys.data(), nullptr);
    SHPWriteObject(shp, -1, obj);
    SHPDestroyObject(obj);
    DBFWriteStringAttribute(dbf, i, 0, nummer(i).c_str());
    DBFWriteStringAttribute(dbf, i, 1, ("DEBBLI" + std::to_string(1000000000 + i)).c_str());
    // Every other record leaves its code to the workbook.
    if (i % 2 == 0) {
      DBFWriteStringAttribute(dbf, i, 2, code(i));
    } else {
      DBFWriteNULLAttribute(dbf, i, 2);
    }
    DBFWriteDoubleAttribute(dbf, i, 3, 1.13);
    const std::string r = std::to_string(i + 2);
    sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>" + nummer(i) + "</t></is></c><c r=\"B" +
             r + "\" t=\"inlineStr\"><is><t>" + code(i) + "</t></is></c><c r=\"C" + r + "\"><v>1.13</v></c></row>";
  }
  SHPClose(shp);
  DBFClose(dbf);

  const std::string ns = "http://schemas.openxmlformats.org/";
  const auto put = [&](const std::string& name, const std::string& text) {
    std::filesystem::create_directories((folder / "xlsx" / name).parent_path());
    std::ofstream(folder / "xlsx" / name, std::ios::binary) << text;
  };
  put("_rels/.rels",
      "<Relationships xmlns=\"" + ns + "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + ns +
          "officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  put("xl/workbook.xml", "<workbook xmlns=\"" + ns + "spreadsheetml/2006/main\" xmlns:r=\"" + ns +
                             "officeDocument/2006/relationships\"><sheets><sheet name=\"HNF\" sheetId=\"1\" "
                             "r:id=\"rId1\"/></sheets></workbook>");
  put("xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + ns +
                                        "package/2006/relationships\"><Relationship "
                                        "Id=\"rId1\" Type=\"" +
                                        ns +
                                        "officeDocument/2006/relationships/worksheet\" "
                                        "Target=\"worksheets/sheet1.xml\"/></Relationships>");
  put("xl/worksheets/sheet1.xml",
      "<worksheet xmlns=\"" + ns +
          "spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>"
          "Nr.</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Haupt NC</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>"
          "Fläche</t></is></c></row>" +
          sheet + "</sheetData></worksheet>");
  const std::string script =
      "import os, sys, zipfile\n"
      "folder = sys.argv[1]\n"
      "with zipfile.ZipFile(folder + '/Flaechenuebersicht.xlsx', 'w', zipfile.ZIP_DEFLATED) as x:\n"
      "    for root, _, files in os.walk(folder + '/xlsx'):\n"
      "        for f in files:\n"
      "            p = os.path.join(root, f)\n"
      "            x.write(p, os.path.relpath(p, folder + '/xlsx'))\n"
      "with zipfile.ZipFile(folder + '/antrag.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.write(folder + '/Flaechenuebersicht.xlsx', 'Antrag/Flaechenuebersicht_2024.xlsx')\n"
      "    for ext in ('shp', 'shx', 'dbf'):\n"
      "        z.write(folder + '/BB_2024_Teilflaechen.' + ext, 'Antrag/BB_2024_Teilflaechen.' + ext)\n";
  std::ofstream(folder / "zip.py") << script;
  if (std::system(("python3 '" + (folder / "zip.py").string() + "' '" + folder.string() + "'").c_str()) != 0) {
    die("python3 could not write the archive");
  }
}

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- floor: unzip ----

std::uint32_t le(std::string_view b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  return v;
}

struct ZipItem {
  std::string name;
  std::string_view data;  // the compressed bytes
  bool deflated = false;
};

// The entries by the central directory (no ZIP64: the bench's archives are small).
std::vector<ZipItem> zip_items(std::string_view zip) {
  std::size_t eocd = zip.size() - 22;
  while (le(zip, eocd, 4) != 0x06054b50) {
    if (eocd == 0) die("no end of central directory");
    --eocd;
  }
  const std::size_t entries = le(zip, eocd + 10, 2);
  std::size_t at = le(zip, eocd + 16, 4);
  std::vector<ZipItem> items;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t name_len = le(zip, at + 28, 2), extra = le(zip, at + 30, 2), comment = le(zip, at + 32, 2);
    ZipItem item;
    item.deflated = le(zip, at + 10, 2) == 8;
    const std::size_t csize = le(zip, at + 20, 4), local = le(zip, at + 42, 4);
    item.name = std::string(zip.substr(at + 46, name_len));
    const std::size_t data = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
    item.data = zip.substr(data, csize);
    items.push_back(std::move(item));
    at += 46 + name_len + extra + comment;
  }
  return items;
}

// Inflates one entry, handing out the bytes piece by piece.
void inflate_entry(const ZipItem& item, const std::function<void(const char*, std::size_t)>& out) {
  if (!item.deflated) {
    out(item.data.data(), item.data.size());
    return;
  }
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) die("inflateInit2");
  std::vector<char> buffer(256 * 1024);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(item.data.data()));
  z.avail_in = static_cast<uInt>(item.data.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) die("inflate: " + item.name);
    out(buffer.data(), buffer.size() - z.avail_out);
  }
  inflateEnd(&z);
}

std::string inflate_to_memory(const ZipItem& item) {
  std::string bytes;
  inflate_entry(item, [&](const char* p, std::size_t n) { bytes.append(p, n); });
  return bytes;
}

// The set's entries to files in `scratch`, the workbook's sheet to memory.
std::string unzip_floor(const std::filesystem::path& archive, const std::filesystem::path& scratch) {
  const std::string zip = read_whole(archive);
  std::string sheet;
  for (const ZipItem& item : zip_items(zip)) {
    if (item.name.ends_with(".xlsx")) {
      const std::string workbook = inflate_to_memory(item);
      for (const ZipItem& part : zip_items(workbook)) {
        if (part.name == "xl/worksheets/sheet1.xml") sheet = inflate_to_memory(part);
      }
      continue;
    }
    const auto target = scratch / std::filesystem::path(item.name).filename();
    std::FILE* f = std::fopen(target.c_str(), "wb");
    if (!f) die("cannot write " + target.string());
    inflate_entry(item, [&](const char* p, std::size_t n) { std::fwrite(p, 1, n, f); });
    std::fclose(f);
  }
  if (sheet.empty()) die("no sheet in the workbook");
  return sheet;
}

// ---- floor: shapelib, workbook ----

std::vector<registry::Ring> read_with_shapelib(const std::filesystem::path& base) {
  SHPHandle shp = SHPOpen(base.c_str(), "rb");
  DBFHandle dbf = DBFOpen((base.string() + ".dbf").c_str(), "rb");
  if (!shp || !dbf) die("shapelib cannot open the set");
  int count = 0, type = 0;
  SHPGetInfo(shp, &count, &type, nullptr, nullptr);
  std::vector<registry::Ring> rings;
  rings.reserve(static_cast<std::size_t>(count));
  std::size_t checksum = 0;
  for (int i = 0; i < count; ++i) {
    SHPObject* o = SHPReadObject(shp, i);
    registry::Ring ring(static_cast<std::size_t>(o->nVertices));
    for (int k = 0; k < o->nVertices; ++k) ring[static_cast<std::size_t>(k)] = {o->padfX[k], o->padfY[k]};
    rings.push_back(std::move(ring));
    SHPDestroyObject(o);
    const std::string row(DBFReadTuple(dbf, i), static_cast<std::size_t>(dbf->nRecordLength));
    checksum += row.size();
  }
  SHPClose(shp);
  DBFClose(dbf);
  if (checksum == 0) die("empty set");
  return rings;
}

// Expat reading the sheet: per row the texts of its first three cells (a
// <v>, or an inline string's <t>) into a lookup.
struct SheetFloor {
  std::unordered_map<std::string, std::pair<std::string, std::string>> table;
  std::string cells[3];
  int cell = -1;         // index of the cell under way in its row, -1 before the first
  bool in_text = false;  // inside its <v> or <t>
};

std::size_t workbook_floor(const std::string& sheet) {
  SheetFloor f;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &f);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char**) {
        auto& s = *static_cast<SheetFloor*>(data);
        const std::string_view n(name);
        if (n == "row") {
          s.cell = -1;
          for (auto& c : s.cells) c.clear();
        } else if (n == "c") {
          ++s.cell;
        } else if ((n == "v" || n == "t") && s.cell >= 0 && s.cell < 3) {
          s.in_text = true;
        }
      },
      [](void* data, const XML_Char* name) {
        auto& s = *static_cast<SheetFloor*>(data);
        const std::string_view n(name);
        if (n == "v" || n == "t") s.in_text = false;
        if (n == "row") s.table[s.cells[0]] = {s.cells[1], s.cells[2]};
      });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    auto& s = *static_cast<SheetFloor*>(data);
    if (s.in_text) s.cells[s.cell].append(text, static_cast<std::size_t>(length));
  });
  if (XML_Parse(parser, sheet.data(), static_cast<int>(sheet.size()), 1) != XML_STATUS_OK) {
    die("expat cannot read the sheet");
  }
  XML_ParserFree(parser);
  return f.table.size();
}

// ---- floor: conversion, text, area, centroid ----

registry::Ring utm_ring(const registry::Ring& ring) {
  registry::Ring r;
  r.reserve(ring.size());
  for (const auto& p : ring) r.push_back(registry::utm33_to_wgs84(p.x, p.y));
  return r;
}

void append_number(std::string& out, double v) {
  char buf[32];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string ring_text(const registry::Ring& ring) {
  std::string t;
  t.reserve(ring.size() * 40 + 64);
  t += R"({"type":"Polygon","coordinates":[[)";
  for (std::size_t i = 0; i < ring.size(); ++i) {
    if (i > 0) t += ',';
    t += '[';
    append_number(t, ring[i].x);
    t += ',';
    append_number(t, ring[i].y);
    t += ']';
  }
  t += "]]}";
  return t;
}

double ring_area(const registry::Ring& ring) {
  GeographicLib::PolygonArea area(GeographicLib::Geodesic::WGS84());
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) area.AddPoint(ring[i].y, ring[i].x);
  double perimeter = 0.0, a = 0.0;
  area.Compute(false, true, perimeter, a);
  return std::abs(a);
}

std::vector<registry::Ring> utm_floor(const std::vector<registry::Ring>& utm) {
  std::vector<registry::Ring> out;
  out.reserve(utm.size());
  for (const auto& ring : utm) out.push_back(utm_ring(ring));
  return out;
}

std::vector<std::string> text_floor(const std::vector<registry::Ring>& wgs) {
  std::vector<std::string> texts;
  texts.reserve(wgs.size());
  for (const auto& ring : wgs) texts.push_back(ring_text(ring));
  return texts;
}

double area_floor(const std::vector<registry::Ring>& wgs) {
  double total = 0.0;
  for (const auto& ring : wgs) total += ring_area(ring);
  return total;
}

// The three steps the reader spreads over the cores, each outline whole on
// one of `threads` threads, every thread taking the next outline: the
// least a parallel reader can do.
double outlines_parallel_floor(const std::vector<registry::Ring>& utm, unsigned threads) {
  std::vector<std::string> texts(utm.size());
  std::vector<double> areas(utm.size());
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t k = next.fetch_add(1); k < utm.size(); k = next.fetch_add(1)) {
      const registry::Ring wgs = utm_ring(utm[k]);
      texts[k] = ring_text(wgs);
      areas[k] = ring_area(wgs);
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(run);
    run();
  }
  double total = 0.0;
  for (const double a : areas) total += a;
  return total;
}

double centroid_floor(const std::vector<registry::Polygon>& polygons) {
  double sum = 0.0;
  for (const auto& p : polygons) sum += registry::polygon_centroid(p)->x;
  return sum;
}

// The preview's answer as plain appends: the row's values and its outline
// text escaped as a JSON string.
std::size_t answer_floor(const std::vector<importexport::ShapeImportRow>& rows) {
  std::string out = R"({"pfad":"/tmp/antrag.zip","rows":[)";
  for (const auto& r : rows) {
    out += R"({"zeile":)";
    out += std::to_string(r.zeile);
    out += R"(,"name":")";
    out += r.name;
    out += R"(","nummer":")";
    out += r.nummer.value_or("");
    out += R"(","flik":")";
    out += r.flik.value_or("");
    out += R"(","ncRoh":")";
    out += r.nc_roh.value_or("");
    out += R"(","kultur":")";
    out += r.kultur.value_or("");
    out += R"(","groesseHa":)";
    append_number(out, r.groesse_ha.value_or(0.0));
    out += R"(,"geoFlaecheHa":)";
    append_number(out, r.geo_flaeche_ha.value_or(0.0));
    out += R"(,"geometrie":")";
    const std::string& g = *r.geometrie;
    std::size_t start = 0;
    for (std::size_t i = 0; i < g.size(); ++i) {
      if (g[i] != '"' && g[i] != '\\') continue;
      out.append(g, start, i - start);
      out += '\\';
      start = i;
    }
    out.append(g, start, g.size() - start);
    out += R"(","warnungen":[],"fehler":null,"gueltig":true})";
    out += ',';
  }
  out.back() = ']';
  out += '}';
  return out.size();
}

// ---- floor: inserts ----

struct InsertRow {
  std::string name, notizen, geometrie;
  double latitude = 0, longitude = 0;
  std::optional<std::string> kultur;
};

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) die(sqlite3_errmsg(db));
}

// The rows the import creates, with one prepared statement per table, in
// one transaction: `add` for each row in order, then `finish`. A crop year
// has the columns the import binds and its id made from the field's id as
// the import makes it, and its log entries the import's payload (every
// column of the year, null where unset; the first entry without its crop),
// so the floor writes the same bytes. What needs no database (the ids and
// the payloads, `RowKeys`) may be made on another thread first: `insert`
// then writes only.
class BareInserts {
 public:
  struct RowKeys {
    std::string id, year_id;
    std::vector<std::string> payloads, op_ids;
  };

  BareInserts(sqlite3* db, std::string farm, int jahr, int ops_per_year)
      : db_(db), farm_(std::move(farm)), jahr_(jahr), ops_per_year_(ops_per_year) {
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO schlag (id, betrieb_id, name, notizen, latitude, longitude, geometrie, "
                             "gewaesserrandstreifen_relevant, gloez_relevant, schutzhinweis) VALUES "
                             "(?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, 0, NULL)",
                             -1, &schlag_, nullptr),
          db);
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO schlag_jahr (id, schlag_id, jahr, kultur, eppo_code, sorte, vorfrucht, "
                             "aussaat_datum, ernte_datum, ertrag_dt_ha, notizen, zwischenfrucht, zwischenfrucht_bis, "
                             "nitratbelastet, eutrophiert, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, NULL, NULL, "
                             "NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, ?5, ?5)",
                             -1, &year_, nullptr),
          db);
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO oplog (op_id, entity_type, entity_id, op, payload, device_id, hlc) VALUES "
                             "(?1, 'schlag_jahr', ?2, 'UPSERT', ?3, ?5, ?4)",
                             -1, &op_, nullptr),
          db);
  }
  BareInserts(const BareInserts&) = delete;
  BareInserts& operator=(const BareInserts&) = delete;

  // The row's ids and log payloads; callable from any thread.
  RowKeys keys(const InsertRow& r) const {
    RowKeys k;
    k.id = tessavon::new_entity_id("schlag");
    if (!r.kultur) return k;
    k.year_id = tessavon::recordbook::schlag_jahr_id_for(k.id, jahr_);
    for (int n = 0; n < ops_per_year_; ++n) {
      const std::string kultur = n == 0 ? "null" : "\"" + *r.kultur + "\"";
      k.payloads.push_back(
          std::string("{\"aussaat_datum\":null,\"created_at\":\"") + kStamp +
          "\",\"eppo_code\":null,\"ernte_datum\":null,\"ertrag_dt_ha\":null,\"eutrophiert\":0,\"id\":\"" + k.year_id +
          "\",\"jahr\":" + std::to_string(jahr_) + ",\"kultur\":" + kultur +
          ",\"nitratbelastet\":0,\"notizen\":null,\"schlag_id\":\"" + k.id + "\",\"sorte\":null,\"updated_at\":\"" +
          kStamp + "\",\"vorfrucht\":null,\"zwischenfrucht\":null,\"zwischenfrucht_bis\":null}");
      k.op_ids.push_back(tessavon::new_entity_id("op"));
    }
    return k;
  }

  // `geometrie` and the position as built for the row; the rest from `r`.
  void add(const InsertRow& r, const std::string& geometrie, double latitude, double longitude) {
    insert(r, keys(r), geometrie, latitude, longitude);
  }

  // The same with its keys made before.
  void insert(const InsertRow& r, const RowKeys& k, const std::string& geometrie, double latitude, double longitude) {
    sqlite3_bind_text(schlag_, 1, k.id.c_str(), static_cast<int>(k.id.size()), SQLITE_STATIC);
    sqlite3_bind_text(schlag_, 2, farm_.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(schlag_, 3, r.name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(schlag_, 4, r.notizen.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_double(schlag_, 5, latitude);
    sqlite3_bind_double(schlag_, 6, longitude);
    sqlite3_bind_text(schlag_, 7, geometrie.c_str(), static_cast<int>(geometrie.size()), SQLITE_STATIC);
    check(sqlite3_step(schlag_), db_);
    sqlite3_reset(schlag_);
    if (!r.kultur) return;
    sqlite3_bind_text(year_, 1, k.year_id.c_str(), static_cast<int>(k.year_id.size()), SQLITE_STATIC);
    sqlite3_bind_text(year_, 2, k.id.c_str(), static_cast<int>(k.id.size()), SQLITE_STATIC);
    sqlite3_bind_int(year_, 3, jahr_);
    sqlite3_bind_text(year_, 4, r.kultur->c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(year_, 5, kStamp, -1, SQLITE_STATIC);
    check(sqlite3_step(year_), db_);
    sqlite3_reset(year_);
    for (std::size_t n = 0; n < k.payloads.size(); ++n) {
      char hlc[32];
      std::snprintf(hlc, sizeof hlc, "%015d:%05d", 1, n_++ % 100000);
      sqlite3_bind_text(op_, 1, k.op_ids[n].c_str(), static_cast<int>(k.op_ids[n].size()), SQLITE_STATIC);
      sqlite3_bind_text(op_, 2, k.year_id.c_str(), static_cast<int>(k.year_id.size()), SQLITE_STATIC);
      sqlite3_bind_text(op_, 3, k.payloads[n].c_str(), static_cast<int>(k.payloads[n].size()), SQLITE_STATIC);
      sqlite3_bind_text(op_, 4, hlc, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(op_, 5, device_.c_str(), -1, SQLITE_STATIC);
      check(sqlite3_step(op_), db_);
      sqlite3_reset(op_);
    }
  }

  void finish() {
    sqlite3_finalize(schlag_);
    sqlite3_finalize(year_);
    sqlite3_finalize(op_);
    check(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), db_);
  }

 private:
  sqlite3* db_;
  std::string farm_;
  int jahr_;
  int ops_per_year_;
  sqlite3_stmt* schlag_ = nullptr;
  sqlite3_stmt* year_ = nullptr;
  sqlite3_stmt* op_ = nullptr;
  int n_ = 0;
  static constexpr const char* kStamp = "2024-03-01 12:00:00";
  // A device id as long as the program's.
  std::string device_ = tessavon::new_entity_id("device");
};

void bare_inserts(sqlite3* db, const std::string& farm, const std::vector<InsertRow>& rows, int jahr,
                  int ops_per_year) {
  BareInserts inserts(db, farm, jahr, ops_per_year);
  for (const auto& r : rows) inserts.add(r, r.geometrie, r.latitude, r.longitude);
  inserts.finish();
}

// ---- the pipelined floor ----
//
// The least an import does that builds the outlines on every core while one
// thread inserts the rows as they are ready: `threads` threads each take the
// next record, read it with shapelib (one at a time: the handles are not
// shared), convert it, write its text, compute its area and centroid and make
// its ids and log payloads; the caller inserts each row once it and every row
// before it are built. The rows' other values (name, notes, crop) are taken
// ready-made.
void pipelined_floor(const std::filesystem::path& base, sqlite3* db, const std::string& farm,
                     const std::vector<InsertRow>& rows, int jahr, int ops_per_year, unsigned threads) {
  SHPHandle shp = SHPOpen(base.c_str(), "rb");
  DBFHandle dbf = DBFOpen((base.string() + ".dbf").c_str(), "rb");
  if (!shp || !dbf) die("shapelib cannot open the set");
  struct Built {
    std::string text;
    double area = 0.0;
    registry::Point centroid;
    BareInserts::RowKeys keys;
    bool ready = false;
  };
  std::vector<Built> built(rows.size());
  std::mutex reading, lock;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> checksum{0};
  BareInserts inserts(db, farm, jahr, ops_per_year);
  const auto work = [&] {
    for (std::size_t k = next.fetch_add(1); k < rows.size(); k = next.fetch_add(1)) {
      registry::Ring utm;
      {
        std::lock_guard g(reading);
        SHPObject* o = SHPReadObject(shp, static_cast<int>(k));
        utm.resize(static_cast<std::size_t>(o->nVertices));
        for (int i = 0; i < o->nVertices; ++i) utm[static_cast<std::size_t>(i)] = {o->padfX[i], o->padfY[i]};
        SHPDestroyObject(o);
        checksum +=
            std::string(DBFReadTuple(dbf, static_cast<int>(k)), static_cast<std::size_t>(dbf->nRecordLength)).size();
      }
      const registry::Ring wgs = utm_ring(utm);
      Built b{ring_text(wgs), ring_area(wgs), *registry::polygon_centroid(registry::Polygon{wgs, {}}),
              inserts.keys(rows[k]), true};
      std::lock_guard g(lock);
      built[k] = std::move(b);
      ready.notify_all();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (unsigned t = 0; t < threads; ++t) helpers.emplace_back(work);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      std::unique_lock g(lock);
      ready.wait(g, [&] { return built[k].ready; });
      Built b = std::move(built[k]);
      g.unlock();
      inserts.insert(rows[k], b.keys, b.text, b.centroid.y, b.centroid.x);
    }
  }
  inserts.finish();
  SHPClose(shp);
  DBFClose(dbf);
  if (checksum == 0) die("empty set");
}

// ---- ogr2ogr ----

bool have_ogr2ogr() { return std::system("command -v ogr2ogr > /dev/null 2>&1") == 0; }

void ogr2ogr(const std::filesystem::path& shp, const std::filesystem::path& out) {
  const std::string command = "ogr2ogr -f GPKG '" + out.string() + "' '" + shp.string() +
                              "' -s_srs EPSG:25833 -t_srs EPSG:4326 > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) die("ogr2ogr failed: " + command);
}

// ---- the figures, run in turn ----

// The CPU time of this process and of the children it waited for, user and
// system, in ms.
double cpu_ms() {
  const auto of = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return of(self.ru_utime) + of(self.ru_stime) + of(children.ru_utime) + of(children.ru_stime);
}

// The CPU time of the calling thread alone, in ms.
double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One thing timed: `before` (untimed) then `work`, its samples in ms; beside
// them the CPU time of the thread that ran `work` (not of the threads it
// started), and its median.
struct Timed {
  std::string name;
  std::function<void()> before;
  std::function<void()> work;
  std::vector<double> samples;
  double median = 0.0;
  std::vector<double> thread_samples;
  double thread_median = 0.0;
};

// One untimed round, then `runs` rounds in which every item runs once, the
// order turned by one each round, so that a change of the machine's load
// meets them alike. With `cpu` each sample is the CPU time of the run (all
// threads, and ogr2ogr's), else its wall time.
void run_in_turn(std::vector<Timed>& items, int runs, bool cpu) {
  for (int round = 0; round <= runs; ++round) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      Timed& t = items[(i + static_cast<std::size_t>(round)) % items.size()];
      if (t.before) t.before();
      const double cpu0 = cpu_ms(), thread0 = thread_cpu_ms();
      const auto t0 = Clock::now();
      t.work();
      const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (round > 0) {
        t.samples.push_back(cpu ? cpu_ms() - cpu0 : wall);
        t.thread_samples.push_back(thread_cpu_ms() - thread0);
      }
    }
  }
  for (auto& t : items) {
    std::sort(t.samples.begin(), t.samples.end());
    t.median = t.samples[t.samples.size() / 2];
    std::sort(t.thread_samples.begin(), t.thread_samples.end());
    t.thread_median = t.thread_samples[t.thread_samples.size() / 2];
  }
}

// perf's control descriptors, when it runs this program with them: the
// command is written to the one and its answer read from the other.
void perf_control(const char* command) {
  const char* ctl = std::getenv("PERF_CTL_FD");
  if (!ctl) return;
  const std::string text = std::string(command) + "\n";
  if (::write(std::atoi(ctl), text.data(), text.size()) < 0) die("cannot write to PERF_CTL_FD");
  if (const char* ack = std::getenv("PERF_CTL_ACK_FD")) {
    char answer[8];
    if (::read(std::atoi(ack), answer, sizeof answer) < 0) die("cannot read PERF_CTL_ACK_FD");
  }
}

// One step alone (`--only`): once untimed, then once inside the profiler's
// window. A floor runs its parts in turn inside one window.
void run_alone(std::vector<Timed>& items, const std::string& step) {
  const auto find = [&](std::string_view name) -> Timed& {
    for (auto& t : items) {
      if (t.name == name) return t;
    }
    die("--only: no step \"" + std::string(name) + "\"");
  };
  std::vector<Timed*> parts;
  if (step.starts_with("pipelined floor")) {
    // "pipelined floor, 4 cores": the pipeline on as many.
    const std::string cores = step.substr(std::string_view("pipelined floor").size());
    for (const std::string& name : {std::string("unzip"), std::string("workbook"), "pipeline" + cores}) {
      parts.push_back(&find(name));
    }
  } else if (step == "import floor") {
    for (const char* name : {"unzip", "shapelib", "workbook", "utm", "text", "area", "centroid", "inserts"}) {
      parts.push_back(&find(name));
    }
  } else {
    parts.push_back(&find(step));
  }
  for (Timed* t : parts) {
    if (t->before) t->before();
    t->work();
  }
  const auto ms_of = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
  double wall = 0.0, user = 0.0, sys = 0.0;
  long faults = 0, waits = 0, preempted = 0;
  for (Timed* t : parts) {
    if (t->before) t->before();
    rusage r0{}, r1{};
    ::getrusage(RUSAGE_SELF, &r0);
    const auto t0 = Clock::now();
    perf_control("enable");
    CALLGRIND_START_INSTRUMENTATION;
    t->work();
    CALLGRIND_STOP_INSTRUMENTATION;
    perf_control("disable");
    wall += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    ::getrusage(RUSAGE_SELF, &r1);
    user += ms_of(r1.ru_utime) - ms_of(r0.ru_utime);
    sys += ms_of(r1.ru_stime) - ms_of(r0.ru_stime);
    faults += r1.ru_minflt - r0.ru_minflt;
    waits += r1.ru_nvcsw - r0.ru_nvcsw;
    preempted += r1.ru_nivcsw - r0.ru_nivcsw;
  }
  // The process's switches: a thread that waits (voluntary) or is
  // preempted (involuntary); the faults are minor page faults.
  std::printf("%s alone: %.1f ms, CPU %.1f ms (user %.1f, system %.1f), %ld page faults, %ld waits, %ld preempted\n",
              step.c_str(), wall, user + sys, user, sys, faults, waits, preempted);
}

void line(const std::string& what, double ms, double floor_ms, const char* floor_name) {
  std::printf("  %-20s %9.1f ms %9.1f ms %7.2f x  %s\n", what.c_str(), ms, floor_ms, ms / floor_ms, floor_name);
}

// ---- the cores a figure runs on ----

cpu_set_t allowed_processors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) != 0) die("cannot read the processors this process may use");
  return mask;
}

// `work` on the calling thread held to the first `n` processors of
// `allowed`; the threads it starts inherit the mask. The mask is `allowed`
// again afterwards.
void on_processors(const cpu_set_t& allowed, unsigned n, const std::function<void()>& work) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<unsigned>(CPU_COUNT(&mask)) < n; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &mask);
  }
  if (::sched_setaffinity(0, sizeof mask, &mask) != 0) die("cannot hold the thread to its processors");
  work();
  if (::sched_setaffinity(0, sizeof allowed, &allowed) != 0) die("cannot give the thread its processors back");
}

void bench_size(int fields, const Options& o, const std::filesystem::path& folder, bool with_ogr2ogr) {
  write_archive(folder, fields, o.points);
  const auto archive = folder / "antrag.zip";
  const auto set_base = folder / "BB_2024_Teilflaechen";
  const int jahr = 2024;

  // What the preview, the floors and the baseline inserts need of the rows.
  auto rows = importexport::read_teilflaechen_import(archive, folder);
  if (!rows) die(rows.error());
  std::vector<InsertRow> inserts;
  std::vector<registry::Polygon> polygons;
  std::size_t valid = 0;
  for (const auto& r : *rows) {
    if (!r.gueltig) continue;
    ++valid;
    auto polygon = registry::parse_single_polygon(*r.geometrie);
    const auto centre = registry::polygon_centroid(*polygon);
    inserts.push_back(InsertRow{r.name, "FLIK: " + r.flik.value_or(""), *r.geometrie, centre->y, centre->x, r.kultur});
    polygons.push_back(std::move(*polygon));
  }
  if (valid != rows->size()) die("not every row is valid: " + std::to_string(valid));

  // A migrated database with the demo farm, copied fresh before every run
  // that writes.
  const auto template_db = folder / "template.db";
  {
    auto conn = db::open_database(template_db);
    if (!conn) die(conn.error());
  }
  const auto run_db = folder / "run.db";
  const auto fresh_copy = [&] {
    std::filesystem::remove(run_db);
    std::filesystem::copy_file(template_db, run_db);
  };

  const auto preview = [&](unsigned threads) {
    auto r = importexport::read_teilflaechen_import(archive, folder, {}, {threads});
    if (!r) die(r.error());
    const std::string answer =
        importexport::preview_text(importexport::ShapeImportPreview{archive.string(), std::move(*r)});
    if (answer.empty()) die("no answer");
  };
  std::uint64_t created = 0;
  const auto check_created = [&] {
    if (created != valid) die("the import created " + std::to_string(created) + " fields");
  };
  // The import command's body as the command runs it (the rows stored as
  // the reader builds them, on every core), and with the rows read first on
  // one thread.
  const auto import = [&] {
    auto conn = db::open_database(run_db);
    if (!conn) die(conn.error());
    db::DbState state(run_db, std::move(*conn));
    auto r = importexport::import_schlag_shapes(state, folder, archive.string(), jahr);
    if (!r) die(r.error());
    created = r->created;
    check_created();
  };
  const auto import_serial = [&] {
    auto conn = db::open_database(run_db);
    if (!conn) die(conn.error());
    db::DbState state(run_db, std::move(*conn));
    auto read = importexport::read_teilflaechen_import(archive, folder, {}, {1});
    if (!read) die(read.error());
    auto r = db::with_connection_unlogged(state, [&](db::Connection& c, const std::string& farm) {
      return importexport::import_shape_rows(c, farm, *read, jahr);
    });
    if (!r) die(r.error());
    created = r->created;
    check_created();
  };
  // As many log entries per crop year as the import writes.
  int ops_per_year = 0;
  {
    fresh_copy();
    import();
    auto conn = db::open_database(run_db);
    if (!conn) die(conn.error());
    auto ops = conn->query_value<std::int64_t>("SELECT COUNT(*) FROM oplog WHERE entity_type = 'schlag_jahr'");
    if (!ops) die(ops.error());
    const auto with_crop = std::count_if(inserts.begin(), inserts.end(), [](const InsertRow& r) { return r.kultur; });
    ops_per_year = with_crop > 0 ? static_cast<int>(*ops / with_crop) : 0;
  }

  // The floor's parts, each over data prepared before.
  const auto scratch = folder / "unzip-floor";
  std::filesystem::create_directories(scratch);
  std::string sheet = unzip_floor(archive, scratch);
  std::vector<registry::Ring> utm = read_with_shapelib(set_base);
  std::vector<registry::Ring> wgs = utm_floor(utm);
  volatile double sink = 0.0;
  std::size_t table_rows = 0, answer_bytes = 0;
  // The page cache sized for the transaction's new rows, as the import
  // sizes it.
  std::uint64_t insert_bytes = 0;
  for (const auto& r : inserts) insert_bytes += r.geometrie.size() + 2048;
  // The floor's rows go into a file without the triggers that count the
  // master data's changes (the import pauses them and moves the counter
  // once; the floor only drops them).
  const auto on_fresh_db = [&](const std::function<void(db::Connection&, const std::string&)>& work) {
    auto conn = db::open_database(run_db);
    if (!conn) die(conn.error());
    if (auto bare = db::remove_master_change_triggers(*conn); !bare) die(bare.error());
    auto farm = db::load_active_betrieb_id(*conn);
    if (!farm) die(farm.error());
    auto settings = db::BulkWriteSettings::apply(*conn, insert_bytes);
    if (!settings) die(settings.error());
    work(*conn, *farm);
  };
  // The processors this process may use, and the counts of them the
  // threaded figures and floors run on (distinct, in the order asked).
  const cpu_set_t allowed = allowed_processors();
  const auto all = static_cast<unsigned>(CPU_COUNT(&allowed));
  std::vector<unsigned> counts;
  for (const unsigned c : o.cores) {
    const unsigned n = c == 0 || c > all ? all : c;
    if (std::find(counts.begin(), counts.end(), n) == counts.end()) counts.push_back(n);
  }
  // A figure on fewer than all processors is named with their count.
  const auto on = [&](unsigned n) { return n == all ? std::string() : ", " + std::to_string(n) + " cores"; };
  const auto held = [&](unsigned n, std::function<void()> work) {
    return [&allowed, n, work = std::move(work)] { on_processors(allowed, n, work); };
  };

  std::vector<Timed> items;
  const auto add = [&](std::string name, std::function<void()> before, std::function<void()> work) {
    items.push_back(Timed{std::move(name), std::move(before), std::move(work), {}, 0.0});
  };
  for (const unsigned n : counts) {
    add("preview" + on(n), nullptr, held(n, [&] { preview(0); }));
    add("import" + on(n), fresh_copy, held(n, import));
  }
  add("preview, 1 thread", nullptr, [&] { preview(1); });
  add("import, 1 thread", fresh_copy, import_serial);
  add("unzip", nullptr, [&] { sheet = unzip_floor(archive, scratch); });
  add("shapelib", nullptr, [&] { utm = read_with_shapelib(set_base); });
  add("workbook", nullptr, [&] { table_rows = workbook_floor(sheet); });
  add("utm", nullptr, [&] { wgs = utm_floor(utm); });
  add("text", nullptr, [&] { sink = static_cast<double>(text_floor(wgs).size()); });
  add("area", nullptr, [&] { sink = area_floor(wgs); });
  for (const unsigned n : counts) {
    add("outlines parallel" + on(n), nullptr, held(n, [&, n] { sink = outlines_parallel_floor(utm, n); }));
  }
  add("centroid", nullptr, [&] { sink = centroid_floor(polygons); });
  add("inserts", fresh_copy, [&] {
    on_fresh_db([&](db::Connection& c, const std::string& farm) {
      bare_inserts(c.handle(), farm, inserts, jahr, ops_per_year);
    });
  });
  add("answer", nullptr, [&] { answer_bytes = answer_floor(*rows); });
  for (const unsigned n : counts) {
    add("pipeline" + on(n), fresh_copy, held(n, [&, n] {
          on_fresh_db([&](db::Connection& c, const std::string& farm) {
            pipelined_floor(set_base, c.handle(), farm, inserts, jahr, ops_per_year, n);
          });
        }));
  }
  if (!o.only.empty()) {
    run_alone(items, o.only);
    return;
  }
  if (with_ogr2ogr) {
    add(
        "ogr2ogr", [&] { std::filesystem::remove(folder / "ogr2ogr.gpkg"); },
        [&] { ogr2ogr(set_base.string() + ".shp", folder / "ogr2ogr.gpkg"); });
  }
  run_in_turn(items, o.runs, o.cpu);
  (void)sink;
  if (table_rows != static_cast<std::size_t>(fields) + 1) die("the workbook floor read " + std::to_string(table_rows));
  const auto ms = [&](std::string_view name) {
    for (const auto& t : items) {
      if (t.name == name) return t.median;
    }
    die("no figure " + std::string(name));
  };
  const double read = ms("unzip") + ms("shapelib") + ms("workbook");
  const double outlines = ms("utm") + ms("text") + ms("area");
  const double preview_floor = read + outlines + ms("answer");
  const double import_floor = read + outlines + ms("centroid") + ms("inserts");
  const auto preview_parallel_floor = [&](unsigned n) { return read + ms("outlines parallel" + on(n)) + ms("answer"); };
  // The pipeline reads the set itself; the archive and the workbook come
  // before it, as in the import.
  const auto import_pipelined_floor = [&](unsigned n) { return ms("unzip") + ms("workbook") + ms("pipeline" + on(n)); };

  std::printf("%d fields x %d points, workbook with %d rows, median of %d runs in turn, %u cores allowed, %s\n", fields,
              o.points, fields, o.runs, all, o.cpu ? "CPU time of all threads" : "wall time");
  std::printf("  %-20s %12s %12s %9s\n", "", "median", "floor", "ratio");
  for (const unsigned n : counts) {
    line("preview" + on(n), ms("preview" + on(n)), preview_parallel_floor(n), "parallel floor");
  }
  line("preview, 1 thread", ms("preview, 1 thread"), preview_floor, "floor");
  for (const unsigned n : counts) {
    line("import" + on(n), ms("import" + on(n)), import_pipelined_floor(n), "pipelined floor");
  }
  line("import, 1 thread", ms("import, 1 thread"), import_floor, "floor");
  if (with_ogr2ogr) {
    const unsigned widest = *std::max_element(counts.begin(), counts.end());
    std::printf("  %-20s %9.1f ms   import / ogr2ogr %5.2f x, pipelined floor / ogr2ogr %5.2f x\n", "ogr2ogr to GPKG",
                ms("ogr2ogr"), ms("import" + on(widest)) / ms("ogr2ogr"),
                import_pipelined_floor(widest) / ms("ogr2ogr"));
  } else {
    std::printf("  %-20s not installed\n", "ogr2ogr to GPKG");
  }
  std::printf(
      "  floor parts (ms): unzip %.1f, shapelib %.1f, workbook %.1f, utm %.1f, text %.1f, area %.1f, centroid %.1f, "
      "inserts %.1f (%zu fields, their crop years, %d log entries each), answer %.1f (%zu bytes)\n",
      ms("unzip"), ms("shapelib"), ms("workbook"), ms("utm"), ms("text"), ms("area"), ms("centroid"), ms("inserts"),
      inserts.size(), ops_per_year, ms("answer"), answer_bytes);
  for (const unsigned n : counts) {
    std::printf(
        "  on %u cores (ms): utm, text and area on %u threads %.1f; pipeline %.1f (shapelib, outlines and centroids "
        "on %u threads, inserts as they are ready)\n",
        n, n, ms("outlines parallel" + on(n)), ms("pipeline" + on(n)), n);
  }
  // On many cores the one thread that writes is the path every other waits
  // for; its CPU time moves less with the machine's load than wall time.
  const auto thread_ms = [&](std::string_view name) {
    for (const auto& t : items) {
      if (t.name == name) return t.thread_median;
    }
    die("no figure " + std::string(name));
  };
  for (const unsigned n : counts) {
    const double floor_thread = thread_ms("unzip") + thread_ms("workbook") + thread_ms("pipeline" + on(n));
    std::printf(
        "  CPU time of the writing thread on %u cores (ms): import %.1f, pipelined floor %.1f (unzip, workbook and "
        "the inserting thread), %.2f x\n",
        n, thread_ms("import" + on(n)), floor_thread, thread_ms("import" + on(n)) / floor_thread);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // As the programs do (core/allocator.h).
  tessavon::keep_freed_memory();
  const Options o = parse_args(argc, argv);
  // The archives are written with python3's zipfile: say so before any
  // work rather than failing on the first archive.
  if (std::system("python3 -c 'import zipfile' > /dev/null 2>&1") != 0) {
    die("needs python3 to write its archives (Debian package python3; scripts/install-deps.sh installs it)");
  }
  const bool ogr2ogr = have_ogr2ogr();
  for (const int fields : o.fields) {
    auto made = tessavon::ScopedTempDir::create("shape-import-bench-");
    if (!made) die(made.error());
    std::filesystem::path folder = made->path();
    if (!o.keep.empty()) {
      folder = o.keep / std::to_string(fields);
      if (std::filesystem::exists(folder)) die(folder.string() + " exists already");
      std::filesystem::create_directories(folder);
    }
    bench_size(fields, o, folder, ogr2ogr);
  }
  return 0;
}
