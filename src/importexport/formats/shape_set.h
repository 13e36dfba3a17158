// The ESRI shape set (.shp geometry, .shx index, .dbf attributes) as files
// or bytes: shapelib opened through file hooks of our own, the dBase rows
// read strictly, and a polygon record's outline.
//
// The hooks open the set's files by a name that carries the address of the
// `ShapeSet`, so reading has no global state and a fuzzer can hand it the
// three files' bytes. A set without .shx gets an index built by walking the
// .shp. shapelib's handles are not shared between threads: whoever holds a
// set's handles reads one record at a time.
//
// Contract: pure apart from reading the files. Failures are German
// sentences; `kNotReadable` opens those that concern the set as a whole.
#pragma once

#include <shapefil.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "core/result.h"
#include "importexport/formats/shape_values.h"
#include "register/geometry.h"

namespace tessavon::importexport {

inline constexpr std::string_view kNotReadable = "Shape-Datei konnte nicht gelesen werden: ";

inline constexpr std::string_view kMehrteiligeTeilflaeche =
    "Mehrteilige Teilfläche — nur einteilige Flächen werden importiert.";

// One file of the set: bytes in memory or an open file.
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

struct ShpCloser {
  void operator()(SHPInfo* h) const { SHPClose(h); }
};
struct DbfCloser {
  void operator()(DBFInfo* h) const { DBFClose(h); }
};
struct ObjectDeleter {
  void operator()(SHPObject* o) const { SHPDestroyObject(o); }
};

// A column of the attribute table: where its field lies in a row.
struct Column {
  std::string name;
  char type;
  int offset;
  int width;
};

// A polygon record's outline in WGS84 with its geodesic area.
struct Outline {
  registry::StoredPolygon stored;
  double area_ha;
};

// The name of a shape type as the failure texts show it.
std::string shape_type_name(int type);

// The index of a .shp whose .shx is missing: the header, then per record
// its offset and content length (in 16-bit words), found by walking the
// record headers. A record header that does not fit ends the walk.
std::string build_index(const SetFile& shp);

// The row's character, numeric and logical values. A numeric or logical
// field that holds something other than a value or a blank makes the row
// unreadable (shapelib itself would read a damaged number as 0).
Result<DbfRecord> read_dbf_row(std::string_view raw, const std::vector<Column>& columns);

// The record's outline in WGS84 with its area, or the failure text. Its
// rings are taken as ETRS89 / UTM zone 33N; a record whose parts carry more
// than one outer ring fails with `kMehrteiligeTeilflaeche`.
Result<Outline> read_outline(const SHPObject& shape);

// The hooks through which shapelib opens a set's files.
SAHooks set_hooks();

// The name under which the hooks open `set`'s files.
std::string hook_layer(const ShapeSet& set);

// The attribute table's character, numeric and logical columns.
Result<std::vector<Column>> dbf_columns(DBFInfo* dbf);

// The file beside `shp` with the same stem and extension `ext`, letters
// compared without regard to case; none when there is none.
std::optional<std::filesystem::path> companion(const std::filesystem::path& shp, std::string_view ext);

}  // namespace tessavon::importexport
