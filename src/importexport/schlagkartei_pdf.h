// The field record ("Schlagkartei") as PDF: one field and year, or all
// fields of the farm for one year in one document.
//
// Each field is written top to bottom by `render_schlagkartei`: head, crop,
// fertiliser need with its DüV warnings, soil samples, cadastral parcels,
// every measure with its details, and the fertilising sums. Lines start at
// 15 mm; a line below its section's threshold starts a new page (layer
// "Schlag") at 280 mm, and nothing is repeated there. A text that does not
// fit its line wraps at the right margin; numbers and dates are in German
// form. The collected document has a cover page when it holds more than
// one field, and every field starts on a page of its own.
//
// Pure: the records come in loaded.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "importexport/formats/pdf_writer.h"
#include "recordbook/records.h"

namespace tessavon::importexport {

inline constexpr std::string_view kKeineSchlaegeFuerExport = "Keine Schläge für den Export vorhanden.";

// Writes one record from the current line position on; the page and layer
// it ends on stay current.
void render_schlagkartei(ReportPage& page, std::string_view betrieb_name, const recordbook::SchlagKartei& kartei);

Result<std::string> write_schlagkartei_pdf(std::string_view betrieb_name, const recordbook::SchlagKartei& kartei);

// "Keine Schläge für den Export vorhanden." for an empty list.
Result<std::string> write_schlagkartei_sammel_pdf(std::string_view betrieb_name, int jahr,
                                                  std::span<const recordbook::SchlagKartei> karteien);

}  // namespace tessavon::importexport
