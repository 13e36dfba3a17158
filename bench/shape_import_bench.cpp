// Times the field-shape import on one archive of many field polygons with a
// parcel-overview workbook, and sets each figure beside what the same work
// costs with the bare tools: reading the same shape set with shapelib
// alone, and inserting the same rows with prepared statements.
//
//   shape_import_bench [--fields N] [--points P] [--runs R] [--keep DIR]
//
// The archive (N polygons of P points each, a dBase table, a workbook with
// one row per parcel that fills in half of the main-use codes) is written
// with shapelib's writer and python3's zipfile into a temporary folder.
// Per figure: one warm-up, then R timed runs; the median is reported.
//   preview   reading the archive and writing the JSON answer
//   import    the import command's body on a fresh copy of a migrated
//             database with the demo farm
//   shapelib  SHPReadObject and DBFReadTuple over the unpacked set
//   inserts   the rows the import writes, inserted with one prepared
//             statement per table inside one transaction
// --keep DIR writes the archive and the unpacked set into DIR (which must
// not exist) and leaves them there.
#include <shapefil.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "commands/shape_import.h"
#include "core/files.h"
#include "core/ids.h"
#include "db/mod.h"
#include "db/pool.h"
#include "domain/geometry.h"
#include "domain/importexport/teilflaechen_import.h"

namespace {

using namespace tessavon;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "shape_import_bench: %s\n", what.c_str());
  std::exit(1);
}

struct Options {
  int fields = 1000;
  int points = 200;
  int runs = 5;
  std::filesystem::path keep;
};

Options parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto number = [&](int& target) {
      if (i + 1 >= argc) die("missing value for " + a);
      target = std::atoi(argv[++i]);
      if (target <= 0) die("bad value for " + a);
    };
    if (a == "--fields") {
      number(o.fields);
    } else if (a == "--points") {
      number(o.points);
    } else if (a == "--runs") {
      number(o.runs);
    } else if (a == "--keep" && i + 1 < argc) {
      o.keep = argv[++i];
      if (std::filesystem::exists(o.keep)) die(o.keep.string() + " exists already");
    } else {
      die("usage: shape_import_bench [--fields N] [--points P] [--runs R] [--keep DIR]");
    }
  }
  if (o.points < 4) die("--points must be at least 4");
  return o;
}

std::string nummer(int i) { return std::to_string(i + 1) + ".01"; }
const char* code(int i) { return i % 3 == 0 ? "112" : i % 3 == 1 ? "141" : "121"; }

