// The parcel-overview workbook (XLSX) that a subsidy-application archive may
// carry beside its Teilflächen shape set: per parcel number the reported
// area and the main-use code. The shape reader takes a value from it only
// where a shape record lacks its own; the workbook yields no rows itself.
//
// The workbook is read with our ZIP reader and expat: the sheet list with
// its relationships, shared strings, the cell styles (to tell dates and
// durations from numbers) and one worksheet's cells. Each part is streamed
// through the parser a piece at a time as it is unpacked, never held whole,
// and what the workbook claims is counted while it is read (`WorkbookLimits`),
// so a workbook of a few kilobytes that unpacks to millions of strings or
// cells is given up at the first item past a bound instead of being built.
// Of the sheet only the columns the table reads are kept, each row only
// until the next begins: the table grows with the rows that fill something
// in, not with the cells. A cell text longer than 256 bytes names no
// column, parcel number, code or area. Parts may declare any encoding ICU
// knows by name that is UTF-8, UTF-16 or a single-byte code page that
// keeps ASCII (windows-1252, ISO-8859-15, latin1, …).
//
// Contract: pure, no global state (the parser's memory is counted per call),
// callable from any thread. The workbook is never decisive: whatever cannot
// be used gives no table, and no failure is ever reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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

// What one workbook may claim. A workbook past any of these is taken for a
// damaged or hostile one and gives no table; a count exactly at its bound
// is accepted. The counts are taken while the parts are read.
struct WorkbookLimits {
  std::uint64_t parts = 10'000;           // entries of the workbook's own archive
  std::uint64_t xml_bytes = 104'857'600;  // the unpacked XML of all parts read, together
  std::uint64_t elements = 8'000'000;     // XML elements of all parts read, together
  std::uint64_t shared_strings = 1'000'000;
  std::uint64_t cells = 1'000'000;  // cells of the sheet read, empty ones included
  std::uint64_t styles = 65'536;    // number formats and cell formats, each
  // Text held at once: the shared strings and the text being read. A
  // number, a shared string's index or a truth value being read is no text
  // and may be as long on its own.
  std::uint64_t text_bytes = 16'777'216;
  // Text the table keeps: its keys and main-use codes together (while rows
  // that stand out of order are put in order, theirs).
  std::uint64_t kept_text_bytes = 16'777'216;
  // The XML parser's own memory while it reads a part. Its buffer must hold
  // the markup under way whole (a tag, a comment), which this keeps to about
  // 500 KiB: no workbook writer comes near that, and a longer one would be
  // scanned again with every piece that arrives.
  std::uint64_t parser_bytes = 2'097'152;
  std::size_t depth = 32;  // elements open inside each other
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
