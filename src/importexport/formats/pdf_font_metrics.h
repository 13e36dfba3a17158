// Glyph widths of the two standard fonts the reports use, for measuring a
// text before it is placed: a report wraps what does not fit its line or
// column. The widths are Adobe's metrics of Helvetica and Helvetica-Bold in
// thousandths of the font size, by WinAnsiEncoding byte; what a viewer draws
// for these unembedded fonts has the same advances.
//
// Contract: constant tables and a pure function; callable from any thread.
#pragma once

#include <string_view>

#include "importexport/formats/pdf_writer.h"

namespace tessavon::importexport {

// The width in mm of `utf8` set in `font` at `size_pt`, as the writer puts
// it on the page (characters WinAnsiEncoding lacks are left out there and
// count nothing here).
double text_width_mm(std::string_view utf8, double size_pt, StandardFont font);

}  // namespace tessavon::importexport