// The unpacked set (base.shp/.shx/.dbf) and the archive with it and the workbook.
void write_archive(const std::filesystem::path& folder, const Options& o) {
  const auto base = folder / "BB_2024_Teilflaechen";
  SHPHandle shp = SHPCreate(base.c_str(), SHPT_POLYGON);
  DBFHandle dbf = DBFCreate((base.string() + ".dbf").c_str());
  if (!shp || !dbf) die("cannot write the shape set");
  DBFAddField(dbf, "Nummer", FTString, 12, 0);
  DBFAddField(dbf, "FLIK", FTString, 16, 0);
  DBFAddField(dbf, "NC", FTString, 5, 0);
  DBFAddField(dbf, "GEM_FL", FTDouble, 12, 4);
  const int per_row = static_cast<int>(std::ceil(std::sqrt(o.fields)));
  std::string sheet;
  for (int i = 0; i < o.fields; ++i) {
    // A circle of radius 60 m, clockwise, closed by repeating its first point.
    const double cx = 400000 + 200.0 * (i % per_row), cy = 5800000 + 200.0 * (i / per_row);
    std::vector<double> xs, ys;
    for (int k = 0; k < o.points - 1; ++k) {
      const double angle = -2.0 * M_PI * k / (o.points - 1);
      xs.push_back(cx + 60.0 * std::cos(angle));
      ys.push_back(cy + 60.0 * std::sin(angle));
    }
    xs.push_back(xs.front());
    ys.push_back(ys.front());
    SHPObject* obj = SHPCreateSimpleObject(SHPT_POLYGON, o.points, xs.data(), ys.data(), nullptr);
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
  put("_rels/.rels", "<Relationships xmlns=\"" + ns + "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
                         ns + "officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  put("xl/workbook.xml", "<workbook xmlns=\"" + ns + "spreadsheetml/2006/main\" xmlns:r=\"" + ns +
                             "officeDocument/2006/relationships\"><sheets><sheet name=\"HNF\" sheetId=\"1\" "
                             "r:id=\"rId1\"/></sheets></workbook>");
  put("xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + ns + "package/2006/relationships\"><Relationship "
                                    "Id=\"rId1\" Type=\"" + ns + "officeDocument/2006/relationships/worksheet\" "
                                    "Target=\"worksheets/sheet1.xml\"/></Relationships>");
  put("xl/worksheets/sheet1.xml",
      "<worksheet xmlns=\"" + ns + "spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>"
      "Nr.</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Haupt NC</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>"
      "Fläche</t></is></c></row>" + sheet + "</sheetData></worksheet>");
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

double median_ms(int runs, const std::function<void()>& before, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i <= runs; ++i) {
    before();
    const auto t0 = Clock::now();
    work();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (i > 0) times.push_back(ms);  // the first run warms the caches
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void read_with_shapelib(const std::filesystem::path& base) {
  SHPHandle shp = SHPOpen(base.c_str(), "rb");
  DBFHandle dbf = DBFOpen((base.string() + ".dbf").c_str(), "rb");
  if (!shp || !dbf) die("shapelib cannot open the set");
  int count = 0, type = 0;
  SHPGetInfo(shp, &count, &type, nullptr, nullptr);
  std::size_t checksum = 0;
  for (int i = 0; i < count; ++i) {
    SHPObject* o = SHPReadObject(shp, i);
    checksum += static_cast<std::size_t>(o->nVertices);
    SHPDestroyObject(o);
    const std::string row(DBFReadTuple(dbf, i), static_cast<std::size_t>(dbf->nRecordLength));
    checksum += row.size();
  }
  SHPClose(shp);
  DBFClose(dbf);
  if (checksum == 0) die("empty set");
}

struct InsertRow {
  std::string name, notizen, geometrie;
  double latitude = 0, longitude = 0;
  std::optional<std::string> kultur;
};

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) die(sqlite3_errmsg(db));
}

// The rows the import creates, with one prepared statement per table.
void bare_inserts(sqlite3* db, const std::string& farm, const std::vector<InsertRow>& rows, int jahr,
                  int ops_per_year) {
  sqlite3_stmt* schlag = nullptr;
  sqlite3_stmt* year = nullptr;
  sqlite3_stmt* op = nullptr;
  check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO schlag (id, betrieb_id, name, notizen, latitude, longitude, geometrie, "
                           "gewaesserrandstreifen_relevant, gloez_relevant, schutzhinweis) VALUES "
                           "(?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, 0, NULL)",
                           -1, &schlag, nullptr),
        db);
  check(sqlite3_prepare_v2(db, "INSERT INTO schlag_jahr (id, schlag_id, jahr, kultur) VALUES (?1, ?2, ?3, ?4)", -1,
                           &year, nullptr),
        db);
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO oplog (op_id, entity_type, entity_id, op, payload, device_id, hlc) VALUES "
                           "(?1, 'schlag_jahr', ?2, 'UPSERT', ?3, 'device-bench', ?4)",
                           -1, &op, nullptr),
        db);
  int n = 0;
  for (const auto& r : rows) {
    const std::string id = new_entity_id("schlag");
    sqlite3_bind_text(schlag, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(schlag, 2, farm.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(schlag, 3, r.name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(schlag, 4, r.notizen.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_double(schlag, 5, r.latitude);
    sqlite3_bind_double(schlag, 6, r.longitude);
    sqlite3_bind_text(schlag, 7, r.geometrie.c_str(), -1, SQLITE_STATIC);
    check(sqlite3_step(schlag), db);
    sqlite3_reset(schlag);
    if (!r.kultur) continue;
    const std::string year_id = new_entity_id("schlagjahr");
    sqlite3_bind_text(year, 1, year_id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(year, 2, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(year, 3, jahr);
    sqlite3_bind_text(year, 4, r.kultur->c_str(), -1, SQLITE_STATIC);
    check(sqlite3_step(year), db);
    sqlite3_reset(year);
    const std::string payload = "{\"id\":\"" + year_id + "\",\"jahr\":" + std::to_string(jahr) + ",\"kultur\":\"" +
                                *r.kultur + "\",\"schlag_id\":\"" + id + "\"}";
    for (int k = 0; k < ops_per_year; ++k) {
      const std::string op_id = new_entity_id("op");
      char hlc[32];
      std::snprintf(hlc, sizeof hlc, "%015d:%05d", 1, n++ % 100000);
      sqlite3_bind_text(op, 1, op_id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(op, 2, year_id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(op, 3, payload.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(op, 4, hlc, -1, SQLITE_TRANSIENT);
      check(sqlite3_step(op), db);
      sqlite3_reset(op);
    }
  }
  sqlite3_finalize(schlag);
  sqlite3_finalize(year);
  sqlite3_finalize(op);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_args(argc, argv);
  auto made = ScopedTempDir::create("shape-import-bench-");
  if (!made) die(made.error());
  std::filesystem::path folder = made->path();
  if (!o.keep.empty()) {
    std::filesystem::create_directories(o.keep);
    folder = o.keep;
  }
  write_archive(folder, o);
  const auto archive = folder / "antrag.zip";
  const auto set_base = folder / "BB_2024_Teilflaechen";
  const int jahr = 2024;

  // What both the preview and the baseline inserts need of the rows.
  auto rows = importexport::read_teilflaechen_import(archive);
  if (!rows) die(rows.error());
  std::vector<InsertRow> inserts;
  std::size_t valid = 0;
  for (const auto& r : *rows) {
    if (!r.gueltig) continue;
    ++valid;
    auto polygon = geometry::parse_single_polygon(*r.geometrie);
    const auto centre = geometry::polygon_centroid(*polygon);
    inserts.push_back(InsertRow{r.name, "FLIK: " + r.flik.value_or(""), *r.geometrie, centre->y, centre->x, r.kultur});
  }
  if (valid != rows->size()) die("not every row is valid: " + std::to_string(valid));

  // A migrated database with the demo farm, copied fresh for every run.
  const auto template_db = folder / "template.db";
  {
    auto conn = db::open_database(template_db);
    if (!conn) die(conn.error().message);
  }
  const auto run_db = folder / "run.db";
  const auto fresh_copy = [&] {
    std::filesystem::remove(run_db);
    std::filesystem::copy_file(template_db, run_db);
  };

  const double preview_ms = median_ms(o.runs, [] {}, [&] {
    auto r = importexport::read_teilflaechen_import(archive);
    if (!r) die(r.error());
    const std::string answer = write_json(commands::to_json(commands::ShapeImportPreview{archive.string(), std::move(*r)}));
    if (answer.empty()) die("no answer");
  });

  std::uint64_t created = 0;
  const double import_ms = median_ms(o.runs, fresh_copy, [&] {
    auto conn = db::open_database(run_db);
    if (!conn) die(conn.error().message);
    db::DbState state(run_db, std::move(*conn));
    auto r = commands::import_schlag_shapes(state, archive.string(), jahr);
    if (!r) die(r.error());
    created = r->created;
  });
  if (created != valid) die("the import created " + std::to_string(created) + " fields");
  // As many log entries per crop year as the import wrote.
  int ops_per_year = 0;
  {
    auto conn = db::open_database(run_db);
    if (!conn) die(conn.error().message);
    auto ops = conn->query_value<std::int64_t>("SELECT COUNT(*) FROM oplog WHERE entity_type = 'schlag_jahr'");
    if (!ops) die(ops.error().message);
    const auto with_crop = std::count_if(inserts.begin(), inserts.end(), [](const InsertRow& r) { return r.kultur; });
    ops_per_year = with_crop > 0 ? static_cast<int>(*ops / with_crop) : 0;
  }

  const double shapelib_ms = median_ms(o.runs, [] {}, [&] { read_with_shapelib(set_base); });

  const double insert_ms = median_ms(o.runs, fresh_copy, [&] {
    auto conn = db::open_database(run_db);
    if (!conn) die(conn.error().message);
    auto farm = db::load_active_betrieb_id(*conn);
    if (!farm) die(farm.error().message);
    bare_inserts(conn->handle(), *farm, inserts, jahr, ops_per_year);
  });

  std::printf("%d fields x %d points, workbook with %d rows, median of %d runs\n", o.fields, o.points, o.fields, o.runs);
  std::printf("  preview   %9.1f ms   %6.1f x shapelib alone\n", preview_ms, preview_ms / shapelib_ms);
  std::printf("  import    %9.1f ms   %6.1f x shapelib alone + bare inserts\n", import_ms,
              import_ms / (shapelib_ms + insert_ms));
  std::printf("  shapelib  %9.1f ms\n", shapelib_ms);
  std::printf("  inserts   %9.1f ms   (%zu fields, their crop years, %d log entries each)\n", insert_ms,
              inserts.size(), ops_per_year);
  return 0;
}
