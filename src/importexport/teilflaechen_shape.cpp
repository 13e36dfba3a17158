#include "importexport/teilflaechen_shape.h"

#include <shapefil.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/files.h"
#include "core/text.h"
#include "importexport/shape_values.h"
#include "register/geometry.h"

namespace tessavon::importexport {
namespace {

constexpr std::string_view kNotReadable = "Shape-Datei konnte nicht gelesen werden: ";
constexpr std::string_view kSkipNotMainUse =
    "Nur Hauptnutzungsflächen (.01) werden importiert — LE/NBF/Streifen übersprungen.";

constexpr std::array<std::string_view, 5> kNummerColumns = {"Nummer", "NUMMER", "Nr", "NR", "nr"};
constexpr std::array<std::string_view, 4> kArtColumns = {"Art", "ART", "art", "TeilflArt"};
constexpr std::array<std::string_view, 5> kFlikColumns = {"FLIK", "FLEK", "flik", "flek", "FB_ID"};
constexpr std::array<std::string_view, 6> kNcColumns = {"NC", "Haupt_NC", "HAUPT_NC", "HauptNC", "Nutzung", "NUTZUNG"};
constexpr std::array<std::string_view, 7> kAreaColumns = {
    "GEM_FL", "Gem_Teilfl", "Gemeldete_Teilflaeche", "GemFlaeche", "FLAECHE", "Flaeche", "AREA_HA"};

struct Kultur {
  std::string_view code;
  std::string_view kultur;
};
constexpr std::array<Kultur, 19> kKulturen = {{{"111", "Sommerweizen"},
                                               {"112", "Winterweizen"},
                                               {"113", "Dinkel"},
                                               {"121", "Wintergerste"},
                                               {"122", "Sommergerste"},
                                               {"131", "Winterroggen"},
                                               {"132", "Sommerroggen"},
                                               {"141", "Mais"},
                                               {"142", "Körnermais"},
                                               {"151", "Winterraps"},
                                               {"152", "Sommerraps"},
                                               {"161", "Sonnenblumen"},
                                               {"171", "Dauergrünland"},
                                               {"172", "Dauergrünland"},
                                               {"181", "Dauerkultur"},
                                               {"191", "Brache"},
                                               {"201", "Kartoffeln"},
                                               {"211", "Erbsen"},
                                               {"212", "Ackerbohnen"}}};

std::string shape_type_name(int type) {
  switch (type) {
    case SHPT_NULL: return "NullShape";
    case SHPT_POINT: return "Point";
    case SHPT_ARC: return "Polyline";
    case SHPT_POLYGON: return "Polygon";
    case SHPT_MULTIPOINT: return "Multipoint";
    case SHPT_POINTZ: return "PointZ";
    case SHPT_ARCZ: return "PolylineZ";
    case SHPT_POLYGONZ: return "PolygonZ";
    case SHPT_MULTIPOINTZ: return "MultipointZ";
    case SHPT_POINTM: return "PointM";
    case SHPT_ARCM: return "PolylineM";
    case SHPT_POLYGONM: return "PolygonM";
    case SHPT_MULTIPOINTM: return "MultipointM";
    case SHPT_MULTIPATCH: return "Multipatch";
    default: return std::to_string(type);
  }
}

// ---- file hooks ----
//
// shapelib opens the set's files by name through these hooks. The name it
// is given carries the address of the `ShapeSet` below, so the hooks need no
// global state: "tessavon-shape:<hex address>" plus the extension shapelib
// appends.

constexpr std::string_view kHookPrefix = "tessavon-shape:";

struct SetFile {
  bool present = false;
  std::string_view memory;
  const RegularFile* file = nullptr;

