// The parcel-overview workbook (XLSX) that a subsidy-application archive may
// carry beside its Teilflächen shape set: per parcel number the reported
// area and the main-use code. The shape reader takes a value from it only
// where a shape record lacks its own; the workbook yields no rows itself.
//
// The workbook is read with our ZIP reader and pugixml: the sheet list with
// its relationships, shared strings, the cell styles (to tell dates and
// durations from numbers) and one worksheet's cells.
//
// Contract: pure, no global state, callable from any thread. The workbook is
// never decisive: whatever cannot be used gives no table, and no failure is
// ever reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tessavon::importexport {

struct FlaechenuebersichtEntry {
  std::optional<double> flaeche_ha;  // reported area in hectares
  std::optional<std::string> nc_roh;  // main-use code as written (not lower-cased)
};

// Key: the parcel number as written, trimmed and lower-cased.
using FlaechenuebersichtTable = std::unordered_map<std::string, FlaechenuebersichtEntry>;

// Each part of the workbook (a sheet, the shared strings) is unpacked into
// memory; a part larger than this is taken for a damaged or hostile
// workbook, so a small file cannot claim gigabytes.
inline constexpr std::uint64_t kMaxWorkbookPartBytes = 104'857'600;

// The table of a workbook's bytes, or none when the workbook cannot be used
// (damaged, not XLSX, password-protected, no sheet, the chosen sheet not a
// worksheet or empty). An empty table is possible: no header names a
// number column.
std::optional<FlaechenuebersichtTable> read_flaechenuebersicht(std::string_view bytes);

}  // namespace tessavon::importexport
