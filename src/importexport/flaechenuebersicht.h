// The parcel-overview workbook (XLSX) that a subsidy-application archive may
// carry beside its Teilflächen shape set: per parcel number the reported
// area and the main-use code. The shape reader takes a value from it only
// where a shape record lacks its own; the workbook yields no rows itself.
//
// The workbook's one sheet is streamed through the XLSX reader
// (formats/xlsx_reader.h), within the reader's bounds and one of the
// table's own (`WorkbookLimits`); this file knows which sheet to read (the
// first whose name holds "teilfl", "hnf" or "gesamt", else the first), which
// headers name the columns and how a row becomes an entry. Of the sheet only
// the columns the table reads are kept, each row only until the next begins:
// the table grows with the rows that fill something in, not with the cells.
// A cell text longer than 256 bytes names no column, parcel number, code or
// area.
//
// Contract: pure, no global state, callable from any thread. The workbook
// is never decisive: whatever cannot be used gives no table, and no failure
// is ever reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "importexport/formats/xlsx_reader.h"

namespace tessavon::importexport {

struct FlaechenuebersichtEntry {
  std::optional<double> flaeche_ha;   // reported area in hectares
  std::optional<std::string> nc_roh;  // main-use code as written (not lower-cased)
};

// Key: the parcel number as written, trimmed and lower-cased. A number
// whose last row gives neither an area nor a code has no entry: to the
// shape reader that is the same as an entry that fills in nothing.
using FlaechenuebersichtTable = std::unordered_map<std::string, FlaechenuebersichtEntry>;

// Keys in the table's form.
using FlaechenuebersichtKeys = std::unordered_set<std::string>;

// What one workbook may claim: the reader's bounds, and what the table
// keeps. A workbook past any of these gives no table; a count exactly at
// its bound is accepted.
struct WorkbookLimits : XlsxLimits {
  // Text the table keeps: its keys and main-use codes together (while rows
  // that stand out of order are put in order, theirs).
  std::uint64_t kept_text_bytes = 16'777'216;
};

// The table of a workbook's bytes, or none when the workbook cannot be used
// (damaged, not XLSX, password-protected, no sheet, the chosen sheet not a
// worksheet or empty, past a limit). An empty table is possible: no header
// names a number column.
// With `only`, the table holds no other keys than these: what a caller
// that looks only these up needs, and no more than that held.
std::optional<FlaechenuebersichtTable> read_flaechenuebersicht(std::string_view bytes,
                                                               const WorkbookLimits& limits = {},
                                                               const FlaechenuebersichtKeys* only = nullptr);

}  // namespace tessavon::importexport
