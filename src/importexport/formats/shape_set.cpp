/*
 * Lets shapelib read a shape set from a ShapeSet object instead of from named files, and turns
 * what it reads into the program's own records and outlines. hook_layer puts the object's address
 * into a layer name and the functions from set_hooks decode it again, so the two must be used
 * together and the ShapeSet must stay where it is meanwhile. build_index derives .shx content from
 * the .shp bytes. For the table, dbf_columns comes first, because read_dbf_row cuts raw rows by
 * the offsets it collects. read_outline converts one polygon into a stored outline with its area,
 * and failures come back as German messages.
 */
#include "importexport/formats/shape_set.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/text.h"

namespace tessavon::importexport {
namespace {

// ---- file hooks ----
//
// shapelib opens the set's files by name through these hooks. The name it
// is given carries the address of the `ShapeSet` it reads, so the hooks need no
// global state: "tessavon-shape:<hex address>" plus the extension shapelib
// appends.

constexpr std::string_view kHookPrefix = "tessavon-shape:";

// One open stream: its own byte position over a SetFile it borrows from the ShapeSet. Two opens of
// the same file therefore read independently.
struct HookStream {
  const SetFile* file;
  std::uint64_t pos = 0;
};

HookStream* stream_of(SAFile f) { return reinterpret_cast<HookStream*>(f); }

SAFile hook_open(const char* filename, const char* access) {
  const std::string_view mode(access);
  // "rb" passes, while "rb+", "wb" or "ab" is refused, so the set can't be opened for change.
  if (mode.find_first_of("wa+") != std::string_view::npos) return nullptr;
  std::string_view name(filename);
  if (!name.starts_with(kHookPrefix)) return nullptr;
  name.remove_prefix(kHookPrefix.size());
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  std::uintptr_t address = 0;
  const auto hex = name.substr(0, dot);
  // The whole part between prefix and last dot must be hex digits; a stray character stops
  // from_chars early and the open fails.
  if (std::from_chars(hex.data(), hex.data() + hex.size(), address, 16).ptr != hex.data() + hex.size()) return nullptr;
  const auto* set = reinterpret_cast<const ShapeSet*>(address);
  std::string ext(name.substr(dot + 1));
  // Setting bit 0x20 lowers ASCII letters, so "SHP" and "shp" find the same member.
  for (char& c : ext) c = static_cast<char>(c | 0x20);
  const SetFile* file = ext == "shp" ? &set->shp : ext == "shx" ? &set->shx : ext == "dbf" ? &set->dbf : nullptr;
  if (!file || !file->present) return nullptr;
  return reinterpret_cast<SAFile>(new HookStream{file, 0});
}

// Follows fread: the result counts whole items, not bytes, and the position moves by exactly what
// was delivered. With 10 bytes left, size 4 and count 5, min(5, 10 / 4) gives 2 items and the
// position advances by 8. A failed read returns 0 and leaves the position alone.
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

// The offset is taken as signed so that backward seeks work. A target before the start returns -1
// and keeps the old position; one past the end is accepted, and hook_read then returns 0.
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
// Text that doesn't parse becomes 0.0 here. read_dbf_row calls parse_decimal itself, which lets it
// report such text as an error.
double hook_atof(const char* text) { return parse_decimal(text).value_or(0.0); }

std::uint32_t be32(const char* p) {
  // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended into the
  // higher bits.
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) | u[3];
}
void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

std::string_view trim_padding(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  return s;
}

// Twice the signed planar area of a ring, taken relative to its first
// point: its sign is the ring's winding.
double winding(const registry::Ring& ring) {
  // The ring must not be empty. With coordinates relative to the first point, the edge back to it
  // adds nothing, so an unclosed ring gives the same sum as a closed one. The square (0,0), (0,1),
  // (1,1), (1,0) gives -2: clockwise is negative, and the amount is twice the area.
  double sum = 0.0;
  const registry::Point p0 = ring.front();
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    sum += (ring[i].x - p0.x) * (ring[i + 1].y - p0.y) - (ring[i + 1].x - p0.x) * (ring[i].y - p0.y);
  }
  return sum;
}

}  // namespace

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

// Walks the record headers of the .shp data and writes one 8-byte entry, offset and content
// length, for each. Both are big-endian and count 16-bit words. The result is empty when the
// 100-byte header is missing or can't be read.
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
    // The length excludes the 8-byte record header. A first record of 64 words starts at byte 100
    // (entry 50) and puts the next at 100 + 8 + 128 = 236 (entry 118).
    offset += 8 + std::uint64_t{words} * 2;
  }
  const auto length_words = static_cast<std::uint32_t>((kHeader + records.size()) / 2);
  // The index reuses the .shp header except for bytes 24 to 27, the file length in words. Two
  // records give (100 + 16) / 2 = 58.
  std::string index = header.substr(0, 24);
  put_be32(index, length_words);
  index += header.substr(28);
  return index + records;
}