  std::uint64_t size() const { return file ? file->size() : memory.size(); }
  bool read(std::uint64_t offset, char* out, std::size_t n) const {
    if (file) return static_cast<bool>(file->read_at(offset, std::span(out, n)));
    std::memcpy(out, memory.data() + offset, n);
    return true;
  }
};

struct ShapeSet {
  SetFile shp, shx, dbf;
  std::string built_index;  // a .shx made by walking the .shp when there is none
};

struct HookStream {
  const SetFile* file;
  std::uint64_t pos = 0;
};

HookStream* stream_of(SAFile f) { return reinterpret_cast<HookStream*>(f); }

SAFile hook_open(const char* filename, const char* access) {
  const std::string_view mode(access);
  if (mode.find_first_of("wa+") != std::string_view::npos) return nullptr;
  std::string_view name(filename);
  if (!name.starts_with(kHookPrefix)) return nullptr;
  name.remove_prefix(kHookPrefix.size());
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  std::uintptr_t address = 0;
  const auto hex = name.substr(0, dot);
  if (std::from_chars(hex.data(), hex.data() + hex.size(), address, 16).ptr != hex.data() + hex.size()) return nullptr;
  const auto* set = reinterpret_cast<const ShapeSet*>(address);
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(c | 0x20);
  const SetFile* file = ext == "shp" ? &set->shp : ext == "shx" ? &set->shx : ext == "dbf" ? &set->dbf : nullptr;
  if (!file || !file->present) return nullptr;
  return reinterpret_cast<SAFile>(new HookStream{file, 0});
}

SAOffset hook_read(void* p, SAOffset size, SAOffset count, SAFile f) {
  HookStream* s = stream_of(f);
  if (size == 0 || count == 0) return 0;
  const std::uint64_t total = s->file->size();
  if (s->pos >= total) return 0;
  const std::uint64_t items = std::min<std::uint64_t>(count, (total - s->pos) / size);
  if (items == 0) return 0;
  if (!s->file->read(s->pos, static_cast<char*>(p), static_cast<std::size_t>(items * size))) return 0;
  s->pos += items * size;
  return static_cast<SAOffset>(items);
}

SAOffset hook_write(void*, SAOffset, SAOffset, SAFile) { return 0; }

SAOffset hook_seek(SAFile f, SAOffset offset, int whence) {
  HookStream* s = stream_of(f);
  const auto delta = static_cast<std::int64_t>(offset);
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<std::int64_t>(s->pos);
  if (whence == SEEK_END) base = static_cast<std::int64_t>(s->file->size());
  if (base + delta < 0) return static_cast<SAOffset>(-1);
  s->pos = static_cast<std::uint64_t>(base + delta);
  return 0;
}

SAOffset hook_tell(SAFile f) { return static_cast<SAOffset>(stream_of(f)->pos); }
int hook_flush(SAFile) { return 0; }
int hook_close(SAFile f) {
  delete stream_of(f);
  return 0;
}
int hook_remove(const char*) { return -1; }
// shapelib's own messages are English and go to stderr by default; the
// reader reports its failures in its own words.
void hook_error(const char*) {}
double hook_atof(const char* text) { return parse_decimal(text).value_or(0.0); }

struct ShpCloser {
  void operator()(SHPInfo* h) const { SHPClose(h); }
};
struct DbfCloser {
  void operator()(DBFInfo* h) const { DBFClose(h); }
};
struct ObjectDeleter {
  void operator()(SHPObject* o) const { SHPDestroyObject(o); }
};

std::uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) | u[3];
}
void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The index of a .shp whose .shx is missing: the header, then per record
// its offset and content length (in 16-bit words), found by walking the
// record headers. A record header that does not fit ends the walk.
std::string build_index(const SetFile& shp) {
  constexpr std::uint64_t kHeader = 100;
  if (shp.size() < kHeader) return std::string();
  std::string header(kHeader, '\0');
  if (!shp.read(0, header.data(), header.size())) return std::string();
  std::string records;
  std::uint64_t offset = kHeader;
  char record_header[8];
  while (offset + 8 <= shp.size() && offset / 2 <= std::numeric_limits<std::uint32_t>::max()) {
    if (!shp.read(offset, record_header, sizeof record_header)) break;
    const std::uint32_t words = be32(record_header + 4);
    put_be32(records, static_cast<std::uint32_t>(offset / 2));
    put_be32(records, words);
    offset += 8 + std::uint64_t{words} * 2;
  }
  const auto length_words = static_cast<std::uint32_t>((kHeader + records.size()) / 2);
  std::string index = header.substr(0, 24);
  put_be32(index, length_words);
  index += header.substr(28);
  return index + records;
}

struct Column {
  std::string name;
  char type;
  int offset;
  int width;
};

