// The field-shape archive: a ZIP as a state's subsidy-application system
// hands it out, with the "Teilflächen" shape set and often a parcel-overview
// workbook. `read_teilflaechen_import` finds and unpacks the shape set into
// a private temporary folder, checks that it is complete, reads the optional
// workbook (keeping only the parcels the set's records name), has the shape
// reader build the rows and removes everything it unpacked, on every path. The Finder's companions that a Mac adds when
// it packs an archive (entries below "__MACOSX/", names beginning with "._") are passed over like folders.
//
// Safety: unpacked files get names the reader chooses inside its own
// folder; the archive's names serve only for matching and messages, so no
// entry name (absolute, "..", drive or stream prefixes) and no link entry
// can make it write anywhere else. What one archive may unpack is bounded per
// entry, in number of entries and in total, so a small archive cannot fill
// the disk. Shape-set entries are streamed to disk, never held in memory;
// only the workbook (at most 50 MiB) is.
//
// Contract: reads the file only; no database, no lock, no global state; two
// calls at once work in two folders. The first failure ends the call with a
// German sentence (or the system's text when the folder cannot be made).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "core/result.h"
#include "importexport/flaechenuebersicht.h"
#include "importexport/shape_rows.h"

namespace tessavon::importexport {

inline constexpr std::string_view kZipNichtLesbar = "ZIP-Datei konnte nicht gelesen werden.";
inline constexpr std::string_view kZipUngueltig = "Ungültige ZIP-Datei oder beschädigtes Archiv.";
inline constexpr std::string_view kZipEintragNichtLesbar = "ZIP-Eintrag konnte nicht gelesen werden: ";
inline constexpr std::string_view kShapeZuGross = "Shape-Datei im ZIP überschreitet die erlaubte Größe.";
// The refusal of an archive with more shape-set entries than `limit`.
std::string zu_viele_shape_eintraege(std::size_t limit);
inline constexpr std::string_view kKeineShapeDatei =
    "Keine Teilflächen-Shape-Datei (*_teilflaechen.shp) im ZIP gefunden.";
inline constexpr std::string_view kShapeUnvollstaendig =
    "Teilflächen-Shape unvollständig — .dbf und .shx werden neben .shp benötigt.";

// What one archive may unpack (uncompressed sizes; a size exactly at a limit
// is accepted).
struct ShapeArchiveLimits {
  std::uint64_t entry_bytes = 209'715'200;    // each shape-set entry
  std::uint64_t total_bytes = 629'145'600;    // all unpacked entries together
  std::size_t entries = 64;                   // number of unpacked entries
  std::uint64_t workbook_bytes = 52'428'800;  // the workbook, held in memory
  WorkbookLimits workbook;                    // what reading the workbook may claim
};

// The archive's shape set unpacked and its workbook read: the first part of
// the reading, which ends with every failure of the archive itself. The set
// stays in its private folder for as long as this lives: in the program's
// own temporary folder, or in `data_dir` when that one cannot be used.
struct TeilflaechenArchiv {
  ScopedTempDir folder;
  std::filesystem::path shp;  // the set's .shp inside the folder
  FlaechenuebersichtTable uebersicht;
};
Result<TeilflaechenArchiv> unpack_teilflaechen_import(const std::filesystem::path& path,
                                                      const std::filesystem::path& data_dir,
                                                      const ShapeArchiveLimits& limits = {});

// Unpacks the archive and reads all rows of its set.
Result<std::vector<ShapeImportRow>> read_teilflaechen_import(const std::filesystem::path& path,
                                                             const std::filesystem::path& data_dir,
                                                             const ShapeArchiveLimits& limits = {},
                                                             const ShapeReadOptions& options = {});

}  // namespace tessavon::importexport
