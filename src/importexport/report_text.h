// Texts of the PDF reports: German number form, and lines that never run
// past their line or column. Every report wraps what does not fit rather than
// cutting it, since a cut loses the record's content (an applicator's name,
// a parcel's name).
//
// Contract: the texts and widths are pure; the writers draw on the page they
// are given and nothing else, on the caller's thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "importexport/formats/pdf_writer.h"

namespace tessavon::importexport {

// The width of a full report line: from the left margin to the rule's end.
inline constexpr double kReportLineWidthMm = kRuleEndMm - kLeftMarginMm;

// `value` with `decimals` digits in German form ("1.234,50").
std::string format_de(double value, int decimals);

// The text as the reports set it: subscript digits ("P₂O₅") become plain
// digits, which the standard fonts' encoding has and the subscripts lack.
std::string report_text(std::string_view text);

// The lines of `text` that each fit `width_mm` in Helvetica (bold or not)
// at `size_pt`: broken at blanks, a word wider than the width between its
// characters. One line (maybe empty) at least.
std::vector<std::string> wrap_to_width(std::string_view text, double size_pt, bool bold, double width_mm);

// Writes `text` from the left margin at the page's position, wrapped to the
// full line; before each line the page breaks below `threshold_mm`.
void write_wrapped(ReportPage& page, std::string_view text, double size_pt, bool bold, float threshold_mm);

// Writes `text` at (`x_mm`, `y_mm`) wrapped to `width_mm`, one line advance
// of `size_pt` apart, without moving the page's position; the number of
// lines written.
std::size_t write_wrapped_at(ReportPage& page, std::string_view text, double size_pt, double x_mm, float y_mm,
                             double width_mm, bool bold);

}  // namespace tessavon::importexport