std::string_view trim_padding(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  return s;
}

// The row's character, numeric and logical values. A numeric or logical
// field that holds something other than a value or a blank makes the row
// unreadable (shapelib itself would read a damaged number as 0).
Result<DbfRecord> read_dbf_row(std::string_view raw, const std::vector<Column>& columns) {
  DbfRecord record;
  record.reserve(columns.size());
  for (const Column& c : columns) {
    const std::string_view field = raw.substr(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.width));
    DbfValue v;
    if (c.type == 'C') {
      v.kind = DbfValue::Kind::character;
      std::string_view text = field;
      while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
      v.text = utf8_lossy(text);
    } else if (c.type == 'N') {
      v.kind = DbfValue::Kind::numeric;
      const std::string_view text = trim_padding(field);
      const bool blank = text.empty() || text.find_first_not_of('*') == std::string_view::npos;
      if (!blank) {
        v.number = parse_decimal(text);
        if (!v.number) {
          return fail("Spalte „" + c.name + "“ enthält keine gültige Zahl („" + utf8_lossy(text) + "“).");
        }
      }
    } else {
      v.kind = DbfValue::Kind::logical;
      const std::string_view text = trim_padding(field);
      if (text.size() == 1 && std::string_view("TtYy").find(text[0]) != std::string_view::npos) {
        v.logical = true;
      } else if (text.size() == 1 && std::string_view("FfNn").find(text[0]) != std::string_view::npos) {
        v.logical = false;
      } else if (!text.empty() && text != "?") {
        return fail("Spalte „" + c.name + "“ enthält keinen gültigen Wahrheitswert („" + utf8_lossy(text) + "“).");
      }
    }
    record.emplace_back(c.name, std::move(v));
  }
  return record;
}

// The reported area: the first listed column that gives a number.
std::optional<double> reported_area(const DbfRecord& record) {
  for (const std::string_view name : kAreaColumns) {
    const DbfValue* v = dbf_field(record, name);
    if (!v) continue;
    if (v->kind == DbfValue::Kind::numeric && v->number) return v->number;
    if (v->kind == DbfValue::Kind::character && v->text) {
      if (auto n = parse_de_decimal(*v->text)) return n;
    }
  }
  return std::nullopt;
}

std::string fixed4(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  return std::string(buf, r.ptr);
}

// Twice the signed planar area of a ring, taken relative to its first
// point: its sign is the ring's winding.
double winding(const registry::Ring& ring) {
  double sum = 0.0;
  const registry::Point p0 = ring.front();
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    sum += (ring[i].x - p0.x) * (ring[i + 1].y - p0.y) - (ring[i + 1].x - p0.x) * (ring[i].y - p0.y);
  }
  return sum;
}

struct Outline {
  registry::StoredPolygon stored;
  double area_ha;
};

// The record's outline in WGS84 with its area, or the failure text.
Result<Outline> read_outline(const SHPObject& shape) {
  const int type = shape.nSHPType;
  if (type == SHPT_NULL || type == SHPT_MULTIPATCH) return fail("Leere oder nicht unterstützte Geometrie.");
  if (type != SHPT_POLYGON && type != SHPT_POLYGONZ)
    return fail("Unerwartete Geometrie — es wird ein Polygon erwartet.");
  if (shape.nParts <= 0) return fail("Polygon ohne Ring.");
  std::vector<registry::Ring> rings;
  rings.reserve(static_cast<std::size_t>(shape.nParts));
  for (int part = 0; part < shape.nParts; ++part) {
    const int start = shape.panPartStart[part];
    const int end = part + 1 < shape.nParts ? shape.panPartStart[part + 1] : shape.nVertices;
    const auto count = static_cast<std::size_t>(std::max(0, end - start));
    auto ring = ring_to_points(std::span(shape.padfX + start, count), std::span(shape.padfY + start, count));
    if (!ring) return fail(std::move(ring.error()));
    rings.push_back(std::move(*ring));
  }
  // Shape files wind outer rings one way and holes the other. A further ring
  // wound like the first is a second outer ring: taken as a hole it would
  // give an outline that crosses itself and a wrong area.
  const double first = winding(rings.front());
  for (std::size_t i = 1; i < rings.size(); ++i) {
    const double w = winding(rings[i]);
    if ((first > 0 && w > 0) || (first < 0 && w < 0)) return fail(std::string(kMehrteiligeTeilflaeche));
  }
  for (auto& ring : rings) {
    if (!(ring.front() == ring.back())) ring.push_back(ring.front());
  }
  std::vector<registry::Ring> holes(std::make_move_iterator(rings.begin() + 1), std::make_move_iterator(rings.end()));
  auto stored = registry::utm33_polygon_to_stored(rings.front(), holes);
  if (!stored) return fail(std::move(stored.error()));
  const double area_ha = registry::geodesic_area_m2(stored->polygon) / 10000.0;
  return Outline{std::move(*stored), area_ha};
}

