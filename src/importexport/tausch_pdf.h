// The land-swap agreement as a one-page PDF: partner, validity, the parcels
// given (left, x = 15 mm) and received (right, x = 110 mm) with their sums,
// a rule below the longer column and the balance line.
//
// The document never adds a page: however long the lists, everything stands
// on page 1. A parcel's name and area wrap within their column, so a long
// name never runs into the other side; numbers and dates are in German form.
//
// Pure: the agreement comes in loaded.
#pragma once

#include <string>
#include <string_view>

#include "contracts/records.h"
#include "core/result.h"
#include "importexport/formats/pdf_writer.h"

namespace tessavon::importexport {

inline constexpr std::string_view kUnbekannterPartner = "Unbekannter Partner";

// The partner as the document names it: the stored partner's display name,
// else the free text, else "Unbekannter Partner".
std::string tausch_partner_text(const contracts::TauschvereinbarungDetail& detail);

// The partner name the proposed file name is made from ("partner" when the
// agreement names none).
std::string tausch_partner_file_stem(const contracts::TauschvereinbarungDetail& detail);

// Writes one side from `y_mm` down; returns the side's line position after
// its last line.
float render_tausch_side(ReportPage& page, double x_mm, std::string_view title,
                         const std::vector<contracts::TauschFlaeche>& flaechen, double summe_ha, float y_mm);

Result<std::string> write_tauschvereinbarung_pdf(std::string_view betrieb_name,
                                                 const contracts::TauschvereinbarungDetail& detail);

}  // namespace tessavon::importexport
