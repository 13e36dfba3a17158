// The Teilflächen shape reader: the partial areas of a farm's subsidy
// application as an ESRI shape set (.shp geometry, .shx index, .dbf
// attributes), turned into one preview row per record.
//
// Each record is paired with the dBase row at the same position. Its outline
// is taken as ETRS89 / UTM zone 33N, converted to WGS84 and checked; its
// geodesic area is compared with the area the data reports; its crop comes
// from the main-use code. Only main-use partial areas become valid rows, the
// others are marked with their reason. A record whose parts carry more than
// one outer ring fails its geometry: it cannot become one field outline.
//
// The shape set is read with shapelib through file hooks of our own, from
// files or from bytes in memory, so the reader has no global state and a
// fuzzer can hand it the three files' bytes.
//
// Records are read one after another on the caller's thread; their outlines
// (conversion, checks, text and geodesic area, the bulk of the work) are
// then built on several threads a batch at a time. Each row depends on its
// own record only, so the rows are the same, in the same order, whatever
// the number of threads.
//
// Contract: pure apart from reading the files; callable from any thread.
// Errors that end the whole reading are German sentences; failures of one
// record are carried in its row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"
#include "importexport/flaechenuebersicht.h"
#include "register/geometry.h"

namespace tessavon::importexport {

// One record of the shape set as the preview shows it and the import reads it.
struct ShapeImportRow {
  std::uint64_t zeile = 0;  // position in the shape file, from 1
  std::string name;
  std::optional<std::string> nummer;
  std::optional<std::string> flik;
  std::optional<std::string> nc_roh;
  std::optional<std::string> kultur;
  std::optional<double> groesse_ha;
  std::optional<double> geo_flaeche_ha;
  std::optional<std::string> geometrie;  // GeoJSON Polygon in WGS84
  // The polygon `geometrie` was written from, set by the reader with it so
  // that the import need not read the text again: `polygon_to_geojson` of it
  // is `geometrie` byte for byte. Not part of the JSON form.
  std::optional<registry::Polygon> outline;
  std::vector<std::string> warnungen;
  std::optional<std::string> fehler;
  bool gueltig = false;  // exactly when `fehler` is none
};

// The row's JSON form, keys in the order of the fields above.
void write_record(JsonStream& w, const ShapeImportRow& row);

inline constexpr std::string_view kMehrteiligeTeilflaeche =
    "Mehrteilige Teilfläche — nur einteilige Flächen werden importiert.";

// The crop of a main-use code ("112" → "Winterweizen"); none for any other text.
std::optional<std::string_view> kultur_for_nc(std::string_view code);

// How many threads build the outlines: 0 for one per core of the machine.
struct ShapeReadOptions {
  unsigned threads = 0;
};

// Reads the set whose .shp is at `shp_path`; its .dbf (required) and .shx
// (used when present) lie beside it, their names matched without regard to
// letter case.
Result<std::vector<ShapeImportRow>> parse_teilflaechen_shape(const std::filesystem::path& shp_path,
                                                             const FlaechenuebersichtTable& uebersicht,
                                                             const ShapeReadOptions& options = {});

// The keys by which the records of the set at `shp_path` look the parcel
// overview up (each record's number, trimmed and lower-cased): a table of
// these alone serves the set as the whole would.
Result<FlaechenuebersichtKeys> teilflaechen_overview_keys(const std::filesystem::path& shp_path);

// The same from the three files' bytes; without a .shx the records are
// found by walking the .shp.
Result<std::vector<ShapeImportRow>> parse_teilflaechen_shape_bytes(std::string_view shp,
                                                                   std::optional<std::string_view> shx,
                                                                   std::string_view dbf,
                                                                   const FlaechenuebersichtTable& uebersicht,
                                                                   const ShapeReadOptions& options = {});

}  // namespace tessavon::importexport
