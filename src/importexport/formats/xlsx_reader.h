// A streaming reader of one worksheet of an XLSX workbook (a spreadsheet
// package of Office Open XML), over our ZIP reader and expat.
//
// It reads the package's relationships, the sheet list, the shared strings,
// the cell styles (to tell dates and durations from numbers) and the one
// worksheet its caller chooses by name, and hands that sheet's non-empty
// cells to a sink, in document order, as they are read. Each part is
// streamed through the parser a piece at a time as it is unpacked, never held
// whole, and what the workbook claims is counted while it is read
// (`XlsxLimits`), so a workbook of a few kilobytes that unpacks to millions
// of strings or cells is given up at the first item past a bound instead of
// being built. Nothing of a cell is kept once the sink has taken it. Parts
// may declare any encoding ICU knows by name that is UTF-8, UTF-16 or a
// single-byte code page that keeps ASCII (windows-1252, ISO-8859-15, latin1,
// …); a part with a document type declaration is not read, which keeps
// entity definitions and their expansion out.
//
// Contract: no global state (the parser's memory is counted per call),
// callable from any thread; the sink is called on the caller's thread. A
// workbook that cannot be read gives `false` and no reason: the callers
// treat every such workbook alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace tessavon::importexport {

// What one workbook may claim. A workbook past any of these is taken for a
// damaged or hostile one and is not read; a count exactly at its bound is
// accepted. The counts are taken while the parts are read.
struct XlsxLimits {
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
  // The XML parser's own memory while it reads a part. Its buffer must hold
  // the markup under way whole (a tag, a comment), which this keeps to about
  // 500 KiB: no workbook writer comes near that, and a longer one would be
  // scanned again with every piece that arrives.
  std::uint64_t parser_bytes = 2'097'152;
  std::size_t depth = 32;  // elements open inside each other
};

// `other`: an error value, a date written as text, or a number whose cell
// style shows it as a date, a time or a duration.
enum class XlsxCellKind : std::uint8_t { empty, number, text, boolean, other };

// One non-empty cell of the sheet. Its text lies in the parser's buffers and
// is valid only during the sink's call, unless it is a shared string's,
// which stays valid until the reading call returns (through the sink's
// `sheet_end`, not beyond).
struct XlsxCell {
  std::uint64_t row = 0;     // from 1
  std::uint32_t column = 0;  // from 1 (A)
  XlsxCellKind kind = XlsxCellKind::empty;
  bool boolean = false;   // of a truth-value cell
  double number = 0.0;    // of a number cell, and of a date's or time's
  std::string_view text;  // of a text cell: an inline string's, a shared string's or a formula's
  bool shared = false;    // the text is a shared string's
};

// What takes the sheet's cells.
class XlsxCellSink {
 public:
  // What follows once the sheet has been read to its end.
  enum class Then {
    done,        // the reading gives true
    read_again,  // the sheet is read again from its first cell; a reading after the first claims nothing new
    stop,        // the reading gives false (a bound of the caller's is reached)
  };

  virtual ~XlsxCellSink() = default;
  // False ends the reading, which then gives false (a bound of the caller's
  // is reached).
  virtual bool cell(const XlsxCell& cell) = 0;
  // Asked each time the sheet has been read to its end, while the shared
  // strings the cells' texts refer to still stand.
  virtual Then sheet_end() { return Then::done; }
};

// Whether the sheet of this name is the one to read. It is asked for the
// sheets in the workbook's order until it accepts one; where it accepts
// none, the first sheet is read.
using XlsxSheetChoice = std::function<bool(std::string_view sheet_name)>;

// Streams the cells of the chosen sheet of the workbook `bytes` into `sink`.
// True when the sheet was read to its end (as often as the sink asked) and
// the sink was done; false when the workbook cannot be used (damaged, not XLSX,
// password-protected, no sheet, the chosen sheet not a worksheet), is past a
// limit, or the sink stopped the reading. The cells a sink took before a
// `false` are of no use.
bool read_xlsx_sheet(std::string_view bytes, const XlsxLimits& limits, const XlsxSheetChoice& choose,
                     XlsxCellSink& sink);

}  // namespace tessavon::importexport