// The key by which a record's number looks the parcel overview up.
std::string overview_key(std::string_view nummer) { return lower_unicode(trim_unicode(nummer)); }

bool is_main_use(const std::optional<std::string>& nummer, const std::optional<std::string>& art) {
  if (nummer && count_code_points(*nummer) >= 3 && nummer->ends_with(".01")) return true;
  if (art) {
    const std::string upper = upper_unicode(*art);
    if (upper.find("HNF") != std::string::npos || upper.find("HAUPTNUTZ") != std::string::npos) return true;
  }
  return false;
}

ShapeImportRow build_row(std::uint64_t zeile, const DbfRecord& record, const SHPObject& shape,
                         const FlaechenuebersichtTable& uebersicht) {
  ShapeImportRow row;
  row.zeile = zeile;
  row.nummer = dbf_text_by_aliases(record, kNummerColumns);
  const auto art = dbf_text_by_aliases(record, kArtColumns);
  row.flik = dbf_text_by_aliases(record, kFlikColumns);
  const auto nc = dbf_text_by_aliases(record, kNcColumns);
  const auto area = reported_area(record);

  const FlaechenuebersichtEntry* entry = nullptr;
  if (row.nummer && !uebersicht.empty()) {
    const auto it = uebersicht.find(overview_key(*row.nummer));
    if (it != uebersicht.end()) entry = &it->second;
  }
  row.nc_roh = nc ? nc : entry ? entry->nc_roh : std::nullopt;
  row.groesse_ha = area ? area : entry ? entry->flaeche_ha : std::nullopt;

  std::optional<std::string> skip;
  if (!is_main_use(row.nummer, art)) skip = std::string(kSkipNotMainUse);

  if (row.nummer) {
    row.name = "GP " + *row.nummer;
  } else if (row.flik) {
    row.name = *row.flik;
  } else {
    row.name = "Unbenannter Schlag";
  }

  auto outline = read_outline(shape);
  if (!outline) {
    row.fehler = std::move(outline.error());
    row.gueltig = false;
    return row;
  }
  row.geometrie = std::move(outline->stored.geojson);
  row.outline = std::move(outline->stored.polygon);
  row.centroid = registry::polygon_centroid(*row.outline);
  row.geo_flaeche_ha = outline->area_ha;

  const double geo = outline->area_ha;
  if (row.groesse_ha && *row.groesse_ha > 0 && geo > 0 && std::abs(geo - *row.groesse_ha) / *row.groesse_ha > 0.1) {
    row.warnungen.push_back("Gemeldete Fläche (" + fixed4(*row.groesse_ha) + " ha) weicht von der Geometrie (" +
                            fixed4(geo) + " ha) ab.");
  }
  if (row.nc_roh) {
    if (auto k = kultur_for_nc(trim_unicode(*row.nc_roh))) {
      row.kultur = std::string(*k);
    } else {
      row.warnungen.push_back("Unbekannter Nutzungscode \"" + *row.nc_roh + "\" — Kultur muss manuell ergänzt werden.");
    }
  }
  if (!skip && !row.groesse_ha) {
    row.warnungen.emplace_back("Keine gemeldete Fläche in den Quelldaten — Geometriefläche wird verwendet.");
  }
  row.fehler = std::move(skip);
  row.gueltig = !row.fehler;
  return row;
}

SAHooks set_hooks() {
  return SAHooks{hook_open,  hook_read,  hook_write,  hook_seek,  hook_tell,
                 hook_flush, hook_close, hook_remove, hook_error, hook_atof};
}