// `raw` must be the complete record including its leading deletion flag, since column offsets
// count from there. Values keep the order of `columns`, and the first invalid field fails the
// whole row.
Result<DbfRecord> read_dbf_row(std::string_view raw, const std::vector<Column>& columns) {
  DbfRecord record;
  record.reserve(columns.size());
  for (const Column& c : columns) {
    const std::string_view field = raw.substr(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.width));
    DbfValue v;
    if (c.type == 'C') {
      v.kind = DbfValue::Kind::character;
      // Only trailing padding goes; leading spaces in a text are kept as data.
      std::string_view text = field;
      while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
      v.text = utf8_lossy(text);
    } else if (c.type == 'N') {
      v.kind = DbfValue::Kind::numeric;
      const std::string_view text = trim_padding(field);
      // An empty field or one filled with asterisks is a missing number, not an error, so `number`
      // is left as it was initialised.
      const bool blank = text.empty() || text.find_first_not_of('*') == std::string_view::npos;
      if (!blank) {
        v.number = parse_decimal(text);
        if (!v.number) {
          return fail("Spalte „" + c.name + "“ enthält keine gültige Zahl („" + utf8_lossy(text) + "“).");
        }
      }
    } else {
      // Everything that isn't 'C' or 'N' lands here, which relies on dbf_columns passing on just
      // one further type, 'L'. Blank and "?" mean unknown and leave `logical` untouched.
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
    // A part ends where the next begins, and the last one at the vertex count. With starts 0 and 5
    // and 9 vertices, the rings have 5 and 4 points.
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
  // Closes rings whose last point differs from the first, before the conversion. The winding test
  // above doesn't need this.
  for (auto& ring : rings) {
    if (!(ring.front() == ring.back())) ring.push_back(ring.front());
  }
  // Moves out every ring but the first, which stays intact as the outer ring for the next call.
  std::vector<registry::Ring> holes(std::make_move_iterator(rings.begin() + 1), std::make_move_iterator(rings.end()));
  auto stored = registry::utm33_polygon_to_stored(rings.front(), holes);
  if (!stored) return fail(std::move(stored.error()));
  // Square metres to hectares: 25000 m² gives 2.5.
  const double area_ha = registry::geodesic_area_m2(stored->polygon) / 10000.0;
  return Outline{std::move(*stored), area_ha};
}

SAHooks set_hooks() {
  return SAHooks{hook_open,  hook_read,  hook_write,  hook_seek,  hook_tell,
                 hook_flush, hook_close, hook_remove, hook_error, hook_atof};
}

std::string hook_layer(const ShapeSet& set) {
  char address[2 * sizeof(std::uintptr_t) + 1];
  // to_chars writes no terminator, so the string is built from `end.ptr`. Two hex digits per byte
  // always suffice.
  const auto end = std::to_chars(address, address + sizeof address - 1, reinterpret_cast<std::uintptr_t>(&set), 16);
  return std::string(kHookPrefix) + std::string(address, end.ptr);
}

Result<std::vector<Column>> dbf_columns(DBFInfo* dbf) {
  std::vector<Column> columns;
  for (int i = 0; i < DBFGetFieldCount(dbf); ++i) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    int width = 0, decimals = 0;
    DBFGetFieldInfo(dbf, i, name, &width, &decimals);
    const int offset = dbf->panFieldOffset[i];
    const int size = dbf->panFieldSize[i];
    // Byte 0 of a record is the deletion flag, so fields start at 1. With a record length of 21,
    // offset 1 and size 20 just fit. This also covers columns of types that are then skipped.
    if (offset < 1 || size < 0 || offset + size > dbf->nRecordLength) {
      return fail(std::string(kNotReadable) + "Die Spalten der .dbf-Datei sind ungültig beschrieben.");
    }
    const char type = DBFGetNativeFieldType(dbf, i);
    if (type == 'C' || type == 'N' || type == 'L') columns.push_back(Column{utf8_lossy(name), type, offset, size});
  }
  return columns;
}

// Finds the sibling file by listing the folder and comparing lowercased names, so "Feld.shp" with
// "dbf" also finds "FELD.DBF" on a case-sensitive file system. `ext` comes without a dot, and the
// path returned has the spelling on disk. A folder that can't be listed gives nullopt, like no
// match.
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

}  // namespace tessavon::importexport
