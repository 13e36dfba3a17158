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
// The rows come one after another in the order of the records
// (`ShapeRowStream`), built on worker threads ahead of the caller: a record
// is read under a lock (shapelib's handles are not shared), its outline
// (conversion, checks, text and geodesic area, the bulk of the work) built
// outside it. So the caller can store one row while the next ones are
// built. Each row depends on its own record only, so the rows are the same,
// in the same order, whatever the number of threads.
//
// Contract: pure apart from reading the files; callable from any thread.
// Errors that end the whole reading are German sentences; failures of one
// record are carried in its row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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
  // `polygon_centroid` of `outline`, where it has one, built with it (on
  // the reader's threads) for the import's position. Not part of the JSON
  // form either.
  std::optional<registry::Point> centroid;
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

// How many threads build the rows: 1 for the caller alone (each row built
// when it is asked for), N > 1 for N worker threads, 0 for one per core of
// the machine. With workers the caller still builds rows itself while it
// would otherwise wait for the next.
struct ShapeReadOptions {
  unsigned threads = 0;
};

inline constexpr std::string_view kKeineDatensaetze = "Die Teilflächen-Shape-Datei enthält keine Datensätze.";

// The rows of an open set, in the order of its records. At most a few
// hundred records (and a few million points) are read ahead of the caller,
// so a huge set is never held whole. A set without records gives no row
// (the callers refuse it with `kKeineDatensaetze`).
class ShapeRowStream {
 public:
  // Opens the set whose .shp is at `shp_path` (see `parse_teilflaechen_shape`)
  // and starts building its rows; the header's failures are those of
  // `parse_teilflaechen_shape`. `uebersicht` must outlive the stream.
  static Result<std::unique_ptr<ShapeRowStream>> open(const std::filesystem::path& shp_path,
                                                      const FlaechenuebersichtTable& uebersicht,
                                                      const ShapeReadOptions& options = {});
  // The same from the three files' bytes, which must outlive the stream.
  static Result<std::unique_ptr<ShapeRowStream>> open_bytes(std::string_view shp, std::optional<std::string_view> shx,
                                                            std::string_view dbf,
                                                            const FlaechenuebersichtTable& uebersicht,
                                                            const ShapeReadOptions& options = {});
  ShapeRowStream(const ShapeRowStream&) = delete;
  ShapeRowStream& operator=(const ShapeRowStream&) = delete;
  // Stops the workers once each has finished the row under way.
  ~ShapeRowStream();

  // The next row; none after the last. A record that cannot be read ends
  // the reading with "Shape-Datensatz {} konnte nicht gelesen werden: {}";
  // nothing comes after it.
  Result<std::optional<ShapeImportRow>> next();

  // The number of records (of the shapes and the dBase rows, the smaller).
  std::size_t records() const;
  // The size of the .shp in bytes.
  std::uint64_t shape_bytes() const;

 private:
  struct State;
  explicit ShapeRowStream(std::unique_ptr<State> state);
  static Result<std::unique_ptr<ShapeRowStream>> start(std::unique_ptr<State> state,
                                                       const FlaechenuebersichtTable& uebersicht,
                                                       const ShapeReadOptions& options);
  std::unique_ptr<State> state_;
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