// The name under which the hooks open `set`'s files.
std::string hook_layer(const ShapeSet& set) {
  char address[2 * sizeof(std::uintptr_t) + 1];
  const auto end = std::to_chars(address, address + sizeof address - 1, reinterpret_cast<std::uintptr_t>(&set), 16);
  return std::string(kHookPrefix) + std::string(address, end.ptr);
}

// The attribute table's character, numeric and logical columns.
Result<std::vector<Column>> dbf_columns(DBFInfo* dbf) {
  std::vector<Column> columns;
  for (int i = 0; i < DBFGetFieldCount(dbf); ++i) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    int width = 0, decimals = 0;
    DBFGetFieldInfo(dbf, i, name, &width, &decimals);
    const int offset = dbf->panFieldOffset[i];
    const int size = dbf->panFieldSize[i];
    if (offset < 1 || size < 0 || offset + size > dbf->nRecordLength) {
      return fail(std::string(kNotReadable) + "Die Spalten der .dbf-Datei sind ungültig beschrieben.");
    }
    const char type = DBFGetNativeFieldType(dbf, i);
    if (type == 'C' || type == 'N' || type == 'L') columns.push_back(Column{utf8_lossy(name), type, offset, size});
  }
  return columns;
}

// The file beside `shp` with the same stem and extension `ext`, letters
// compared without regard to case; none when there is none.
std::optional<std::filesystem::path> companion(const std::filesystem::path& shp, std::string_view ext) {
  const std::string stem =
      shp.filename().string().substr(0, shp.filename().string().size() - shp.extension().string().size());
  const std::string wanted = lower_unicode(stem + "." + std::string(ext));
  const auto folder = shp.has_parent_path() ? shp.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    if (lower_unicode(it->path().filename().string()) == wanted) return it->path();
  }
  return std::nullopt;
}

// One record as read, waiting for its row to be built.
struct RecordInput {
  std::uint64_t zeile;
  DbfRecord record;
  std::unique_ptr<SHPObject, ObjectDeleter> shape;
};

}  // namespace

// The open set and the rows under way. Records are read by index, one at a
// time under `read_lock_` (shapelib's handles are not shared), and their rows
// built outside it; at most `kWindowRecords` records, and about
// `kWindowPoints` points, are read ahead of the caller, so that a huge set is
// never held whole as shapes.
struct ShapeRowStream::State {
  static constexpr std::size_t kWindowRecords = 256;
  static constexpr std::size_t kWindowPoints = 4'000'000;
  static constexpr std::size_t kWakeRecords = 32;

  // What the stream reads from: the files (or bytes) of the set.
  std::optional<RegularFile> shp_file, shx_file, dbf_file;
  ShapeSet set;
  std::unique_ptr<SHPInfo, ShpCloser> shp;
  std::unique_ptr<DBFInfo, DbfCloser> dbf;
  std::vector<Column> columns;
  const FlaechenuebersichtTable* uebersicht = nullptr;
  std::size_t count = 0;

  // A row, the failure that ends the reading, or a fault of the program.
  struct Slot {
    bool ready = false;
    std::optional<ShapeImportRow> row;
    std::optional<std::string> failure;
    std::exception_ptr fault;
    std::size_t points = 0;
  };

  std::mutex read_lock_;
  std::mutex lock;
  std::condition_variable filled;  // a slot became ready
  std::condition_variable room;    // the caller took a row, or the stream stops
  std::deque<Slot> slots;          // slot k is record `taken + k`
  std::size_t next_record = 0;     // the next record to read
  std::size_t taken = 0;           // rows handed to the caller
  std::size_t end = 0;             // no record at or after this is read
  std::size_t points_ahead = 0;
  bool stop = false;
  std::vector<std::jthread> workers;

  // Under `lock`: may one more record be read now?
  bool may_read() const {
    return next_record < end && next_record - taken < kWindowRecords && points_ahead < kWindowPoints;
  }

