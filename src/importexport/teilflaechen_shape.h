// The Teilflächen shape set as the subsidy application means it: one preview
// row per record of the set (formats/shape_set.h), with the dBase row at the
// same position.
//
// A record's geodesic area is compared with the area the data reports; its crop
// comes from the main-use code. Only main-use partial areas become valid
// rows, the others are marked with their reason. A record whose outline
// cannot be read carries the failure in its row.
//
// The rows of a whole set, read ahead on worker threads, come from
// importexport/shape_rows.h.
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
#include "importexport/formats/shape_set.h"
#include "importexport/formats/shape_values.h"
#include "register/geometry.h"

namespace tessavon::importexport {

// What the field-shape import works out ahead for storing a row
// (importexport/shape_import.cpp).
struct ShapeRowWrite;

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
  // Set by the import on the reader's thread (`ShapeReadOptions::prepare`):
  // the row's values checked, its ids and log payloads, so that the one
  // thread that writes only writes. None elsewhere; not part of the JSON form.
  std::shared_ptr<const ShapeRowWrite> write;
  std::vector<std::string> warnungen;
  std::optional<std::string> fehler;
  bool gueltig = false;  // exactly when `fehler` is none
};

// The row's JSON form, keys in the order of the fields above.
void write_record(JsonStream& w, const ShapeImportRow& row);

// The crop of a main-use code ("112" → "Winterweizen"); none for any other text.
std::optional<std::string_view> kultur_for_nc(std::string_view code);

// The preview row of record `zeile` (from 1): its dBase row `record` and its
// shape, with `uebersicht` filling in the use code and the reported area
// the row itself lacks.
ShapeImportRow build_row(std::uint64_t zeile, const DbfRecord& record, const SHPObject& shape,
                         const FlaechenuebersichtTable& uebersicht);

// The keys by which the records of the set at `shp_path` look the parcel
// overview up (each record's number, trimmed and lower-cased): a table of
// these alone serves the set as the whole would.
Result<FlaechenuebersichtKeys> teilflaechen_overview_keys(const std::filesystem::path& shp_path);

}  // namespace tessavon::importexport