  // Reads record `i` and builds its row into its slot; `guard` holds `lock`
  // on entry and on return.
  void work(std::size_t i, std::unique_lock<std::mutex>& guard) {
    guard.unlock();
    Slot done;
    done.ready = true;
    try {
      std::optional<RecordInput> input;
      {
        std::lock_guard reading(read_lock_);
        const auto zeile = static_cast<std::uint64_t>(i) + 1;
        const auto record_failure = [&](std::string_view why) {
          done.failure =
              "Shape-Datensatz " + std::to_string(zeile) + " konnte nicht gelesen werden: " + std::string(why);
        };
        std::unique_ptr<SHPObject, ObjectDeleter> shape(SHPReadObject(shp.get(), static_cast<int>(i)));
        if (!shape) {
          record_failure("Die Geometrie ist beschädigt.");
        } else if (const char* tuple = DBFReadTuple(dbf.get(), static_cast<int>(i)); !tuple) {
          // shapelib hands out one shared buffer per table: the row is read at once.
          record_failure("Die Attributzeile ist beschädigt.");
        } else {
          auto record = read_dbf_row(std::string_view(tuple, static_cast<std::size_t>(dbf->nRecordLength)), columns);
          if (!record) {
            record_failure(record.error());
          } else {
            done.points = static_cast<std::size_t>(std::max(shape->nVertices, 0));
            input.emplace(RecordInput{zeile, std::move(*record), std::move(shape)});
          }
        }
      }
      if (input) {
        {
          std::lock_guard g(lock);
          points_ahead += done.points;
        }
        done.row = build_row(input->zeile, input->record, *input->shape, *uebersicht);
      }
    } catch (...) {
      done.fault = std::current_exception();
    }
    guard.lock();
    if (done.failure || done.fault) end = std::min(end, i + 1);
    if (i >= taken) {
      const std::size_t k = i - taken;
      if (slots.size() <= k) slots.resize(k + 1);
      slots[k] = std::move(done);
    }
    // Only the caller waits for a row, and only for the first one it has
    // not taken; waking it for any other would cost a switch for nothing.
    if (i == taken) filled.notify_one();
    // Workers waiting for room stop once nothing more is to be read.
    if (end <= next_record) room.notify_all();
  }

  void run_worker() {
    std::unique_lock guard(lock);
    for (;;) {
      room.wait(guard, [&] { return stop || may_read() || next_record >= end; });
      if (stop || next_record >= end) return;
      const std::size_t i = next_record++;
      // Each freed place wakes one worker; one that finds more room wakes
      // the next, so no more threads wake than there is work for.
      if (may_read()) room.notify_one();
      work(i, guard);
    }
  }
};

ShapeRowStream::ShapeRowStream(std::unique_ptr<State> state) : state_(std::move(state)) {}

ShapeRowStream::~ShapeRowStream() {
  if (!state_) return;
  {
    std::lock_guard g(state_->lock);
    state_->stop = true;
  }
  state_->room.notify_all();
  state_->workers.clear();  // joins them
}

std::size_t ShapeRowStream::records() const { return state_->count; }

std::uint64_t ShapeRowStream::shape_bytes() const { return state_->set.shp.size(); }

Result<std::optional<ShapeImportRow>> ShapeRowStream::next() {
  State& s = *state_;
  std::unique_lock guard(s.lock);
  for (;;) {
    if (s.taken >= s.end) return std::optional<ShapeImportRow>{};
    if (!s.slots.empty() && s.slots.front().ready) break;
    // Rather than wait, the caller builds a row of its own while it may.
    if (s.may_read()) {
      s.work(s.next_record++, guard);
    } else {
      s.filled.wait(guard);
    }
  }
  State::Slot slot = std::move(s.slots.front());
  s.slots.pop_front();
  ++s.taken;
  s.points_ahead -= std::min(s.points_ahead, slot.points);
  // Waiting workers are woken once a stretch of the window is free, not for
  // every row taken: while the caller is the slower side, a wake per row
  // cost it a system call and a worker a switch for one record. A caller
  // that finds no row ready builds one itself, so none waits on the rest.
  const bool wake = s.may_read() && State::kWindowRecords - (s.next_record - s.taken) >= State::kWakeRecords;
  guard.unlock();
  if (wake) s.room.notify_one();
  if (slot.fault) std::rethrow_exception(slot.fault);
  if (slot.failure) return fail(std::move(*slot.failure));
  return std::move(slot.row);
}

Result<std::unique_ptr<ShapeRowStream>> ShapeRowStream::start(std::unique_ptr<State> state,
                                                              const FlaechenuebersichtTable& uebersicht,
                                                              const ShapeReadOptions& options) {
  ShapeSet& set = state->set;
  if (!set.dbf.present) return fail(std::string(kNotReadable) + "Die Attributtabelle (.dbf) fehlt.");
  if (!set.shx.present) {
    set.built_index = build_index(set.shp);
    set.shx.present = true;
    set.shx.memory = set.built_index;
    set.shx.file = nullptr;
  }
  SAHooks hooks = set_hooks();
  const std::string layer = hook_layer(set);

  state->shp.reset(SHPOpenLL(layer.c_str(), "rb", &hooks));
  if (!state->shp) return fail(std::string(kNotReadable) + "Der Kopf der .shp- oder .shx-Datei ist ungültig.");
  state->dbf.reset(DBFOpenLL((layer + ".dbf").c_str(), "rb", &hooks));
  if (!state->dbf) return fail(std::string(kNotReadable) + "Der Kopf der .dbf-Datei ist ungültig.");
  DBFInfo* dbf = state->dbf.get();

  int entities = 0, shape_type = 0;
  double min_bound[4], max_bound[4];
  SHPGetInfo(state->shp.get(), &entities, &shape_type, min_bound, max_bound);
  if (shape_type != SHPT_POLYGON && shape_type != SHPT_POLYGONZ) {
    return fail("Unerwarteter Shape-Typ " + shape_type_name(shape_type) + " — es wird ein Polygon erwartet.");
  }

  auto columns = dbf_columns(dbf);
  if (!columns) return fail(std::move(columns.error()));
  state->columns = std::move(*columns);

  state->count = static_cast<std::size_t>(std::max(0, std::min(entities, DBFGetRecordCount(dbf))));
  state->end = state->count;
  state->uebersicht = &uebersicht;
  // Below this many records a thread costs more than it saves.
  constexpr std::size_t kPerThread = 8;
  const unsigned wanted = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  const std::size_t useful = std::max<std::size_t>(1, state->count / kPerThread);
  // One thread: the caller builds every row itself as it asks for it.
  const auto helpers = wanted <= 1 ? 0u : static_cast<unsigned>(std::min<std::size_t>(wanted, useful));
  std::unique_ptr<ShapeRowStream> stream(new ShapeRowStream(std::move(state)));
  State& s = *stream->state_;
  for (unsigned t = 0; t < helpers; ++t) {
    // A thread the system refuses leaves its share to the others.
    try {
      s.workers.emplace_back([&s] { s.run_worker(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  return stream;
}

Result<std::unique_ptr<ShapeRowStream>> ShapeRowStream::open(const std::filesystem::path& shp_path,
                                                             const FlaechenuebersichtTable& uebersicht,
                                                             const ShapeReadOptions& options) {
  auto state = std::make_unique<State>();
  auto shp = RegularFile::open(shp_path);
  if (!shp) return fail(std::string(kNotReadable) + shp.error().detail);
  state->shp_file.emplace(std::move(*shp));
  if (const auto path = companion(shp_path, "shx")) {
    auto f = RegularFile::open(*path);
    if (!f) return fail(std::string(kNotReadable) + f.error().detail);
    state->shx_file.emplace(std::move(*f));
  }
  if (const auto path = companion(shp_path, "dbf")) {
    auto f = RegularFile::open(*path);
    if (!f) return fail(std::string(kNotReadable) + f.error().detail);
    state->dbf_file.emplace(std::move(*f));
  }
  state->set.shp = SetFile{true, {}, &*state->shp_file};
  if (state->shx_file) state->set.shx = SetFile{true, {}, &*state->shx_file};
  if (state->dbf_file) state->set.dbf = SetFile{true, {}, &*state->dbf_file};
  return start(std::move(state), uebersicht, options);
}

Result<std::unique_ptr<ShapeRowStream>> ShapeRowStream::open_bytes(std::string_view shp,
                                                                   std::optional<std::string_view> shx,
                                                                   std::string_view dbf,
                                                                   const FlaechenuebersichtTable& uebersicht,
                                                                   const ShapeReadOptions& options) {
  auto state = std::make_unique<State>();
  state->set.shp = SetFile{true, shp, nullptr};
  if (shx) state->set.shx = SetFile{true, *shx, nullptr};
  state->set.dbf = SetFile{true, dbf, nullptr};
  return start(std::move(state), uebersicht, options);
}

namespace {

// Every row of the stream, or its failure; a set without records is one.
Result<std::vector<ShapeImportRow>> collect(Result<std::unique_ptr<ShapeRowStream>> stream) {
  if (!stream) return fail(std::move(stream.error()));
  std::vector<ShapeImportRow> rows;
  rows.reserve((*stream)->records());
  for (;;) {
    auto row = (*stream)->next();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    rows.push_back(std::move(**row));
  }
  if (rows.empty()) return fail(std::string(kKeineDatensaetze));
  return rows;
}

}  // namespace

void write_record(JsonStream& w, const ShapeImportRow& r) {
  w.begin_object();
  w.field("zeile", r.zeile);
  w.field("name", r.name);
  w.field("nummer", r.nummer);
  w.field("flik", r.flik);
  w.field("ncRoh", r.nc_roh);
  w.field("kultur", r.kultur);
  w.field("groesseHa", r.groesse_ha);
  w.field("geoFlaecheHa", r.geo_flaeche_ha);
  w.field("geometrie", r.geometrie);
  w.key("warnungen").begin_array();
  for (const auto& warnung : r.warnungen) w.value(warnung);
  w.end_array();
  w.field("fehler", r.fehler);
  w.field("gueltig", r.gueltig);
  w.end_object();
}

std::optional<std::string_view> kultur_for_nc(std::string_view code) {
  for (const auto& k : kKulturen) {
    if (k.code == code) return k.kultur;
  }
  return std::nullopt;
}

Result<std::vector<ShapeImportRow>> parse_teilflaechen_shape(const std::filesystem::path& shp_path,
                                                             const FlaechenuebersichtTable& uebersicht,
                                                             const ShapeReadOptions& options) {
  return collect(ShapeRowStream::open(shp_path, uebersicht, options));
}

Result<FlaechenuebersichtKeys> teilflaechen_overview_keys(const std::filesystem::path& shp_path) {
  const auto path = companion(shp_path, "dbf");
  if (!path) return fail(std::string(kNotReadable) + "Die Attributtabelle (.dbf) fehlt.");
  auto file = RegularFile::open(*path);
  if (!file) return fail(std::string(kNotReadable) + file.error().detail);
  ShapeSet set;
  set.dbf = SetFile{true, {}, &*file};
  SAHooks hooks = set_hooks();
  std::unique_ptr<DBFInfo, DbfCloser> dbf(DBFOpenLL((hook_layer(set) + ".dbf").c_str(), "rb", &hooks));
  if (!dbf) return fail(std::string(kNotReadable) + "Der Kopf der .dbf-Datei ist ungültig.");
  auto columns = dbf_columns(dbf.get());
  if (!columns) return fail(std::move(columns.error()));
  FlaechenuebersichtKeys keys;
  for (int i = 0; i < DBFGetRecordCount(dbf.get()); ++i) {
    const char* tuple = DBFReadTuple(dbf.get(), i);
    if (!tuple) continue;
    // A row that cannot be read fails the set's reading itself; it needs no key.
    auto record = read_dbf_row(std::string_view(tuple, static_cast<std::size_t>(dbf->nRecordLength)), *columns);
    if (!record) continue;
    if (const auto nummer = dbf_text_by_aliases(*record, kNummerColumns)) keys.insert(overview_key(*nummer));
  }
  return keys;
}

Result<std::vector<ShapeImportRow>> parse_teilflaechen_shape_bytes(std::string_view shp,
                                                                   std::optional<std::string_view> shx,
                                                                   std::string_view dbf,
                                                                   const FlaechenuebersichtTable& uebersicht,
                                                                   const ShapeReadOptions& options) {
  return collect(ShapeRowStream::open_bytes(shp, shx, dbf, uebersicht, options));
}

}  // namespace tessavon::importexport
